// Setting cycles of the launcher pages (each moves one block value along a
// fixed list) and the labels the rows show.
#pragma once

struct QuiModel;

void qui_antialias_cycle(QuiModel* m);
void qui_aspect_cycle(QuiModel* m);
void qui_screen_layout_cycle(QuiModel* m);
void qui_fmv_filter_cycle(QuiModel* m);
void qui_sample_rate_cycle(QuiModel* m);
void qui_present_target_cycle(QuiModel* m);
void qui_language_cycle(QuiModel* m);
void qui_rewind_buffer_cycle(QuiModel* m);
void qui_rewind_interval_cycle(QuiModel* m);
void qui_scaling_filter_cycle(QuiModel* m);
void qui_screen_model_cycle(QuiModel* m);
void qui_supersampling_cycle(QuiModel* m);
void qui_window_size_cycle(QuiModel* m);

// Texts owned by the library; numeric ones share one buffer per label.
const char* qui_antialias_label(const QuiModel* m);
const char* qui_aspect_label(const QuiModel* m);
const char* qui_audio_device_label(const QuiModel* m);
const char* qui_fmv_filter_label(const QuiModel* m);
const char* qui_hotkey_label(int index);
const char* qui_language_label(const QuiModel* m);
const char* qui_present_target_label(const QuiModel* m);
const char* qui_sample_rate_label(const QuiModel* m);
const char* qui_screen_layout_label(const QuiModel* m);
const char* qui_player_source_label(const QuiModel* m, int player);
