// The player cards of the home page: title, pad picture, pad-kind buttons,
// input source, the way into the controller page with the seat's state, and
// the seat's pak.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/home/home_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

// Lays out one seat's card from top to bottom inside a child window, reading the model anew on
// each draw and passing clicks on to the setting and page functions. The helpers each draw one
// part and then probe it, so a probe has to follow its item before another item is submitted. The
// pad-kind row can also be drawn without the card, and therefore does its own null checks and
// theme fallback.
constexpr float kPictureW = 120, kPictureH = 78;
constexpr float kDotRadius = 5, kDotGap = 6;

// Probes the last item as "player<seat>/<part>", or "player<seat>".
void probe_seat(int seat, const char* part = nullptr) {
    // Leaves before formatting, so a draw without probes does not pay for building ids.
    if (!qui_probe_enabled()) return;
    char id[96];
    if (part) snprintf(id, sizeof id, "player%d/%s", seat, part);
    else snprintf(id, sizeof id, "player%d", seat);
    qui_probe(id);
}

// "connected" with a filled dot, or "not assigned" with a ring, centred in
// a box of the row's height.
void seat_state(const QuiModel* m, const QuiTheme* t, int seat, float width, float height) {
    // The index is clamped to the 8 entries read here, so an out-of-range seat shows the state of
    // the nearest one. Zero means no source.
    const bool assigned = m->block.input_source[std::clamp(seat, 0, 7)] != 0;
    const int role = assigned ? QUI_COL_SUCCESS : QUI_COL_MUTED;
    const char* word = qui_text(assigned ? "connected" : "not assigned");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Claims the box as one item and probes it at once; the dot and word below are painted over it
    // and add no items of their own.
    ImGui::Dummy(ImVec2(width, height));
    probe_seat(seat, "state");
    const ImVec2 text = ImGui::CalcTextSize(word);
    // A word 60 wide makes 10 + 6 + 60 = 76, so in a box of 120 the dot's left edge is 22 in. When
    // the content is wider than the box it starts at the left edge.
    const float x = at.x + std::max(0.0f, (width - (2 * kDotRadius + kDotGap + text.x)) * 0.5f);
    const ImVec2 dot(x + kDotRadius, at.y + height * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (assigned) draw->AddCircleFilled(dot, kDotRadius, qui_theme_u32(t, role));
    else draw->AddCircle(dot, kDotRadius, qui_theme_u32(t, role), 0, 1.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::RenderText(ImVec2(x + 2 * kDotRadius + kDotGap, at.y + (height - text.y) * 0.5f), word);
    ImGui::PopStyleColor();
}

void picture(const QuiModel* m, int seat) {
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - kPictureW) * 0.5f));
    const QuiTexture* pic = qui_player_picture(m, seat);
    // The width the picture has once scaled into the 120 by 78 box. A 256 by 224 picture comes to
    // 89.1, and the cursor moves a further 15.4, half of what is left over. A zero id or size
    // counts as no picture and keeps the full 120.
    const float w = pic->id && pic->width > 0 && pic->height > 0
                        ? std::min(kPictureW, kPictureH * pic->width / pic->height)
                        : kPictureW;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (kPictureW - w) * 0.5f);
    qui_image_fit(*pic, kPictureW, kPictureH);
    probe_seat(seat, "picture");
}

void source_combo(QuiModel* m, int seat) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // EndCombo belongs inside the branch: ImGui wants it only when the combo's list is open.
    if (qui_begin_combo_text("##src", qui_player_source_label(m, seat))) {
        qui_input_source_combo(m, seat);
        ImGui::EndCombo();
    }
    probe_seat(seat, "##src");
}

}  // namespace

