// Drawing and text helpers shared by the launcher pages (see the header).
#include "launcher/pages/widgets.h"
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/probe.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Draws small Dear ImGui pieces at the cursor of the current window and turns text and gamepad
// codes into strings. Section titles, marks and cover art are painted straight into the window's
// draw list, then reserve their area with a Dummy item so that the layout moves past them. Colours
// come from the theme a caller passes or, when that is null, from this pointer; it is borrowed, so
// its owner must keep the theme alive while it is set. Drawing and measuring need an ImGui frame
// in progress, while the gamepad names need only SDL.
const QuiTheme* g_theme = nullptr;

const QuiTheme* theme_or_pages(const QuiTheme* t) { return t ? t : qui_pages_theme(); }

ImU32 color_of(const QuiTheme* t, int role) {
    const float* c = t->colors[role];
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3]));
}
ImVec4 vec_of(const QuiTheme* t, int role) {
    const float* c = t->colors[role];
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// Length of the UTF-8 sequence that starts at p: the lead byte and the
// continuation bytes after it (a stray byte counts alone).
size_t code_point_length(const char* p) {
    // The lead byte is not examined: the loop counts up to three following bytes of the form
    // 10xxxxxx, so E2 80 A6 gives 3. The terminating zero is no continuation byte, so the scan
    // stops there, provided p itself is not at the terminator; callers check that first.
    size_t n = 1;
    while (n < 4 && ((unsigned char)p[n] & 0xC0) == 0x80) n++;
    return n;
}

void muted_label(const char* label, const QuiTheme* t) {
    // Lowers the text to the baseline of a framed widget, so that label and widget line up on the
    // same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec_of(t, QUI_COL_MUTED), "%s", qui_text(label));
}

// Three bytes in UTF-8, so a buffer needs at least four to hold it with its terminator.
const char* const kEllipsis = "\xE2\x80\xA6";

}  // namespace

const QuiTheme* qui_pages_theme() {
    // Built once, on the first call, and kept for the life of the program, so the result is never
    // null and callers need no check.
    static QuiTheme fallback = [] {
        QuiTheme t;
        qui_theme_default(&t);
        return t;
    }();
    return g_theme ? g_theme : &fallback;
}

void qui_pages_theme_set(const QuiTheme* theme) { g_theme = theme; }

void qui_section_header(const char* title) {
    const QuiTheme* t = qui_pages_theme();
    const char* text = qui_text(title);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float fs = ImGui::GetFontSize();
    const ImU32 accent = color_of(t, QUI_COL_ACCENT);
    draw->AddRectFilled(ImVec2(pos.x, pos.y + 0.12f * fs), ImVec2(pos.x + 3, pos.y + 0.9f * fs), accent, 1.5f);
    // Text starts 10 px from the left, clear of the 3-px bar. Each code point is drawn and
    // measured alone, with 2.2 px added after it for the wide letter spacing.
    float x = pos.x + 10;
    for (const char* p = text; *p;) {
        const char* end = p + code_point_length(p);
        draw->AddText(ImVec2(x, pos.y), accent, p, end);
        x += ImGui::CalcTextSize(p, end).x + 2.2f;
        p = end;
    }
    ImGui::Dummy(ImVec2(x - pos.x, fs));
}

void qui_text_fit_left(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text) return;
    const size_t len = strlen(text);
    // Strictly less, because the terminator needs a byte too: a 10-byte text needs a size of 11.
    if (len < size && ImGui::CalcTextSize(text, text + len).x <= width) {
        memcpy(out, text, len + 1);
        return;
    }
    // No room for the ellipsis and its terminator, so out stays the empty string set above.
    if (size <= strlen(kEllipsis)) return;
    std::string candidate;
    // Each pass drops one more code point from the front, so the first candidate that meets both
    // the byte and the pixel limit is the longest. For "abcd" the tails tried are "abcd", "bcd",
    // "cd" and "d".
    for (const char* tail = text; *tail; tail += code_point_length(tail)) {
        candidate.assign(kEllipsis).append(tail);
        if (candidate.size() < size && ImGui::CalcTextSize(candidate.c_str()).x <= width) {
            memcpy(out, candidate.c_str(), candidate.size() + 1);
            return;
        }
    }
    // Reached when not even the last code point fits; the ellipsis is written even if it is itself
    // wider than width.
    snprintf(out, size, "%s", kEllipsis);
}

