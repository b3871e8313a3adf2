// Page actions, battery-save and memory-card files, the MSU-1 patch.
#include "launcher/page_actions.h"
#include "launcher/actions.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "launcher/memcard.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/profiles.h"
#include "launcher/rom_patch.h"
#include "launcher/shell/game_select.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Carries out the small state changes and file operations behind the launcher's buttons and
// dialogs. Most functions check their input, change the model or its settings block, then call a
// refresh or check so that derived fields match. The file actions stop at the first failure: saves
// are backed up before they are touched, and a new card or patched game enters the model only once
// its file exists.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool file_exists(const char* path) { return qui_file_opens(path); }

// Backs the battery save up to "<save>.bak": true when there was nothing
// to back up or the copy succeeded.
bool sram_backup(const char* save) {
    // A missing save counts as success, so a first import is not blocked.
    if (!file_exists(save)) return true;
    return qui_file_copy(save, (std::string(save) + ".bak").c_str());
}

}  // namespace

void qui_controller_config_open(QuiModel* m, int player) {
    if (!m) return;
    m->config_player = clampi(player, 0, QUI_MAX_PLAYERS - 1);
    qui_page_set(m, QUI_PAGE_CONTROLLER);
}

void qui_pad_kind_follow_source(QuiModel* m, int player) {
    if (!m || !m->desc.pad_kind_choice || !m->desc.per_player_pad_kind) return;
    // When the profile lists its own pad kinds, the numbers 1 and 2 below need not apply, so the
    // player's choice stands.
    if (m->profile && m->profile->pad_kinds && m->profile->pad_kind_count > 0) return;
    int p = clampi(player, 0, QUI_MAX_PLAYERS - 1);
    if (m->block.input_source[p] == 1) m->block.pad_kind[p] = 2;
    else if (m->block.input_source[p] == 2) m->block.pad_kind[p] = 1;
}

void qui_port_clear(QuiModel* m, int port) {
    if (!m || port < 0 || port >= qui_port_count(m)) return;
    m->block.pak_path[port][0][0] = 0;
    m->block.pak_path[port][1][0] = 0;
    m->block.port_choice[port] = 0;
    // Refreshes last, so the port's derived state is built from the emptied paths and choice.
    qui_port_refresh(m, port);
}

void qui_rom_patch_clear(QuiModel* m) {
    if (!m) return;
    QuiSettingsBlock& b = m->block;
    b.rom_patch_enabled = 0;
    // The checksums and source path describe the removed patch, so they go with it.
    b.rom_patch_path[0] = b.patch_source_path[0] = b.patched_sha1[0] = b.patched_crc32[0] = 0;
    m->patched_path[0] = m->patched_sha1[0] = m->patch_status[0] = 0;
}

void qui_shader_clear(QuiModel* m) {
    if (m && m->desc.shader_choice) m->block.shader_path[0] = 0;
}

void qui_restore_defaults_cancel(QuiModel* m) {
    if (m) m->ask_restore_defaults = false;
}
void qui_fmv_timing_cancel(QuiModel* m) {
    if (m) m->ask_fmv_timing = false;
}
void qui_fmv_optimize_cancel(QuiModel* m) {
    if (m) m->ask_fmv_optimize = false;
}
void qui_bios_dialog_open(QuiModel* m) {
    if (m) m->bios_not_ready_dialog = true;
}
void qui_bios_dialog_close(QuiModel* m) {
    if (m) m->bios_not_ready_dialog = false;
}

void qui_bios_dialog_use_openbios(QuiModel* m) {
    if (!m) return;
    m->bios_not_ready_dialog = false;
    qui_bios_choose(m, "");
}

void qui_bios_switch_close(QuiModel* m) {
    if (!m) return;
    m->bios_switch_dialog = false;
    m->bios_pending_path[0] = 0;
    // A requested rebuild continues in the setup wizard once this dialog is gone.
    if (m->rebuild_requested) m->wizard_open = true;
    qui_bios_check(m);
}

