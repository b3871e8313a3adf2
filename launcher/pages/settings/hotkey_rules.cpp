// Which hotkeys the HOTKEYS section shows, and in how many columns.
#include "launcher/pages/settings/hotkey_rules.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <algorithm>
#include <cmath>

namespace {
// Builds the mask from the profile's bits or this default, adds bits for host features and trims
// the result, while the column count depends on the width alone.
constexpr uint32_t kNoProfileMask = 0x7FF;  // 0..10
constexpr uint32_t kSolarHotkeys = 1u << 11 | 1u << 12 | 1u << 13;
constexpr uint32_t kOpenLauncherHotkey = 1u << 16;
}  // namespace

uint32_t qui_hotkeys_shown(const QuiModel* m) {
    if (!m) return 0;
    uint32_t mask = m->profile ? (uint32_t)m->profile->hotkey_mask : kNoProfileMask;
    if (m->desc.solar_sensor) mask |= kSolarHotkeys;
    if (m->desc.open_launcher_hotkey) mask |= kOpenLauncherHotkey;
    // Keeps bits 0 to 17, so no set bit lies beyond QUI_HOTKEY_COUNT.
    return mask & ((1u << QUI_HOTKEY_COUNT) - 1);
}

int qui_hotkey_columns(float width) {
    // Written as a negation so that NaN, which fails every comparison, also gives 1.
    if (!(width >= 0)) return 1;
    // A width of 700 gives 2.5, floored to 2; 200 gives 0, raised to 1.
    return (int)std::clamp(std::floor(width / 280.0f), 1.0f, 3.0f);
}
