// The memory card P2 may bring to a PlayStation room: whether this
// player's slot-1 card can be brought, and the card icon on P2's row with
// its clicks and tooltips.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Answers whether the local slot-1 card can be brought, and draws the icon that shows and changes
// the state of P2's card. The icon is worked out afresh on each draw from the member record and
// the provider's guest-card switch; a click sends a request to the provider and changes nothing
// locally. P2 toggles the offer of the card, while the host works the switch for guest cards.
constexpr float kIconW = 26, kIconH = 18, kIconGap = 10, kLine = 1.5f;

// The card outline with its label bar and contact block.
void card_draw(const ImVec2& lo, const ImVec2& hi, ImU32 line, ImU32 fill, bool filled) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float rounding = kIconH * 0.18f;
    // Filled first, so the outline, label bar and contact block stay visible on top.
    if (filled) draw->AddRectFilled(lo, hi, fill, rounding);
    draw->AddRect(lo, hi, line, rounding, 0, kLine);
    const float w = hi.x - lo.x, h = hi.y - lo.y;
    draw->AddLine(ImVec2(lo.x + w * 0.2f, lo.y + h * 0.32f), ImVec2(lo.x + w * 0.8f, lo.y + h * 0.32f), line, kLine);
    draw->AddRectFilled(ImVec2(lo.x + w * 0.58f, lo.y + h * 0.56f), ImVec2(lo.x + w * 0.82f, lo.y + h * 0.8f), line);
}

// The order of the tests picks the reason shown. A card that is in comes first; the host's switch
// is blamed only when the launcher can bring a card, so an incapable launcher gets its own message
// even while guest cards are off. The last two cases are a card that is present and allowed but
// not offered.
void tooltip(const QuiModel* m, const VintrelNetplayMember& r, const char* name, bool in, bool allowed,
             bool clickable, bool is_host) {
    char text[512];
    if (in) {
        snprintf(text, sizeof text,
                 qui_text("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                          "match. The host's slot-2 card is not used.%s"),
                 name, clickable ? qui_text("\nClick to turn it off.") : "");
    } else if (!allowed && r.memcard_capable) {
        snprintf(text, sizeof text,
                 qui_text("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                          "choices only.%s"),
                 is_host ? qui_text("\nClick to allow P2's card.") : "");
    } else if (!r.memcard_capable) {
        snprintf(text, sizeof text, qui_text("%s's launcher cannot bring a memory card (older build)."), name);
    } else if (!r.memcard_present) {
        if (r.is_me)
            snprintf(text, sizeof text, "%s",
                     qui_text("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                              "match."));
        else
            snprintf(text, sizeof text, qui_text("%s has no slot-1 memory card to bring."), name);
    } else if (r.is_me) {
        snprintf(text, sizeof text, "%s",
                 qui_text("Bring your slot-1 memory card to this match: it becomes slot 2 for everyone.\nUseful for "
                          "games in which each player duels from their own card.\nClick to turn it on."));
    } else {
        snprintf(text, sizeof text, qui_text("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                 name, name);
    }
    ImGui::SetTooltip("%s", text);
}

}  // namespace

// Returns -1 when the profile is not psx, 0 when there is no slot-1 card to bring, and 1 when
// there is. Callers also use a result of 0 or more as the test for a PlayStation room.
int qui_p2_memcard_state(const QuiModel* m) {
    if (!m || !m->profile || !m->profile->id || strcmp(m->profile->id, "psx") != 0) return -1;
    if (!m->block.memcard_slot[0]) return 0;
    // A card is ruled out only when it has a path, memcard_state[0][0] is set and
    // memcard_state[0][1] is clear. An enabled slot with an empty path therefore still returns 1.
    const bool not_bringable = m->block.memcard_path[0][0] && m->memcard_state[0][0] && !m->memcard_state[0][1];
    return not_bringable ? 0 : 1;
}

void qui_p2_memcard_icon(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const VintrelNetplayMember* r,
                         bool is_host) {
    if (!m || !p || !r) return;
    // A provider without this call counts as allowing guest cards.
    const bool allowed = !p->guest_memcards_allowed || p->guest_memcards_allowed(p->user);
    const bool has_card = r->memcard_capable && r->memcard_present;
    const bool in = has_card && allowed && r->memcard_offered;
    const bool by_member = r->is_me && has_card;
    // The host has something to click in two cases: the card is in and can be turned off, or guest
    // cards are off and can be allowed. An allowed card that P2 has not offered gives the host no
    // action.
    const bool by_host = is_host && (in || !allowed);
    const bool clickable = by_member || by_host;

    ImGui::SameLine(0, kIconGap);
    const float line_h = ImGui::GetTextLineHeight();
    // Centres the icon on the text line: a 24 px line moves it down 3, and a line shorter than 18
    // px moves it up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line_h - kIconH) * 0.5f);
    const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(kIconW, kIconH));
    qui_probe("##p2_memcard");
    const bool hovered = ImGui::IsItemHovered();
    int role = QUI_COL_BORDER;
    if (in) role = QUI_COL_ACCENT;
    else if (hovered && clickable) role = QUI_COL_TEXT;
    else if (has_card || (!allowed && r->memcard_capable)) role = QUI_COL_MUTED;
    const ImU32 fill = qui_color_alpha(qui_theme_u32(t, QUI_COL_ACCENT), hovered ? 0.55f : 0.35f);
    card_draw(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), qui_theme_u32(t, role), fill, in);
    if (hovered) {
        if (clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        char name[128];
        qui_text_emoji_safe(r->display_name, name, sizeof name);
        tooltip(m, *r, name, in, allowed, clickable, is_host);
    }
    if (!clicked || !clickable) return;
    if (by_member) {
        // The last argument asks for the opposite of the current offer, 1 for on and 0 for off.
        // The room page's report in each frame passes -1 there instead.
        if (p->offer_memcard) p->offer_memcard(p->user, qui_p2_memcard_state(m) > 0 ? 1 : 0, r->memcard_offered ? 0 : 1);
    } else if (p->set_guest_memcards) {
        // Here the card is either in, which sends 0 to turn guest cards off, or guest cards are
        // already off, which sends 1.
        p->set_guest_memcards(p->user, in ? 0 : 1);
    }
}