void qui_bios_restore_previous(QuiModel* m) {
    // Restoring works once per saved path: the flag is cleared below, so a second call does
    // nothing.
    if (!m || !m->bios_previous_saved) return;
    plat_copy_text(m->block.bios_path, sizeof m->block.bios_path, m->bios_previous_path);
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = false;
    // The check runs on the restored path before the configuration is saved.
    qui_bios_check(m);
    qui_media_cfg_save_all(m);
}

void qui_setup_finish(QuiModel* m) {
    if (!m || !qui_setup_can_continue(m)) return;
    qui_media_cfg_save_all(m);
    m->wizard_open = false;
    m->status[0] = 0;
    m->error[0] = 0;
}

void qui_sram_clear(QuiModel* m) {
    const char* save = m ? m->desc.battery_save_path : nullptr;
    if (!save || !*save) return;
    // Without a backup the save is left in place, since the removal below cannot be undone.
    if (!sram_backup(save)) return;
    remove(save);
}

void qui_sram_import(QuiModel* m, const char* path) {
    const char* save = m ? m->desc.battery_save_path : nullptr;
    if (!save || !*save || !path || !*path) return;
    if (!sram_backup(save)) return;
    qui_file_copy(path, save);
}

void qui_memcard_create_done(QuiModel* m, int card, const char* path) {
    if (!m || card < 0 || card > 1 || !path || !*path) return;
    // Zero means the card was created. On failure the slot keeps its previous path.
    if (qui_ps1_memcard_create(path) != 0) return;
    plat_copy_text(m->block.memcard_path[card], sizeof m->block.memcard_path[card], path);
    m->memcard_fresh[card] = true;
    qui_memcard_refresh(m, card);
}

void qui_msu1_patch_write(QuiModel* m) {
    if (!m || !m->msu1_offer_visible || !m->has_game || !m->desc.msu1_ips_path || !m->desc.msu1_ips_path[0]) return;
    const char* ips = m->desc.msu1_ips_path;
    uint8_t *game = nullptr, *patch = nullptr;
    size_t game_size = 0, patch_size = 0;
    // Both pointers start as null, so the shared cleanup works whichever read fails; the patch is
    // not read if the game could not be.
    if (!qui_read_file(m->game_path, &game, &game_size) || !qui_read_file(ips, &patch, &patch_size)) {
        free(game);
        free(patch);
        return;
    }
    uint8_t* out = nullptr;
    size_t out_size = 0;
    bool ok = qui_ips_patch_apply(game, game_size, patch, patch_size, &out, &out_size);
    free(game);
    free(patch);
    if (!ok) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", ips);
        return;
    }
    // "<folder><base>.msu1<ext>"; a name without extension gets ".msu1".
    std::string path = m->game_path;
    size_t sep = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder. "/roms/game.sfc" becomes
    // "/roms/game.msu1.sfc", while "/roms.v1/game" becomes "/roms.v1/game.msu1".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) path += ".msu1";
    else path.insert(dot, ".msu1");
    if (path.size() > 599) path.resize(599);
    std::string tmp;
    FILE* f = qui_atomic_open(path.c_str(), &tmp);
    if (!f) {
        free(out);
        fprintf(stderr, "launcher: cannot write %s\n", path.c_str());
        return;
    }
    bool wrote = fwrite(out, 1, out_size, f) == out_size;
    free(out);
    // The write result is passed on, so a short write is reported as a failure here and the game
    // is not selected.
    if (!qui_atomic_commit(f, tmp, path.c_str(), wrote)) {
        fprintf(stderr, "launcher: short write to %s\n", path.c_str());
        return;
    }
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path.c_str());
    m->msu1_written = true;
    // Selected last, when the patched file has been committed under its final name.
    qui_game_select(m, path.c_str());
}