std::string qui_text_fit_end(const char* text, float width) {
    std::string whole = text ? text : "";
    if (width <= 0 || ImGui::CalcTextSize(whole.c_str()).x <= width) return whole;
    std::string best = kEllipsis;
    // Works the other way round from qui_text_fit_left: the head grows by one code point until the
    // candidate is too wide, and the last one that fitted is kept. Stopping at the first failure
    // is enough because a longer head does not get narrower.
    for (size_t n = 0; n < whole.size();) {
        n += code_point_length(whole.c_str() + n);
        std::string candidate = whole.substr(0, n) + kEllipsis;
        if (ImGui::CalcTextSize(candidate.c_str()).x > width) break;
        best = std::move(candidate);
    }
    return best;
}

void qui_row_label(const char* label, const QuiTheme* theme, float column_offset) {
    const QuiTheme* t = theme_or_pages(theme);
    // Taken before the label moves the cursor, so that widgets in rows with labels of different
    // lengths still share one column.
    const float start = ImGui::GetCursorPosX();
    muted_label(label, t);
    if (column_offset > 0) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + column_offset);
    } else {
        ImGui::SameLine(0, t->metrics[QUI_MET_GAP_X]);
    }
}

void qui_row_label_right(const char* label, const QuiTheme* theme, float widget_width) {
    const QuiTheme* t = theme_or_pages(theme);
    muted_label(label, t);
    // Puts the cursor right behind the label without spacing, so that the width available below is
    // what the label leaves of the row.
    ImGui::SameLine(0, 0);
    const float gap = t->metrics[QUI_MET_GAP_X];
    const float room = ImGui::GetContentRegionAvail().x - widget_width;
    // With 300 px left and a 150-px widget, room is 150 and the widget ends at the right edge.
    // With 155 px left, room is only 5, so a larger gap wins and the widget reaches past the edge
    // rather than touching the label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(gap, room));
}

bool qui_combo_begin(const char* id, const char* preview, int flags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x, style.FramePadding.y));
    const bool open = ImGui::BeginCombo(id, preview, flags);
    // The popup has taken its padding by now, so the style is restored at once, whether or not the
    // list opened. When the result is true the caller still has to call EndCombo.
    ImGui::PopStyleVar();
    return open;
}

int qui_labeled_combo(const char* label, const QuiTheme* theme, const char* combo_id, const QuiComboItem* items,
                      int count, int current) {
    // Stays empty when no item holds current; with duplicate values the first item's label is
    // shown.
    const char* preview = "";
    for (int i = 0; items && i < count; i++)
        if (items[i].value == current) {
            preview = qui_text(items[i].label);
            break;
        }
    // The 150 here must equal the item width set next, or the combo misses the right edge.
    qui_row_label_right(label, theme, 150);
    ImGui::SetNextItemWidth(150);
    int chosen = current;
    if (qui_combo_begin(combo_id, preview)) {
        for (int i = 0; items && i < count; i++) {
            // The index keeps the ids of items with equal labels apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(items[i].label), items[i].value == current)) chosen = items[i].value;
            ImGui::PopID();
            qui_probe(items[i].label);
        }
        ImGui::EndCombo();
    }
    return chosen;
}

