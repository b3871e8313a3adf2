// The first-run setup wizard's rules: console kind, setup heading, the
// continue button's block reason and the working screen's status cut.
#include "launcher/pages/setup/setup_rules.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/profiles.h"
#include "ui/imgui_compat.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats printf-style into a fixed buffer, so a result longer than 1023 bytes is cut there and
// still terminated.
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Works on ASCII letters alone and ignores the locale, so the bytes of a UTF-8 sequence pass
// through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// word occurs in text, ASCII case ignored (word is upper case).
bool holds(const char* text, const char* word) {
    // Tries the word at each position of text. The test of p[i] ends a comparison at the
    // terminator, so nothing past the text is read. "Sony psx" holds "PSX" from position 5, and an
    // empty text holds no word.
    const size_t n = strlen(word);
    for (const char* p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] && upper(p[i]) == word[i]) i++;
        if (i == n) return true;
    }
    return false;
}

bool holds_any(const char* text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (holds(text, w)) return true;
    return false;
}

const char kEllipsis[] = "\xE2\x80\xA6";

// The largest UTF-8 sequence start at or below n.
size_t char_start(const char* text, size_t n) {
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    // A byte of the form 10xxxxxx continues a sequence, so n has moved back to a first byte, the
    // terminator or 0. With "a" and a two-byte letter after it, n = 2 becomes 1.
    return n;
}

}  // namespace

// Returns 1 for PlayStation, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for a null or
// other name. The words are matched anywhere in the name, and the first group that matches
// decides.
int qui_console_kind(const char* name) {
    if (!name) return 0;
    if (holds_any(name, {"PLAYSTATION", "PSX", "PS1"})) return 1;
    if (holds_any(name, {"GAME BOY ADVANCE", "GBA"})) return 2;
    if (holds_any(name, {"SUPER NINTENDO", "SNES"})) return 3;
    return 0;
}

// A needed rebuild is tested before an available generate, so g has no effect when r is set. In
// the rebuild case kind and noun are not used either.
QuiSetupHeading qui_setup_heading(int kind, bool g, bool r, bool b, const char* title, const char* noun) {
    const char* t = title && *title ? title : "this game";
    const char* n = noun && *noun ? noun : "ROM";
    if (r)
        return {"Rebuild required for this BIOS",
                format("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                       "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                       "to play now.",
                       t)};
    if (g) {
        std::string heading = b ? format("Confirm BIOS and %s", n) : format("Confirm %s", n);
        if (b && kind == 1)
            return {heading, format("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) "
                                    "and a Redump-style .cue with sibling .bin tracks so %s can launch. Your previous "
                                    "disc/BIOS picks were cleared from settings.",
                                    t)};
        if (b)
            return {heading, format("This build is already ready. Confirm a BIOS image and a playable %s below "
                                    "\xE2\x80\x94 previous picks were cleared from settings.",
                                    n)};
        return {heading, format("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous "
                                "pick was cleared from settings.",
                                n)};
    }
    // Each variant is a format that takes the title first and the noun second, so a new one needs
    // exactly two %s in that order. Kinds 1 and 2 without a BIOS fall through to the last text,
    // while kind 3 uses its own text whatever b is.
    const char* text;
    if (kind == 1 && b) text = "%s needs a %s to launch. You must legally own the dumps.";
    else if (kind == 2 && b)
        text = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
               "must legally own these dumps).";
    else if (kind == 3)
        text = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
               "own this dump).";
    else if (b)
        text = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
               "these dumps).";
    else text = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
    return {"Setup required", format(text, t, n)};
}

const char* qui_setup_title(const QuiModel* m) { return m && m->title && *m->title ? m->title : "this game"; }
const char* qui_setup_noun(const QuiModel* m) { return m && m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// The order of the tests decides which reason the user sees when several apply. A null model also
// gives an empty string, so an empty result alone does not mean that the wizard can continue.
std::string qui_setup_continue_block(const QuiModel* m) {
    if (!m) return "";
    if (!m->has_game || !m->game_path[0]) return format("Select a %s first", qui_setup_noun(m));
    if (m->job_busy) return "Wait for the current job to finish";
    if (m->desc.needs_bios) {
        if (m->bios_needs_rebuild) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
        if (!m->bios_usable) return "BIOS check required";
    }
    // The disc check blocks only for a host with a lobby and a profile of media kind 1.
    if (m->desc.lobby && m->profile && m->profile->media_kind == 1 && !m->disc_check.accepted)
        return "Disc mount / track layout not accepted";
    return "";
}

std::string qui_setup_status_fit(const char* text, float width) {
    if (!text) return "";
    // The half pixel absorbs rounding in the measured height. At a font size of 16 the limit is
    // 32.5, which admits two lines (32) and refuses three (48).
    const float limit = ImGui::GetFontSize() * 2 + 0.5f;
    auto fits = [&](const std::string& s) {
        return ImGui::CalcTextSize(s.c_str(), s.c_str() + s.size(), false, width).y <= limit;
    };
    const std::string whole = text;
    if (fits(whole)) return whole;
    // Halving over byte lengths, each probe moved back to a sequence start;
    // the empty prefix is taken to fit.
    size_t lo = 0, hi = whole.size();
    // The prefix at lo fits, or is empty, and the one at hi does not. For 10 bytes the first probe
    // is 5; if it fits, the next is 7, and the loop ends when lo and hi are neighbours.
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(whole.substr(0, char_start(text, mid)) + kEllipsis)) lo = mid;
        else hi = mid;
    }
    // lo holds the halving point before it was moved back, so it can lie inside a sequence and has
    // to be moved again here.
    return whole.substr(0, char_start(text, lo)) + kEllipsis;
}

// The comparison is case-sensitive, so "Warning" does not count. "WARNING" must open the text,
// while the other two phrases may stand anywhere in it.
bool qui_setup_status_warning(const char* text) {
    if (!text) return false;
    return strncmp(text, "WARNING", 7) == 0 || strstr(text, "Do not close") || strstr(text, "DO NOT");
}
