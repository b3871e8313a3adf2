// The built-in file browser body: folder field, Up and Home, the listing
// (read and sorted anew every frame), the name field, confirm and Cancel.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

void set_error(QuiBuiltinPicker& st, const char* text) { snprintf(st.error, sizeof st.error, "%s", qui_text(text)); }

// Puts path into a path field; a path that does not fit is refused with a
// message rather than cut (a cut path could name another file).
template <size_t N> bool put_path(QuiBuiltinPicker& st, char (&field)[N], const std::string& path) {
    // The terminator needs a place too: a field of 8 bytes takes a path of 7 and refuses one of 8.
    if (path.size() >= N) {
        set_error(st, "That path is too long.");
        return false;
    }
    memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// Shows folder with no file chosen.
void go_to(QuiBuiltinPicker& st, const std::string& folder) {
    // If the path is refused, the old folder and the chosen name stay, and the message is left
    // standing.
    if (!put_path(st, st.folder, folder)) return;
    st.name[0] = 0;
    st.error[0] = 0;
    // The consent to overwrite was given for the earlier name, so it must not carry over to
    // another file.
    st.overwrite_armed = false;
}

// One listed entry: an id-only selectable keyed by the full path, with the
// name drawn over it as plain text (names may hold "##").
bool entry_row(const QuiPickerEntry& e, const std::string& label, bool selected) {
    // The id comes from the full path and not from the row number, so it stays with the entry when
    // the listing changes between frames.
    ImGui::PushID((int)std::hash<std::string>{}(e.path));
    // Taken before the selectable, which moves the cursor on to the next row.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0, ImGui::GetTextLineHeight()));
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    if (qui_probe_enabled()) qui_probe(label.c_str());
    ImGui::PopID();
    return clicked;
}

void entries_child(QuiBuiltinPicker& st) {
    static std::vector<QuiPickerEntry> entries;
    // A message that is already showing is kept. Without that test this general one would replace
    // it in the next frame.
    if (!qui_picker_list(st.folder, st.kind, st.patterns, &entries) && !st.error[0])
        set_error(st, "Unable to open this folder.");
    ImGui::BeginChildFlags("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
    const std::string folder_prefix = qui_text("[Folder] ");
    std::string label;
    ImGuiListClipper clip;
    // The clipper hands out only the rows in view, so a large folder does not cost a label and a
    // widget for every entry.
    clip.Begin((int)entries.size());
    while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
            const QuiPickerEntry& e = entries[(size_t)i];
            label = e.folder ? folder_prefix + e.name : e.name;
            // After a click st.name holds the full path, so full paths are compared. Folders are
            // never marked.
            if (!entry_row(e, label, !e.folder && e.path == st.name)) continue;
            if (e.folder) {
                // This changes st.folder but not the entries, which are read again in the next
                // frame; e therefore stays valid for the rest of the loop.
                go_to(st, e.path);
            } else if (put_path(st, st.name, e.path)) {
                st.error[0] = 0;
                st.overwrite_armed = false;
            }
        }
    }
    clip.End();
    ImGui::EndChildFlags(ImGuiChildFlags_Borders);
}

}  // namespace

// The theme is used without a null check, unlike on the controller page, so the caller has to
// supply one.
void qui_file_browser(QuiModel*, const QuiTheme* t, bool in_popup) {
    QuiBuiltinPicker& st = qui_builtin_picker();
    if (!st.open) return;
    ImGui::TextColored(col(t, QUI_COL_ACCENT), "%s", qui_text(st.title));
    ImGui::TextColored(col(t, QUI_COL_MUTED), "%s", qui_text("Built-in browser (no desktop file-picker service required)"));
    if (!st.filter_description.empty())
        ImGui::TextColored(col(t, QUI_COL_MUTED), qui_text("Showing: %s"), st.filter_description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", st.folder, sizeof st.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        std::error_code ec;
        // Enter only checks the folder and sets or clears the message; the listing reads st.folder
        // by itself each frame. The error_code form reports failure as false instead of throwing.
        if (st.folder[0] && std::filesystem::is_directory(st.folder, ec)) st.error[0] = 0;
        else set_error(st, "That folder does not exist or cannot be opened.");
    }
    qui_probe("##builtin_picker_directory");

    if (ImGui::Button(qui_text("Up"), ImVec2(82, 30))) {
        // Trailing slashes go first, since the parent of "/games/nes/" should be "/games" and not
        // "/games/nes". The size test keeps the root "/" from becoming empty.
        std::string folder = st.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::string parent = qui_picker_parent(folder);
        // An empty parent leaves the folder as it is.
        if (!parent.empty()) go_to(st, parent);
    }
    qui_probe("Up");
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Home"), ImVec2(82, 30))) {
        const char* home = getenv("HOME");
        // With HOME unset or empty the button does nothing.
        if (home && home[0]) go_to(st, home);
    }
    qui_probe("Home");

    entries_child(st);

    // Kind 1 saves a file, kind 0 picks an existing one. Kind 2 picks a folder and so has no name
    // field.
    if (st.kind == 0 || st.kind == 1) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qui_text(st.kind == 1 ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        // A one-time request: it is cleared on use, so the field does not take the focus back in
        // every frame.
        if (st.focus_name) {
            ImGui::SetKeyboardFocusHere();
            st.focus_name = false;
        }
        // Any edit of the name withdraws the armed overwrite, and the button returns to "Save
        // here".
        if (ImGui::InputText("##builtin_picker_selected", st.name, sizeof st.name)) st.overwrite_armed = false;
        qui_probe("##builtin_picker_selected");
    }
    if (st.error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, QUI_COL_WARNING));
        ImGui::TextWrapped("%s", st.error);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 6));

    const char* confirm = st.kind == 2                          ? "Use this folder"
                          : st.kind == 1 && st.overwrite_armed ? "Overwrite"
                          : st.kind == 1                       ? "Save here"
                                                               : "Use selected file";
    // One id for every label, so the focus stays on the button when it turns into Overwrite.
    std::string confirm_label = std::string(qui_text(confirm)) + "###builtin_picker_confirm";
    bool confirmed = ImGui::Button(confirm_label.c_str(), ImVec2(180, 34));
    qui_probe("builtin_picker_confirm");
    ImGui::SameLine();
    bool cancelled = ImGui::Button(qui_text("Cancel"), ImVec2(110, 34));
    qui_probe("Cancel");
    std::string chosen;
    // When the confirmation is refused the browser stays open, so the user can correct the choice
    // or confirm again.
    if (confirmed && qui_picker_confirm(&chosen)) {
        if (in_popup) ImGui::CloseCurrentPopup();
        qui_picker_finish(chosen.c_str());
    } else if (cancelled) {
        // The popup is closed while its window is still the current one. A null path tells the
        // picker that nothing was chosen.
        if (in_popup) ImGui::CloseCurrentPopup();
        qui_picker_finish(nullptr);
    }
}