void qui_info_row(const char* key, const char* value, const QuiTheme* theme, bool show_mark, bool verified) {
    const QuiTheme* t = theme_or_pages(theme);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(vec_of(t, QUI_COL_MUTED), "%s", qui_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    // TableSetColumnIndex returns false for a column that is not visible, and the mark is then
    // skipped. The caller must have begun the table with enough columns.
    if (show_mark && ImGui::TableSetColumnIndex(2)) qui_status_mark(verified, t);
}

void qui_status_mark(bool verified, const QuiTheme* theme) {
    const QuiTheme* t = theme_or_pages(theme);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float s = ImGui::GetFontSize();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Maps fractions of a font-size square to screen positions, so the mark scales with the font:
    // at 20 px, (0.5, 0.5) lies 10 px right of and below the cursor.
    auto at = [&](float x, float y) { return ImVec2(p.x + x * s, p.y + y * s); };
    if (verified) {
        const ImU32 c = color_of(t, QUI_COL_SUCCESS);
        draw->AddLine(at(0.16f, 0.5f), at(0.4f, 0.76f), c, 2);
        draw->AddLine(at(0.4f, 0.76f), at(0.84f, 0.24f), c, 2);
    } else {
        const ImU32 c = color_of(t, QUI_COL_WARNING);
        draw->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), c, 2);
        draw->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), c, 2);
    }
    ImGui::Dummy(ImVec2(s, s));
}

void qui_soft_shadow(ImDrawList* draw, const ImVec2& min, const ImVec2& max, float rounding, ImU32 color,
                     float strength, int layers) {
    if (!draw || layers < 1) return;
    // Runs from the widest layer inwards. With 6 layers the first reaches 12 px out at a sixtieth
    // of strength and the last 2 px out at a tenth; since they overlap, the glow builds up towards
    // the box. The corner radius grows with the distance to keep the corners concentric.
    for (int i = 1; i <= layers; i++) {
        const float d = 2.0f * (layers - i + 1);
        draw->AddRectFilled(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d),
                            qui_color_alpha(color, strength * 0.1f * i / layers), d + rounding);
    }
}

