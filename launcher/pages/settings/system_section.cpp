// The SYSTEM section of the settings page: the host's BIOS chooser when the
// host names its BIOS, else the BIOS file row with OpenBIOS, Clear and the
// FMV optimisation offer.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/game_select.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstring>

namespace {

// Draws the SYSTEM section in one of two forms. A host that names its BIOS gets the shared chooser
// row; otherwise the file row is followed, where it applies, by a second line that undoes the
// choice and, for psx, may carry the FMV offer. An empty bios_path means that no file is chosen,
// and texts, colours and enabled buttons follow from that. The profile id decides the wording and
// which second line appears.
constexpr float kBrowseWidth = 96;
constexpr float kButtonHeight = 34;

// Without a profile every id fails, so the section takes neither the psx nor the gba form.
bool profile_is(const QuiModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }

// A tooltip that also shows while the item is disabled.
void tooltip(const char* text) {
    // Checks the last item, so it must follow its button directly; the flag lets a greyed button
    // explain why it is greyed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", qui_text(text));
}

// "BIOS", the chosen file (or what runs without one) and "Browse".
void bios_file_row(QuiModel* m, const QuiTheme* t, bool gba) {
    const bool chosen = m->block.bios_path[0] != 0;
    const float gap = t->metrics[QUI_MET_GAP_X], inner = t->metrics[QUI_MET_GAP_Y];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text("BIOS"));
    ImGui::SameLine(0, gap);
    // Position and width are both taken after the label, so their sum is the row's right edge.
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    const char* shown = chosen ? m->block.bios_path : qui_text(gba ? "Retail GBA BIOS required" : "OpenBIOS");
    char fitted[QUI_PATH + 8];
    // Keeps the text clear of the button: 500 px with a gap of 8 leaves 500 - 96 - 8 = 396, and at
    // least 50 is kept on narrow rows.
    qui_text_fit_left(shown, std::max(50.0f, avail - kBrowseWidth - inner), fitted, sizeof fitted);
    ImGui::TextColored(qui_theme_vec4(t, chosen ? QUI_COL_TEXT : QUI_COL_MUTED), "%s", fitted);
    qui_probe("bios_path");
    // Placed from the saved start, not from the end of the text, so the button stays put whatever
    // the path's length: 60 + 440 - 96 = 404.
    ImGui::SameLine(x0 + std::max(0.0f, avail - kBrowseWidth));
    if (ImGui::Button(qui_text("Browse"), ImVec2(kBrowseWidth, kButtonHeight)))
        qui_bios_file_pick(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    qui_probe("Browse");
}

// "Optimize FMV Playback" with its explanation; enabled with a game and no
// running job.
void fmv_optimize_offer(QuiModel* m, const QuiTheme* t) {
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextWrapped("%s", qui_text("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                      "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    // Settled once, so the greyed look and the press test below cannot disagree within a frame.
    const bool enabled = m->has_game && !m->job_busy;
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(qui_text("Optimize FMV Playback"), ImVec2(0, kButtonHeight));
    ImGui::EndDisabled();
    qui_probe("Optimize FMV Playback");
    // The running job is tested first, so it is the reason given even when no game is selected
    // either.
    tooltip(m->job_busy     ? "A build job is already running."
            : !m->has_game ? "Select a disc image first."
                           : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                             "generated C (no setup wizard).");
    if (pressed && enabled) qui_fmv_optimize_ask(m);
}

// The line under the file row: back to OpenBIOS (psx) or Clear.
void bios_second_line(QuiModel* m, const QuiTheme* t, bool psx, bool gba) {
    const bool chosen = m->block.bios_path[0] != 0;
    // The label's width plus the gap used in the file row, so this line starts under the file
    // name: a 30 px label and a gap of 12 give 42.
    const float indent = ImGui::CalcTextSize(qui_text("BIOS")).x + t->metrics[QUI_MET_GAP_X];
    ImGui::Indent(indent);
    if (psx) {
        ImGui::BeginDisabled(!chosen);
        const bool pressed = ImGui::Button(qui_text("Use OpenBIOS"), ImVec2(0, kButtonHeight));
        ImGui::EndDisabled();
        qui_probe("Use OpenBIOS");
        tooltip(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        // The empty path stands for no file of the user's own, which on psx means OpenBIOS.
        if (pressed && chosen) qui_bios_choose(m, "");
        // Drawn inside the indent, so the offer lines up with the button above it.
        if (m->desc.jobs.pgo_optimize) fmv_optimize_offer(m, t);
    } else {
        if (ImGui::Button(qui_text("Clear"), ImVec2(0, kButtonHeight))) qui_bios_choose(m, "");
        qui_probe("Clear");
        tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                    : "Stop using this BIOS and go back to the one included with this build.");
    }
    ImGui::Unindent(indent);
}

}  // namespace

void qui_system_page(QuiModel* m, const QuiTheme* theme) {
    qui_section_header("SYSTEM");
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    // Holds for both forms and is popped once at the end, so a return added in between would leave
    // the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    if (m->desc.bios_noun && m->desc.bios_noun[0]) {
        qui_bios_row(m, t);
    } else {
        const bool psx = profile_is(m, "psx"), gba = profile_is(m, "gba");
        bios_file_row(m, t, gba);
        // On psx the line stays without a file, since it also carries the FMV offer; elsewhere
        // "Clear" would have nothing to remove.
        if (psx || m->block.bios_path[0]) bios_second_line(m, t, psx, gba);
    }
    ImGui::PopStyleVar();
}
