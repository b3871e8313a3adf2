// The home page's decisions: cover reserve, status and button texts,
// player-card titles, pictures and pad-kind choices.
#include "launcher/pages/home/home_rules.h"
#include "launcher/actions.h"
#include "launcher/disc_sets.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "online/netplay_ops.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Answers the home page's questions from the model, its console profile and the netplay provider,
// without drawing or changing the model. The predicates for a missing BIOS and for saves serve
// both qui_cover_reserve and the code that draws those blocks, so the space kept and the blocks
// shown follow the same tests. Browse texts build on the disc number, card titles on the online
// seat, and card pictures on the pad kind. A null model gets a plain fallback in the public
// functions, except in qui_player_picture, which needs a real one.
bool filled(const char* s) { return s && s[0]; }

bool disc_profile(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }

// qui_pad_mode_choices hands out this array with a literal count of 2, which must change along
// with the entries.
const QuiPadKind kDefaultKinds[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

// The name this player goes by online: the settings block's, else the
// provider's.
const char* player_name(const QuiModel* m, const VintrelNetplayOps* p) {
    // The provider must not be null here. With no name anywhere the result is an empty string, not
    // null, so the caller can test its first character.
    if (m->block.player_name[0]) return m->block.player_name;
    const char* name = p->player_name ? p->player_name(p->user) : nullptr;
    return name ? name : "";
}

}  // namespace

const char* qui_home_media_noun(const QuiModel* m) { return m && filled(m->media_noun) ? m->media_noun : "ROM"; }

bool qui_home_bios_missing(const QuiModel* m) { return m && filled(m->desc.bios_noun) && qui_bios_missing(m); }

bool qui_home_has_battery_save(const QuiModel* m) { return m && filled(m->desc.battery_save_path); }

bool qui_home_has_password_save(const QuiModel* m) {
    return m && (filled(m->desc.password_save_path) || filled(m->desc.password_text_path));
}

float qui_cover_reserve(const QuiModel* m) {
    if (!m) return 198;
    // A disc console with two discs and a battery save reserves 318 + 62 + 96 = 476. The amounts
    // stand for the heights of blocks drawn elsewhere, so a block that grows needs a larger number
    // here.
    float r = disc_profile(m) ? 318 : 198;
    if (qui_disc_count(m) >= 2) r += 62;
    if (qui_home_has_battery_save(m)) r += 96;
    if (qui_home_has_password_save(m)) r += 96;
    if (qui_home_bios_missing(m)) r += 110;
    if (m->msu1_offer_visible) r += 198;
    return r;
}

// With 600 remaining and 198 reserved, 402 is cut to 368. When the reserve exceeds the remaining
// height the art still gets 248, and the section's content becomes taller than its space.
float qui_cover_height(float remaining, float reserve) { return std::clamp(remaining - reserve, 248.0f, 368.0f); }

QuiGameStatus qui_game_status_text(const QuiModel* m, char* out, size_t size) {
    const bool verified = m && m->has_game && qui_game_verified(m);
    // Invalid is tested before verified, so an image flagged invalid is never described as
    // verified. The returns below follow the same order, which keeps the kind in step with the
    // text.
    const char* format = !m || !m->has_game ? "No %s loaded"
                         : m->game_invalid ? "Not a valid %s image"
                         : verified        ? "%s verified"
                                           : "%s not recognized";
    snprintf(out, size, qui_text(format), qui_home_media_noun(m));
    if (!m || !m->has_game || m->game_invalid) return QUI_GAME_STATUS_FAULT;
    return verified ? QUI_GAME_STATUS_VERIFIED : QUI_GAME_STATUS_UNLISTED;
}

int qui_browse_disc_number(const QuiModel* m) {
    if (!m || qui_disc_count(m) < 2) return 0;
    const int n = qui_disc_number(m, qui_disc_current(m));
    return n >= 1 ? n : 0;
}

void qui_browse_label(const QuiModel* m, char* out, size_t size) {
    const char* browse = qui_text("Browse For");
    const char* noun = qui_home_media_noun(m);
    const int disc = qui_browse_disc_number(m);
    int n = disc ? snprintf(out, size, "%s %s %d", browse, noun, disc) : snprintf(out, size, "%s %s", browse, noun);
    // snprintf returns the length it wanted, which can exceed the buffer. The test keeps the write
    // position inside it and stops size - n from wrapping round. "Browse For ROM" returns 14, so
    // the suffix starts at offset 14.
    if (m && m->sbi_accepted && n >= 0 && (size_t)n < size) snprintf(out + n, size - n, " / SBI");
}