void qui_pad_mode_combo(QuiModel* m, const QuiTheme* t, int seat, float width) {
    if (!m) return;
    if (!t) t = qui_pages_theme();
    const QuiPadKind* choices = nullptr;
    const int n = qui_pad_mode_choices(m, &choices);
    // The gaps come off before dividing: 248 wide with three choices gives (248 - 8) / 3 = 80
    // each. The floor of 1 keeps a very narrow card from producing a negative width.
    const float gap = 4, w = std::max(1.0f, (width - (n - 1) * gap) / n);
    const int current = qui_player_pad_kind(m, seat);
    const bool keyboard_only = qui_pad_mode_keyboard_only(m, seat);
    ImGui::PushID("pad_mode");
    for (int i = 0; i < n; i++) {
        if (i) ImGui::SameLine(0, gap);
        const bool on = choices[i].kind == current;
        // Kind 1 alone is blocked for a keyboard-only seat; the other choices stay clickable.
        const bool disabled = keyboard_only && choices[i].kind == 1;
        // The chosen button keeps the accent colour under the mouse too, so hovering does not make
        // it look unselected. These four pushes must match the PopStyleColor(4) below.
        ImGui::PushStyleColor(ImGuiCol_Button, qui_theme_vec4(t, on ? QUI_COL_ACCENT : QUI_COL_FRAME));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, qui_theme_vec4(t, on ? QUI_COL_ACCENT : QUI_COL_HOVER));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, qui_theme_vec4(t, on ? QUI_COL_ACCENT_DEEP : QUI_COL_HOVER));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              qui_theme_vec4(t, disabled ? QUI_COL_MUTED : on ? QUI_COL_ON_ACCENT : QUI_COL_TEXT));
        // The index keeps buttons apart in ImGui even if two choices carry the same name.
        ImGui::PushID(i);
        ImGui::BeginDisabled(disabled);
        const char* name = choices[i].name ? choices[i].name : "";
        // Seats above 1 keep no pad kind: their clicks would set another
        // seat's.
        if (ImGui::Button(qui_text(name), ImVec2(w, 28)) && seat >= 0 && seat < 2)
            qui_pad_kind_set(m, seat, choices[i].kind);
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopStyleColor(4);
        // The id uses the name as stored, not the text shown on the button.
        if (qui_probe_enabled()) {
            char part[80];
            snprintf(part, sizeof part, "pad_mode/%s", name);
            probe_seat(seat, part);
        }
    }
    ImGui::PopID();
}

void qui_players_section(QuiModel* m, const QuiTheme* t, int seat, float card_width) {
    if (!m) return;
    if (!t) t = qui_pages_theme();
    char id[16], title[64];
    snprintf(id, sizeof id, "player%d", seat);
    // The id given here must be given again to EndChildGrow.
    ImGui::BeginChildGrow(id, std::max(0.0f, card_width));

    qui_player_card_title(m, seat, title, sizeof title);
    qui_section_header(title);
    picture(m, seat);
    ImGui::Dummy(ImVec2(0, 6));

    // Both flags are needed: the host offers a choice of pad kind, and that choice is kept per
    // player.
    if (m->desc.pad_kind_choice && m->desc.per_player_pad_kind) {
        qui_pad_mode_combo(m, t, seat, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 6));
    }
    source_combo(m, seat);
    ImGui::Dummy(ImVec2(0, 4));

    const float avail = ImGui::GetContentRegionAvail().x, inner = t->metrics[QUI_MET_GAP_Y];
    // Half the row less half the gap: 210 wide with a gap of 10 gives a button of 100 and leaves
    // 100 for the state box.
    const float button = std::max(1.0f, avail * 0.5f - inner * 0.5f);
    if (ImGui::Button(qui_text("Configure"), ImVec2(button, 32))) qui_controller_config_open(m, seat);
    probe_seat(seat, "Configure");
    ImGui::SameLine(0, inner);
    seat_state(m, t, seat, std::max(1.0f, avail - button - inner), 32);

    // A seat beyond the host's ports has no pak to choose, so its card ends with the row above.
    if (seat < qui_port_count(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        qui_pak_kind_combo(m, seat, ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndChildGrow(id);
    // Comes after the child is closed so that the probe covers the whole card and not its last
    // control.
    probe_seat(seat);
}
