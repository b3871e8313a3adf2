// Building the launcher model from the host's descriptor and settings
// block, and handing the block back.
#pragma once

struct QuiModel;
struct QuiSettingsBlock;
struct QuiHostDesc;

// Clears the model and builds it: descriptor copies with their clamps, the
// settings block with every value outside its list or range replaced, the
// console profile, the remembered game, the BIOS verdict, the online pages'
// start values and the binding label caches.
void qui_model_init(QuiModel* m, const QuiSettingsBlock* block, const QuiHostDesc* desc, const char* game_path);
// Copies the live block to the host's block (when given) and remembers the
// chosen game in rom.cfg.
void qui_model_store(QuiModel* m, QuiSettingsBlock* block);
