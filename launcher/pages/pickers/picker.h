// This folder owns file requests: the desktop dialog and the built-in
// browser, the BIOS and game pickers, and the disc block of disc consoles.
//
// File requests of the launcher pages: the request record, the built-in
// browser's single process-wide state, and the rules the browser applies
// (pattern test, entry order, folder listing, start folder, confirm).
// Requests run through the desktop dialog first and fall back to the
// built-in browser (picker_requests.cpp); the browser body is drawn by
// file_browser.cpp.
#pragma once
#include "launcher/pages/pages.h"  // QuiPickerDone and the picker entry points
#include <cstdint>
#include <string>
#include <vector>

// One file request of a page; the pickers take its contents.
struct QuiPickerRequest {
    int32_t kind = 0;  // 0 open an existing file, 1 save a file, 2 choose a folder
    std::string title;  // empty: the kind's default
    std::vector<std::string> patterns;  // "*.bin", ...; empty: no filter
    std::string filter_description;
    std::string start_path;  // where the built-in browser starts; may be empty
    bool inline_browser = false;  // drawn inside the first-run wizard
    QuiPickerDone on_done;  // called exactly once
};

// Size of the browser's path fields; a longer path is refused.
constexpr size_t QUI_PICKER_PATH = 1024;

// The built-in browser (closed at start).
struct QuiBuiltinPicker {
    bool open = false;
    bool inline_browser = false;
    bool focus_name = false;  // give the name field focus once
    int32_t kind = 0;
    char title[96] = "Select file";
    char folder[QUI_PICKER_PATH] = {};
    char name[QUI_PICKER_PATH] = {};  // selected full path or typed name
    char error[256] = {};
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_description;
    QuiPickerDone on_done;
};

QuiBuiltinPicker& qui_builtin_picker();
// Set when a desktop dialog reported an error in this run.
extern bool qui_picker_native_failed;

// The last path component passes the patterns (case-insensitive).
bool qui_picker_filter_match(const char* name, const std::vector<std::string>& patterns);

// One listed entry; key is the lower-cased name the order uses.
struct QuiPickerEntry {
    std::string name;
    std::string path;
    std::string key;
    bool folder = false;
};
// Folders first, then by lower-cased name byte by byte, shorter first.
bool qui_picker_entry_less(const QuiPickerEntry& a, const QuiPickerEntry& b);
// The folder's entries for the kind and patterns, in order; false when the
// folder could not be read (entries read before a failure are kept).
bool qui_picker_list(const char* folder, int kind, const std::vector<std::string>& patterns,
                     std::vector<QuiPickerEntry>* out);

// The request's start: its start path when it exists and is no link, the
// chosen game, the parent of VINTREL_APPIMAGE_PATH, HOME, the working folder.
std::string qui_picker_start_folder(const QuiModel* m, const QuiPickerRequest& request);

// The path without its last component and the separators before it ("/"
// for a file at the root, "" without a separator).
std::string qui_picker_parent(const std::string& path);

// How many times the built-in browser has read a folder (it keeps the
// listing between frames).
unsigned long qui_file_browser_listings();

// The confirm button of the open browser: true with the path to finish
// with, else false with a message in the state's error (a save over an
// existing file first arms the overwrite warning).
bool qui_picker_confirm(std::string* chosen);
