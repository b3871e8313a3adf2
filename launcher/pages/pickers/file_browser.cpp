// The built-in file browser body: folder field, Up, Home and Refresh, the
// listing, the name field, confirm and Cancel. The folder is read and sorted
// when it is first shown, on Refresh, and when a check each second finds its
// modification time changed; frames between draw the kept listing.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <sys/stat.h>

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

void set_error(QuiBuiltinPicker& st, const char* text) { snprintf(st.error, sizeof st.error, "%s", qui_text(text)); }

// Puts path into a path field; a path that does not fit is refused with a
// message rather than cut (a cut path could name another file).
template <size_t N> bool put_path(QuiBuiltinPicker& st, char (&field)[N], const std::string& path) {
    if (path.size() >= N) {
        set_error(st, "That path is too long.");
        return false;
    }
    memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// Shows folder with no file chosen.
void go_to(QuiBuiltinPicker& st, const std::string& folder) {
    if (!put_path(st, st.folder, folder)) return;
    st.name[0] = 0;
    st.error[0] = 0;
    st.overwrite_armed = false;
}

// The listing the browser shows and what it was read for.
struct Listing {
    std::vector<QuiPickerEntry> entries;
    bool read = false, ok = false;
    std::string folder;
    int32_t kind = -1;
    std::vector<std::string> patterns;
    struct timespec modified = {};
    uint64_t checked_ms = 0, drawn_ms = 0;
    unsigned long count = 0;  // folder readings so far
};

Listing& listing() {
    static Listing l;
    return l;
}

struct timespec modified_time(const char* folder) {
    struct stat st;
    if (stat(folder, &st) != 0) return {};
    return st.st_mtim;
}

constexpr uint64_t kCheckMs = 1000;

// Reads the folder again only when what is shown may be stale.
const Listing& current_listing(QuiBuiltinPicker& st, bool refresh) {
    Listing& l = listing();
    const uint64_t now = qui_ui_clock_ms();
    // Shown again after a pause (a browser opened anew): read it afresh.
    const bool reopened = now - l.drawn_ms > kCheckMs / 2;
    l.drawn_ms = now;
    bool stale = refresh || reopened || !l.read || l.folder != st.folder || l.kind != st.kind ||
                 l.patterns != st.patterns;
    if (!stale && now - l.checked_ms >= kCheckMs) {
        l.checked_ms = now;
        struct timespec m = modified_time(st.folder);
        stale = m.tv_sec != l.modified.tv_sec || m.tv_nsec != l.modified.tv_nsec;
    }
    if (!stale) return l;
    l.modified = modified_time(st.folder);
    l.ok = qui_picker_list(st.folder, st.kind, st.patterns, &l.entries);
    l.read = true;
    l.folder = st.folder;
    l.kind = st.kind;
    l.patterns = st.patterns;
    l.checked_ms = now;
    l.count++;
    if (!l.ok && !st.error[0]) set_error(st, "Unable to open this folder.");
    return l;
}

// A name as one line of text: line ends and other control bytes show as '?'.
void one_line(std::string& text) {
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
}

// One listed entry: an id-only selectable keyed by the full path, with the
// name drawn over it as plain text (names may hold "##").
bool entry_row(const QuiPickerEntry& e, const std::string& label, bool selected) {
    ImGui::PushID((int)std::hash<std::string>{}(e.path));
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0, ImGui::GetTextLineHeight()));
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    if (qui_probe_enabled()) qui_probe(label.c_str());
    ImGui::PopID();
    return clicked;
}

void entries_child(QuiBuiltinPicker& st, bool refresh) {
    // A click below changes the folder only: the listing is read again next frame.
    const std::vector<QuiPickerEntry>& entries = current_listing(st, refresh).entries;
    ImGui::BeginChildFlags("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
    const std::string folder_prefix = qui_text("[Folder] ");
    std::string label;
    ImGuiListClipper clip;
    clip.Begin((int)entries.size());
    while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
            const QuiPickerEntry& e = entries[(size_t)i];
            label = e.folder ? folder_prefix + e.name : e.name;
            one_line(label);
            if (!entry_row(e, label, !e.folder && e.path == st.name)) continue;
            if (e.folder) {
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

unsigned long qui_file_browser_listings() { return listing().count; }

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
        if (st.folder[0] && std::filesystem::is_directory(st.folder, ec)) st.error[0] = 0;
        else set_error(st, "That folder does not exist or cannot be opened.");
    }
    qui_probe("##builtin_picker_directory");

    if (ImGui::Button(qui_text("Up"), ImVec2(82, 30))) {
        std::string folder = st.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::string parent = qui_picker_parent(folder);
        if (!parent.empty()) go_to(st, parent);
    }
    qui_probe("Up");
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Home"), ImVec2(82, 30))) {
        const char* home = getenv("HOME");
        if (home && home[0]) go_to(st, home);
    }
    qui_probe("Home");
    ImGui::SameLine();
    const bool refresh = ImGui::Button(qui_text("Refresh"), ImVec2(82, 30));
    qui_probe("Refresh");

    entries_child(st, refresh);

    if (st.kind == 0 || st.kind == 1) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qui_text(st.kind == 1 ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (st.focus_name) {
            ImGui::SetKeyboardFocusHere();
            st.focus_name = false;
        }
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
    if (confirmed && qui_picker_confirm(&chosen)) {
        if (in_popup) ImGui::CloseCurrentPopup();
        qui_picker_finish(chosen.c_str());
    } else if (cancelled) {
        if (in_popup) ImGui::CloseCurrentPopup();
        qui_picker_finish(nullptr);
    }
}
