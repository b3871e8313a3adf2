// Controller profiles of the PlayStation and N64 profiles (kept in the
// pad_binds store): apply, save, rename, forget and the list for the
// controller page, and the per-frame assignment of connected controllers
// to the players on a gamepad.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiPadInfo;

// The connected controller with this GUID, or null.
const QuiPadInfo* qui_pad_connected(const QuiPadInfo* pads, int count, const char* guid);
// "Controller" for an empty GUID, "Controller %s" for one shorter than 8
// characters, else "Controller …" and its last 8 characters.
void qui_pad_fallback_name(const char* guid, char* out, size_t size);

// PlayStation; players are 1-based except for apply (index 0..7).
void qui_psx_pad_profile_apply(QuiModel* m, int index);
void qui_psx_pad_profile_save(QuiModel* m, int player);
void qui_psx_pad_rename(QuiModel* m, int player, const char* name);
void qui_psx_pad_forget(QuiModel* m, int player);
void qui_psx_pad_names_load(QuiModel* m);
int qui_psx_pad_entry(int i, char* guid, size_t guid_size, char* name, size_t name_size);
int qui_psx_pad_entry_count();
int qui_psx_pad_name_custom(const char* guid);
// Every frame: free controllers go to gamepad players without one, and
// display names follow what is connected.
void qui_psx_pads_assign(QuiModel* m, const QuiPadInfo* pads, int count);
// When the window closes with play or restart: stores every gamepad
// player's controller profile.
void qui_psx_pads_persist(QuiModel* m, const QuiPadInfo* pads, int count);

// N64.
void qui_n64_pad_profile_save(QuiModel* m, int player);
void qui_n64_pad_rename(QuiModel* m, int player, const char* name);
void qui_n64_pad_forget(QuiModel* m, int player);
