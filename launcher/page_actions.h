// Small actions behind the pages' buttons and dialogs: the controller page,
// pad kinds, port, patch and shader clears, the modal closers, the BIOS
// dialogs, the setup wizard's finish, the battery-save file actions, the
// memory-card picker completion and the MSU-1 patch writer.
#pragma once

struct QuiModel;

void qui_controller_config_open(QuiModel* m, int player);
void qui_pad_kind_follow_source(QuiModel* m, int player);
void qui_port_clear(QuiModel* m, int port);
void qui_rom_patch_clear(QuiModel* m);
void qui_shader_clear(QuiModel* m);
void qui_restore_defaults_cancel(QuiModel* m);
void qui_fmv_timing_cancel(QuiModel* m);
void qui_fmv_optimize_cancel(QuiModel* m);
void qui_bios_dialog_open(QuiModel* m);
void qui_bios_dialog_close(QuiModel* m);
void qui_bios_dialog_use_openbios(QuiModel* m);
void qui_bios_switch_close(QuiModel* m);
void qui_bios_restore_previous(QuiModel* m);
void qui_setup_finish(QuiModel* m);

// Battery save: the save is deleted, or replaced, only when its backup
// "<save>.bak" was made or there was no save to back up.
void qui_sram_clear(QuiModel* m);
void qui_sram_import(QuiModel* m, const char* path);
void qui_memcard_create_done(QuiModel* m, int card, const char* path);

// Writes "<game>.msu1<ext>" patched with the host's MSU-1 IPS and selects it.
void qui_msu1_patch_write(QuiModel* m);