ImU32 qui_color_alpha(ImU32 color, float factor) {
    const float a = (float)((color >> IM_COL32_A_SHIFT) & 0xFF) * factor;
    // Adding 0.5 rounds to nearest. The clamp comes before the cast because converting a negative
    // float to unsigned is undefined, and a value over 255 would not fit the alpha byte.
    const ImU32 alpha = (ImU32)std::clamp(a + 0.5f, 0.0f, 255.0f);
    return (color & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

void qui_image_fit(const QuiTexture& image, float box_width, float box_height) {
    if (!image.id || image.width <= 0 || image.height <= 0) {
        ImGui::Dummy(ImVec2(box_width, box_height));
        return;
    }
    // The smaller ratio makes both sides fit: a 200x100 image in a 100x100 box gets 0.5 and is
    // drawn at 100x50. The item then takes that size, not the box's.
    const float scale = std::min(box_width / image.width, box_height / image.height);
    ImGui::Image(cyc_imgui_texture(image.id), ImVec2(image.width * scale, image.height * scale));
}

void qui_cover_art(const QuiTexture& image, float box_height, float box_width) {
    const QuiTheme* t = qui_pages_theme();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    if (image.id && image.width > 0 && image.height > 0) {
        // Fits the height first, then shrinks both sides if the width is too large: a square image
        // in a box 200 high and 150 wide starts at 200x200 and ends at 150x150.
        float w = box_height * image.width / image.height, h = box_height;
        if (w > box_width) {
            h *= box_width / w;
            w = box_width;
        }
        const ImVec2 a(cursor.x + (box_width - w) * 0.5f, cursor.y), b(a.x + w, a.y + h);
        draw->AddImageRounded(cyc_imgui_texture(image.id), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
        draw->AddRect(a, b, color_of(t, QUI_COL_BORDER), 4, 0, 1);
        // Reserves the full box width but only the drawn height, so what follows sits right below
        // a wide cover.
        ImGui::Dummy(ImVec2(box_width, h));
        return;
    }
    // The placeholder cartridge: body, label, three ridges and the window.
    const float w = std::min(box_width, 0.72f * box_height);
    const ImVec2 a(cursor.x + (box_width - w) * 0.5f, cursor.y), b(a.x + w, a.y + box_height);
    draw->AddRectFilled(a, b, color_of(t, QUI_COL_FRAME), 6);
    draw->AddRect(a, b, color_of(t, QUI_COL_BORDER), 6);
    // The label is measured from the body's width and the parts below from the label, so the
    // drawing keeps its proportions at any size.
    const float lw = 0.52f * w, lh = 1.04f * lw;
    const ImVec2 la(a.x + (w - lw) * 0.5f, a.y + (box_height - lh) * 0.5f), lb(la.x + lw, la.y + lh);
    draw->AddRectFilled(la, lb, color_of(t, QUI_COL_ACCENT_DEEP));
    for (float at : {0.2f, 0.44f, 0.68f})
        draw->AddRectFilled(ImVec2(la.x + at * lw, la.y - 0.05f * lh), ImVec2(la.x + (at + 0.12f) * lw, la.y + 0.1f * lh),
                            color_of(t, QUI_COL_ACCENT));
    draw->AddRectFilled(ImVec2(la.x + 0.16f * lw, la.y + 0.3f * lh), ImVec2(lb.x - 0.16f * lw, lb.y - 0.16f * lh),
                        color_of(t, QUI_COL_PANEL));
    ImGui::Dummy(ImVec2(box_width, box_height));
}

bool qui_hero_button(const char* id, const char* text, const ImVec2& size, bool enabled, bool play_icon) {
    const QuiTheme* t = qui_pages_theme();
    ImGui::BeginDisabled(!enabled);
    // This item supplies the id, the input and the layout space; the rest only paints over its
    // rectangle. The hover, focus and rectangle queries refer to the last item, so no other item
    // may come between.
    const bool clicked = ImGui::InvisibleButton(id, size);
    ImGui::EndDisabled();
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused() && qui_nav_focus_shown();  // the ring only where a key acts
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float rounding = t->metrics[QUI_MET_FRAME_ROUNDING];
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A disabled button is dimmed and loses its glow: it must not look live.
    const float dim = enabled ? 1.0f : 0.4f;
    const ImU32 accent = qui_color_alpha(color_of(t, QUI_COL_ACCENT), dim);
    const ImU32 deep = qui_color_alpha(color_of(t, QUI_COL_ACCENT_DEEP), dim);
    if (enabled) qui_soft_shadow(draw, a, b, rounding, accent, hovered ? 1.6f : 1.0f, 6);
    draw->AddRectFilled(a, b, deep, rounding);
    draw->PushClipRect(a, b, true);
    // The colours go clockwise from the top left, so the fill fades from accent at the top to the
    // deep colour at the bottom.
    draw->AddRectFilledMultiColor(a, b, accent, accent, deep, deep);
    draw->PopClipRect();
    draw->AddRect(a, b, qui_color_alpha(accent, hovered ? 0.9f : 0.5f), rounding, 0, 1);
    if (focused)
        draw->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), color_of(t, QUI_COL_FOCUS), rounding + 2, 0,
                      t->metrics[QUI_MET_FOCUS_RING]);
    const char* label = qui_text(text);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    // An 11-px triangle and a 10-px gap, centred together with the text: in a 200-px button with
    // 79-px text the group is 100 px wide and starts 50 px in.
    const float icon = play_icon ? 11.0f + 10.0f : 0.0f;
    float x = a.x + (b.x - a.x - (icon + ts.x)) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;
    const ImU32 ink = qui_color_alpha(color_of(t, QUI_COL_ON_ACCENT), enabled ? 1.0f : 0.55f);
    if (play_icon) {
        const float h = 1.1f * 11.0f;
        draw->AddTriangleFilled(ImVec2(x, cy - h * 0.5f), ImVec2(x, cy + h * 0.5f), ImVec2(x + 11, cy), ink);
        x += icon;
    }
    draw->AddText(ImVec2(x, cy - ts.y * 0.5f), ink, label);
    return clicked && enabled;
}

void qui_table_header_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    for (int c = 0; c < ImGui::TableGetColumnCount(); c++) {
        // False for a hidden or clipped column, whose name needs no drawing.
        if (!ImGui::TableSetColumnIndex(c)) continue;
        const char* name = ImGui::TableGetColumnName(c);
        ImGui::TextUnformatted(name, ImGui::FindRenderedTextEnd(name));  // "##id" hidden
    }
}

