// Shared drawing pieces of the Mods page, the Install button with its
// completion, the author line and the status line.
#include "launcher/pages/mods/mods_draw.h"
#include "launcher/model.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "mods/page.h"
#include "platform/opener.h"
#include "ui/imgui_compat.h"
#include <cstdarg>
#include <cstdio>

const ModPageOps* qui_mods_ops(const QuiModel* m) { return m ? m->desc.mods_ops : nullptr; }

// A wrap position of 0 means the right edge of the window. Text is drawn unformatted, so percent
// signs in mod texts are harmless.
void qui_mods_text(const QuiTheme* t, int role, const char* text, bool wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

bool qui_mods_selectable(const char* str_id, const char* text, bool selected, float height) {
    // Taken before the Selectable, which moves the cursor on to the next line.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable(str_id, selected, 0, ImVec2(0, height));
    // The text is painted over the row instead of being its label, so a "##" inside it is shown
    // and not read as an id, and two rows with the same text stay apart by str_id.
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text);
    return clicked;
}

bool qui_mods_header(const char* str_id, const char* text, bool force_open) {
    // Always overrides the player's own folding for as long as force_open is passed. Otherwise the
    // header starts open and remembers what the player did.
    if (force_open) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    // The CollapsingHeader flags push nothing on the id stack, so callers must not call TreePop
    // when this returns true.
    return ImGui::TreeNodeEx(str_id,
                             ImGuiTreeNodeFlags_CollapsingHeader | ImGuiTreeNodeFlags_DefaultOpen, "%s", text);
}

void qui_mods_link(const char* str_id, const char* text, const char* address) {
    // Without an address the link is still drawn, but a click does nothing.
    if (ImGui::TextLinkEx(str_id, text) && address && address[0]) qnet_open_url(address);
}

void qui_mods_source_line(const QuiTheme* t, const char* label, const char* address) {
    qui_mods_text(t, QUI_COL_MUTED, "Source: ");
    ImGui::SameLine(0, 0);
    // The id is fixed, so two source lines in one window need separate id scopes.
    qui_mods_link("##source", label && label[0] ? label : "Project page", address);
}

void qui_mods_group_heading(const QuiTheme* t, const char* text) {
    ImGui::Spacing();
    qui_mods_text(t, QUI_COL_ACCENT, text);
    ImGui::Separator();
}

void qui_mods_status(QuiModel* m, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Text longer than the status buffer is cut, and stays terminated.
    vsnprintf(m->mods_status, sizeof m->mods_status, format, args);
    va_end(args);
}

void qui_mods_tooltip(const char* text, float wrap_width) {
    // Looks at the item submitted last, so call it right after that item. An empty text shows no
    // box at all.
    if (!text || !text[0] || !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    // The push and the pop test the same width, which keeps ImGui's wrap stack balanced; 0 or less
    // means no wrapping.
    if (wrap_width > 0) ImGui::PushTextWrapPos(wrap_width);
    ImGui::TextUnformatted(text);
    if (wrap_width > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void qui_mods_install_done(QuiModel* m, const char* path) {
    if (!m || !path) return;
    const ModPageOps* ops = qui_mods_ops(m);
    // A provider without an install function ends in the same failure text as an install that
    // failed.
    if (ops && ops->install && ops->install(ops->context, path))
        qui_mods_status(m, "%s", "Package installed. Changes apply when you press PLAY.");
    else
        qui_mods_fail_status(m);
}

void qui_mods_install_button(QuiModel* m) {
    const ModPageOps* ops = qui_mods_ops(m);
    // Held as a string because it is used three ways: on the button, in the probe name and in the
    // picker's filter, where ".psxmod" becomes "*.psxmod".
    const std::string ext = ops && ops->package_extension && ops->package_extension[0] ? ops->package_extension
                                                                                          : ".psxmod";
    const char* label = ops && ops->file_dialog_label && ops->file_dialog_label[0]
                            ? ops->file_dialog_label
                            : "PSXVintrel mod package (.psxmod)";
    const std::string text = "Install " + ext;
    const bool pressed = ImGui::Button(text.c_str());
    qui_probe(text.c_str());
    // The callback keeps the bare model pointer, so the model has to outlive the picker request.
    if (pressed)
        qui_picker_request(m, "Install Mod Package", {"*" + ext}, label,
                           [m](const char* path) { qui_mods_install_done(m, path); });
}

void qui_mod_author_line(const char* author, const ModAuthorLink* links, int link_count, const QuiTheme* theme) {
    if (!author || !author[0]) return;
    qui_mods_text(theme, QUI_COL_MUTED, "by: ");
    int index = 0;
    // Pieces are drawn in order with no gap between them, so any blanks or commas must be part of
    // the pieces themselves. A negative link marks plain text; otherwise it is an index into
    // links.
    for (const QuiAuthorPiece& piece : qui_mod_author_pieces(author, links, link_count)) {
        ImGui::SameLine(0, 0);
        if (piece.link < 0) {
            qui_mods_text(theme, QUI_COL_MUTED, piece.text.c_str());
            continue;
        }
        // Every link shares the id "##author_link"; the running number keeps them apart when an
        // author line has several.
        ImGui::PushID(index++);
        qui_mods_link("##author_link", piece.text.c_str(), links[piece.link].address);
        qui_probe("author link");
        ImGui::PopID();
    }
}
