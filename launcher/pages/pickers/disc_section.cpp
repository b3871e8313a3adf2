// The disc block of disc consoles: the verdict line with its icon, the disc
// chooser of multi-disc sets and the verdict checklist.
#include "launcher/disc_sets.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

// The failed verdict keeps its red under every theme.
const ImVec4 kFailedRed(0.945f, 0.322f, 0.322f, 1.0f);
// Fills a checklist row that has no value to show.
const char kDash[] = "\xE2\x80\x94";

// Centres icon and label as one group in the width w. The cursor is placed by hand because the
// icon is taller than the text.
void verdict_line(QuiModel* m, const QuiTheme* t, float w) {
    const QuiDiscCheck& d = m->disc_check;
    int icon = QUI_VERDICT_NONE;
    const char* text = "No disc selected";
    ImVec4 color = col(t, QUI_COL_MUTED);
    // Without a game the stored verdict is ignored, so a result left from an earlier disc cannot
    // show.
    if (m->has_game) {
        switch (d.verdict) {
        case 1: icon = QUI_VERDICT_OK, text = "Disc verified", color = col(t, QUI_COL_SUCCESS); break;
        case 2: icon = QUI_VERDICT_WARN, text = "Disc verified (warnings)", color = col(t, QUI_COL_WARNING); break;
        case 3: icon = QUI_VERDICT_BAD, text = "Disc verification failed", color = kFailedRed; break;
        default: text = "Disc not recognized", color = col(t, QUI_COL_WARNING); break;
        }
    }
    const QuiTexture& tex = m->verdict_icons[icon];
    const float font = ImGui::GetFontSize(), h = font * 1.35f;
    // Keeps the picture's proportions: at a font size of 20, h is 27 and a 64 by 32 icon becomes
    // 54 wide. Without a texture the space is a square of side h.
    const float iw = tex.id && tex.height > 0 ? h * (float)tex.width / (float)tex.height : h;
    const char* label = qui_text(text);
    const float total = iw + 6 + ImGui::CalcTextSize(label).x;
    const ImVec2 start = ImGui::GetCursorPos();
    // With w at 400 and a group of 200 the line starts 100 in; a group wider than w starts at the
    // left edge.
    ImGui::SetCursorPosX(start.x + std::max(0.0f, (w - total) * 0.5f));
    if (tex.id) {
        ImGui::Image((ImTextureID)tex.id, ImVec2(iw, h));
    } else {
        // Without a texture a status mark is drawn in the middle of the icon's square. The cursor
        // then goes back so that the Dummy reserves the full square and the label lines up as it
        // would beside an icon.
        ImVec2 at = ImGui::GetCursorPos();
        if (m->has_game) {
            ImGui::SetCursorPos(ImVec2(at.x + (h - font) * 0.5f, at.y + (h - font) * 0.5f));
            // Only a clean verdict counts as good here; a disc verified with warnings gets the
            // other mark.
            qui_status_mark(d.verdict == 1, t);
            ImGui::SetCursorPos(at);
        }
        ImGui::Dummy(ImVec2(iw, h));
    }
    qui_probe("disc_verdict_icon");
    ImGui::SameLine(0, 6);
    ImGui::SetCursorPosY(start.y + (h - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::TextColored(color, "%s", label);
    qui_probe("disc_verdict");
    // Sets the next line's position from the saved start, since centring the label moved the
    // cursor down within the line.
    ImGui::SetCursorPosY(start.y + h + ImGui::GetStyle().ItemSpacing.y);
}

// A negative current index means no disc is selected, and the preview stays empty.
void disc_combo(QuiModel* m, const QuiTheme* t, float w) {
    const int count = qui_disc_count(m), current = qui_disc_current(m);
    ImGui::TextColored(col(t, QUI_COL_MUTED), "%s", qui_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetNextItemWidth(w);
    const char* preview = current >= 0 ? qui_disc_label(m, current) : "";
    if (qui_begin_combo_text("##disc_selection", preview)) {
        for (int i = 0; i < count; i++) {
            // Every row uses the id "##disc", so the index must be pushed to keep them apart.
            ImGui::PushID(i);
            const char* label = qui_disc_label(m, i);
            if (qui_selectable_text("##disc", label, i == current)) qui_disc_select(m, i);
            if (i == current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##disc_selection");
    ImGui::Dummy(ImVec2(0, 10));
}

// Without a game the rows stay but show dashes, so the table keeps its shape. The tracks row is
// the exception and appears only when there is something to report.
void checklist(QuiModel* m, const QuiTheme* t, float w, bool netplay) {
    const QuiDiscCheck& d = m->disc_check;
    const bool game = m->has_game;
    if (!ImGui::BeginTable("verdict_checklist", 3, 0, ImVec2(w, 0))) return;
    // The key column grows with the translated "ISO header" label plus 18, but is at least 96: a
    // label 90 wide gives 108.
    ImGui::TableSetupColumn("##key", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(qui_text("ISO header")).x + 18));
    ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("##mark", ImGuiTableColumnFlags_WidthFixed, 28);
    qui_info_row("Serial", game && d.serial[0] ? d.serial : kDash, t, game, d.serial[0] != 0);
    qui_info_row("Region", game && d.region[0] ? d.region : kDash, t, game, d.region[0] != 0);
    qui_info_row("ISO header", !game ? kDash : qui_text(d.iso_header_ok ? "OK" : "Mismatch"), t, game,
                 d.iso_header_ok != 0);
    // State 2 is "OK", 1 is "Missing" and anything else "N/A". For state 0 the row is passed false
    // in place of the game flag, as when no game is chosen.
    const char* sbi = d.sbi_state == 2 ? "OK" : d.sbi_state == 1 ? "Missing" : "N/A";
    qui_info_row("SBI File", game ? qui_text(sbi) : kDash, t, game && d.sbi_state != 0, d.sbi_state == 2);
    // A message alone is enough for the row; the count then shows as a dash.
    if (netplay && game && (d.track_count > 0 || d.track_message[0])) {
        char tracks[16];
        snprintf(tracks, sizeof tracks, "%d", d.track_count);
        qui_info_row("Tracks", d.track_count > 0 ? tracks : kDash, t, true, d.tracks_ok != 0);
    }
    ImGui::EndTable();
}

}  // namespace

// d refers into the model rather than copying it, so if selecting a disc in the combo updates the
// check, the checklist below already reads the new values.
void qui_disc_section(QuiModel* m, const QuiTheme* t, float w) {
    const QuiDiscCheck& d = m->disc_check;
    const bool netplay = m->desc.lobby != 0;
    verdict_line(m, t, w);
    ImGui::Dummy(ImVec2(0, 8));
    if (qui_disc_count(m) > 1) disc_combo(m, t, w);
    checklist(m, t, w, netplay);
    // Shown only for a failed track check; a message that comes with good tracks is not displayed.
    if (netplay && m->has_game && d.track_message[0] && !d.tracks_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap limit is a position inside the window, not a width, so the cursor's x is added
        // to w.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(col(t, QUI_COL_WARNING), "%s", d.track_message);
        ImGui::PopTextWrapPos();
    }
}