namespace {

// In pixels per side; the size limit and the wrap width both use it, so that wrapped text fits the
// largest dialog allowed.
constexpr float kDialogMargin = 8;

}  // namespace

void qui_dialog_fit_next(const char* title) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // A 640x480 viewport leaves 624x464; the floor of 1 keeps the limit positive in a tiny
    // viewport.
    const ImVec2 room(std::max(1.0f, vp->Size.x - 2 * kDialogMargin), std::max(1.0f, vp->Size.y - 2 * kDialogMargin));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), room);
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    // Judged by the position and size the window already has, so a dialog that has grown over an
    // edge is centred again at the next call. Otherwise the position is set only on appearing,
    // which leaves a dialog the user has dragged where it is.
    const bool off = w && w->WasActive &&
                     (w->Pos.x < vp->Pos.x || w->Pos.y < vp->Pos.y || w->Pos.x + w->Size.x > vp->Pos.x + vp->Size.x ||
                      w->Pos.y + w->Size.y > vp->Pos.y + vp->Size.y);
    ImGui::SetNextWindowPos(vp->GetCenter(), off ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

float qui_dialog_wrap(float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The scrollbar's width is always taken off, so the text does not wrap anew when one appears.
    // A 640-px viewport with 8-px padding and a 14-px scrollbar leaves 594.
    const float room = vp->Size.x - 2 * kDialogMargin - 2 * ImGui::GetStyle().WindowPadding.x -
                       ImGui::GetStyle().ScrollbarSize;
    return std::max(1.0f, std::min(width, room));
}

bool qui_dialog_escape() {
    const int escape = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
    // A negative index means that no key is mapped. Key repeat is off, so holding Escape counts
    // once and does not go on to close a dialog beneath.
    return escape >= 0 && ImGui::IsKeyPressed(escape, false) &&
           ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
}

const char* qui_pad_button_name(int button) {
    const char* name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    if (!name || !name[0]) return "button";
    // SDL's names on the left, the shown ones on the right; a name not listed, such as "a", is
    // returned as SDL gives it.
    static const char* const kShort[][2] = {{"back", "select"},       {"leftstick", "l3"}, {"rightstick", "r3"},
                                            {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& pair : kShort)
        if (strcmp(name, pair[0]) == 0) return pair[1];
    return name;
}

void qui_pad_binding_text(int code, char* out, size_t size) {
    if (!out || size == 0) return;
    if (size > 96) size = 96;
    // Codes fall into ranges: below 1 is unbound, 1 to 99 a button plus one, 100 to 999 an axis
    // direction, and from 1000 on a set of buttons held together. Code 5 is SDL button 4, "back",
    // shown as "select".
    if (code < 1) {
        snprintf(out, size, "(unbound)");
    } else if (code < 100) {
        snprintf(out, size, "%s", qui_pad_button_name(code - 1));
    } else if (code < 1000) {
        // Each axis takes two codes, even for minus and odd for plus: 102 and 103 both give axis
        // 1, shown as "lefty-" and "lefty+".
        const char* axis = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((code - 100) / 2));
        snprintf(out, size, "%s%c", axis ? axis : "axis", code % 2 ? '+' : '-');
    } else {
        // What remains is a bit mask of button numbers: 1017 leaves 17, bits 0 and 4, shown as "a
        // + select". Exactly 1000 has no bit set and reads as unbound.
        const uint32_t bits = (uint32_t)(code - 1000);
        std::string text;
        for (int i = 0; i < 32; i++)
            if (bits & (1u << i)) text.append(text.empty() ? "" : " + ").append(qui_pad_button_name(i));
        snprintf(out, size, "%s", text.empty() ? "(unbound)" : text.c_str());
    }
}