void qui_browse_title(const QuiModel* m, char* out, size_t size) {
    const char* noun = qui_home_media_noun(m);
    // A numbered disc title leaves out the SBI suffix, though the button's label carries both.
    if (const int disc = qui_browse_disc_number(m)) snprintf(out, size, qui_text("Select %s %d"), noun, disc);
    else snprintf(out, size, qui_text("Select %s%s"), noun, m && m->sbi_accepted ? " / SBI" : "");
}

int qui_game_patterns(const QuiModel* m, const char* const** patterns, const char** label) {
    *patterns = nullptr;
    *label = nullptr;
    if (!m) return 0;
    // A list counts only with a pointer and a positive count, so an empty host list falls through
    // to the profile's. Patterns and label are taken from the same source.
    if (m->desc.image_patterns && m->desc.image_pattern_count > 0) {
        *patterns = m->desc.image_patterns;
        *label = m->desc.image_label;
        return m->desc.image_pattern_count;
    }
    if (m->profile && m->profile->image_patterns && m->profile->image_pattern_count > 0) {
        *patterns = m->profile->image_patterns;
        *label = m->profile->image_label;
        return m->profile->image_pattern_count;
    }
    return 0;
}

int qui_netplay_local_seat(const QuiModel* m) {
    const VintrelNetplayOps* p = m ? m->desc.netplay : nullptr;
    if (!p) return 0;
    if (p->check_launch) {
        VintrelNetplayLaunch launch{};
        // Slot 0 is a real answer, so it returns at once; a failed call, an invalid record or a
        // negative slot moves on to the search by name.
        if (p->check_launch(p->user, &launch) && launch.valid && launch.local_slot >= 0) return launch.local_slot;
    }
    const char* name = player_name(m, p);
    // An empty name would match a member whose own name is blank, so the search is skipped.
    if (!name[0] || !p->member_count || !p->member_at) return 0;
    const int count = p->member_count(p->user);
    for (int i = 0; i < count; i++) {
        VintrelNetplayMember member{};
        if (!p->member_at(p->user, i, &member)) continue;
        // Ends the name inside its field, so strcmp cannot read past it if the provider filled
        // every byte.
        member.display_name[sizeof member.display_name - 1] = 0;
        // A negative seat is replaced by the position in the list: a match at index 2 with seat -1
        // returns 2. If two members share the name, the first one wins.
        if (strcmp(member.display_name, name) == 0) return member.seat >= 0 ? member.seat : i;
    }
    return 0;
}

void qui_player_card_title(const QuiModel* m, int seat, char* out, size_t size) {
    const char* player = qui_text("PLAYER");
    // Card 0 stands for this player, whose online seat may differ: seat 2 gives "PLAYER 3 /
    // NETPLAY".
    if (seat == 0 && m && m->desc.lobby)
        snprintf(out, size, "%s %d / %s", player, qui_netplay_local_seat(m) + 1, qui_text("NETPLAY"));
    else
        snprintf(out, size, "%s %d", player, seat + 1);
}

int qui_player_pad_kind(const QuiModel* m, int seat) {
    return m && seat >= 0 && seat < 2 ? m->block.pad_kind[seat] : 0;
}

const QuiTexture* qui_player_picture(const QuiModel* m, int seat) {
    const QuiConsoleProfile* prof = m->profile;
    // Choosing by kind needs both pictures in the profile; with either one missing, the single pad
    // picture serves every seat.
    if (!prof || !prof->pad_analog_picture || !prof->pad_digital_picture) return &m->pad_picture;
    const bool keyboard = seat >= 0 && seat < 8 && m->block.input_source[seat] == 1;
    const bool kinds = prof->pad_kinds && prof->pad_kind_count > 0;
    // A keyboard seat gets the digital picture only when the profile lists no pad kinds; with a
    // list, the chosen kind decides. qui_pad_mode_keyboard_only uses the same test.
    if (qui_player_pad_kind(m, seat) == 2 || (keyboard && !kinds)) return &m->pad_digital;
    return &m->pad_analog;
}

int qui_pad_mode_choices(const QuiModel* m, const QuiPadKind** choices) {
    if (m && m->profile && m->profile->pad_kinds && m->profile->pad_kind_count > 0) {
        *choices = m->profile->pad_kinds;
        return std::min(m->profile->pad_kind_count, 8);
    }
    *choices = kDefaultKinds;
    return 2;
}

bool qui_pad_mode_keyboard_only(const QuiModel* m, int seat) {
    // The range test comes before the array read, so a seat outside 0 to 7 returns false without
    // touching input_source.
    if (!m || seat < 0 || seat >= 8 || m->block.input_source[seat] != 1) return false;
    return !(m->profile && m->profile->pad_kinds && m->profile->pad_kind_count > 0);
}
