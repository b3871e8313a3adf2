// Running file requests: the desktop dialog first, the built-in browser
// when it cannot run; opening and finishing the built-in browser.
#include "launcher/model.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/shell/pickers.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

bool qui_picker_native_failed = false;

namespace {

QuiBuiltinPicker g_picker;

// Copies text into a browser field; false when it does not fit.
template <size_t N> bool put(char (&field)[N], const std::string& text) {
    if (text.size() >= N) return false;
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

const char* kind_title(int kind) {
    return kind == 2 ? "Select folder" : kind == 1 ? "Save file" : "Select file";
}

void run_request(QuiModel* m, int kind, const char* title, const std::vector<std::string>& patterns,
                 const char* filter_description, QuiPickerDone done) {
    QuiPickerRequest r;
    r.kind = kind;
    r.title = title ? title : "";
    r.patterns = patterns;
    r.filter_description = filter_description ? filter_description : "";
    r.on_done = std::move(done);
    qui_picker_run(m, &r);
}

// Presses made while the desktop dialog was up were meant for it: a second
// Enter on the button that opened it must not open another once it closes.
// Releases stay, so no key or button is left held for the UI.
void drop_presses_during_dialog() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();
    for (SDL_EventType type : {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEBUTTONDOWN, SDL_JOYBUTTONDOWN,
                        SDL_CONTROLLERBUTTONDOWN})
        SDL_FlushEvent(type);
}

}  // namespace

QuiBuiltinPicker& qui_builtin_picker() { return g_picker; }

void qui_picker_finish(const char* path) {
    QuiPickerDone done = std::move(g_picker.on_done);
    g_picker = QuiBuiltinPicker{};
    if (done) done(path);
}

void qui_file_pick(QuiModel* m, QuiPickerRequest* request) {
    // One request at a time: the one being served is cancelled.
    if (g_picker.open || g_picker.on_done) qui_picker_finish(nullptr);
    if (!request) return;
    QuiBuiltinPicker& st = g_picker;
    st = QuiBuiltinPicker{};
    st.open = true;
    st.kind = request->kind;
    st.inline_browser = request->inline_browser;
    st.patterns = std::move(request->patterns);
    st.filter_description = std::move(request->filter_description);
    st.on_done = std::move(request->on_done);
    snprintf(st.title, sizeof st.title, "%s", request->title.empty() ? kind_title(st.kind) : request->title.c_str());

    std::string start = qui_picker_start_folder(m, *request);
    std::string folder = start;
    std::error_code ec;
    if (fs::is_regular_file(start, ec)) {
        if (st.kind == 0 || st.kind == 1) put(st.name, start);
        folder = qui_picker_parent(start);
    }
    if (folder.empty() || !fs::is_directory(folder, ec) || !put(st.folder, folder)) {
        fs::path cwd = fs::current_path(ec);
        if (!put(st.folder, ec ? std::string() : cwd.string())) st.folder[0] = 0;
    }
    st.focus_name = true;
    *request = QuiPickerRequest{};
}

void qui_picker_run(QuiModel* m, QuiPickerRequest* request) {
    if (!request) return;
    QuiPickerRequest r = std::move(*request);
    *request = QuiPickerRequest{};
    if (qui_desktop_picker_available() && r.kind >= 0 && r.kind <= 2) {
        std::vector<const char*> patterns;
        for (const std::string& p : r.patterns) patterns.push_back(p.c_str());
        const char* const* list = patterns.empty() ? nullptr : patterns.data();
        const char* label = r.filter_description.empty() ? nullptr : r.filter_description.c_str();
        // Big enough for any path the desktop returns; a longer answer is
        // refused by the dialog layer (the browser then takes over).
        static char chosen[4096];
        chosen[0] = 0;
        int rc = r.kind == 0   ? qui_pick_open_file(r.title.c_str(), list, (int)patterns.size(), label, chosen, sizeof chosen)
                 : r.kind == 1 ? qui_pick_save_file(r.title.c_str(), list, (int)patterns.size(), label, chosen, sizeof chosen)
                               : qui_pick_folder(r.title.c_str(), chosen, sizeof chosen);
        drop_presses_during_dialog();
        if (rc == 1 || rc == 0) {
            std::string path = chosen;
            if (r.on_done) r.on_done(rc == 1 ? path.c_str() : nullptr);
            return;
        }
        qui_picker_native_failed = true;
    }
    qui_file_pick(m, &r);
}

void qui_picker_request(QuiModel* m, const char* title, const std::vector<std::string>& patterns,
                        const char* filter_description, QuiPickerDone done) {
    run_request(m, 0, title, patterns, filter_description, std::move(done));
}

void qui_picker_request_save(QuiModel* m, const char* title, const std::vector<std::string>& patterns,
                             const char* filter_description, QuiPickerDone done) {
    run_request(m, 1, title, patterns, filter_description, std::move(done));
}

void qui_picker_request_folder(QuiModel* m, const char* title, QuiPickerDone done) {
    run_request(m, 2, title, {}, nullptr, std::move(done));
}

bool qui_builtin_picker_modal_open() { return g_picker.open && !g_picker.inline_browser; }
