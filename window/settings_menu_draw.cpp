// Runtime settings menu drawing with Dear ImGui: the themed menu window with
// its category list and rows (an armed row in the warning colour), the
// footer with toast and Resume, and the HUD.
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include "window/settings_menu.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws the menu model with Dear ImGui and feeds pointer actions back into it. Each frame the
// entry point builds a theme and a layout, draws the menu window if the menu is open, and then the
// HUD if it has text. The window shows categories and rows side by side when wide enough, or one
// at a time when narrow. Clicks set the model's highlight before calling its adjust function, so
// pointer, keys and pads share the same stepping rules. Drawing also counts down the toast and
// ends text editing, so it changes the model as well as reading it.
void qui_runtime_ui_theme(const char* platform, QuiTheme* out) {
    // The defaults are filled in first because the palette below replaces only some colour
    // entries; the metrics and other colours stay as they are here.
    qui_theme_default(out);
    if (!platform || strcmp(platform, "nes") != 0) return;
    // Each row is a colour entry followed by red, green and blue on a 0 to 255 scale; 229 becomes
    // about 0.898 below.
    static const struct {
        int entry;
        float r, g, b;
    } kNes[] = {{0, 13, 14, 16},  {2, 25, 27, 30},  {3, 38, 41, 46},    {4, 32, 35, 39},     {5, 44, 48, 54},
                {6, 51, 55, 61},  {8, 168, 30, 23}, {10, 229, 50, 39},  {11, 236, 236, 238}, {12, 138, 142, 150}};
    for (const auto& c : kNes) {
        out->colors[c.entry][0] = c.r / 255.0f;
        out->colors[c.entry][1] = c.g / 255.0f;
        out->colors[c.entry][2] = c.b / 255.0f;
        out->colors[c.entry][3] = 1.0f;
    }
}

namespace {

// The measurements shared by the drawing functions during one frame. draw_menu changes its own
// copy for touch screens.
struct Layout {
    QuiTheme theme;
    bool touch;
    float row_height;
    float spacing_scale;
    bool pointer_acted;  // hovering may move the highlight this frame
};

ImVec4 colour(const QuiTheme& t, int entry, float alpha_scale = 1.0f) {
    return ImVec4(t.colors[entry][0], t.colors[entry][1], t.colors[entry][2], t.colors[entry][3] * alpha_scale);
}

// Finds the label by value, not by index: with values {0, 2}, value 2 gives the second label. On
// false, out is left untouched.
bool value_label(const QuiSettingsMenuItem* item, int value, const char** out) {
    for (uint64_t i = 0; i < item->option_count; i++) {
        int v = item->option_values ? item->option_values[i] : item->min + (int)i;
        if (v == value) {
            *out = item->option_labels[i];
            return true;
        }
    }
    return false;
}

// A pointer resting over the menu must not undo what keys and pads chose:
// hovering moves the highlight only in a frame where the pointer moved (or
// came into the window) or was clicked. Called once per drawn menu frame.
bool pointer_acted() {
    // The starting point lies outside any valid position, so the first valid one counts as a move.
    static ImVec2 last(-FLT_MAX, -FLT_MAX);
    const ImGuiIO& io = ImGui::GetIO();
    bool moved = ImGui::IsMousePosValid() && (io.MousePos.x != last.x || io.MousePos.y != last.y);
    // Stored even when the position is invalid, so a pointer that leaves and comes back to the
    // same spot still counts as moved.
    last = io.MousePos;
    if (moved) return true;
    for (bool clicked : io.MouseClicked)
        if (clicked) return true;
    return false;
}

}  // namespace

// Writes the text of the value column. A failed read, or a choice value that matches no option,
// shows "Unavailable"; a choice without labels falls through to the plain number.
void qui_runtime_ui_value_text(const QuiSettingsMenu* m, const QuiSettingsMenuItem* item, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (!item) return;
    if (item->kind == QUI_ITEM_ACTION) {
        snprintf(buffer, size, "OPEN");
        return;
    }
    if (item->kind == QUI_ITEM_TEXT) {
        qui_settings_menu_item_text(m, item, buffer, size);
        if (!buffer[0]) snprintf(buffer, size, "(not set)");
        return;
    }
    int value = 0;
    if (!qui_settings_menu_get_value(m, item, &value)) {
        snprintf(buffer, size, "Unavailable");
        return;
    }
    if (item->kind == QUI_ITEM_TOGGLE) {
        snprintf(buffer, size, "%s", value ? "On" : "Off");
        return;
    }
    if (item->kind == QUI_ITEM_CHOICE && item->option_labels) {
        const char* label = nullptr;
        snprintf(buffer, size, "%s", value_label(item, value, &label) && label ? label : "Unavailable");
        return;
    }
    // This key holds hundredths, so 150 is shown as "1.50x".
    if (item->key && strcmp(item->key, "input.gyro_sensitivity") == 0) snprintf(buffer, size, "%.2fx", value / 100.0);
    else snprintf(buffer, size, "%d", value);
}

namespace {

float range_button_width(const Layout& L) { return L.touch ? std::max(0.9f * L.row_height, 76.0f) : 38.0f; }
float range_button_gap(const Layout& L) { return L.touch ? 12.0f : 6.0f; }
// The room taken by both buttons, the gap between them and the space to the value. draw_rows moves
// its right edge by the same sum, so change both together or the help text will run into the
// value.
float range_buttons_width(const Layout& L, const QuiSettingsMenuItem* item, float spacing) {
    return item->kind == QUI_ITEM_RANGE ? 2 * range_button_width(L) + range_button_gap(L) + spacing : 0.0f;
}
// On touch the field takes 42 percent of the row within limits: a width of 1000 gives 420, and 400
// gives 240.
float text_edit_width(const Layout& L, float width) {
    return L.touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
}

}  // namespace

// Draws each row as one full-size selectable, then places texts and controls over it at positions
// taken from the row's top left corner. The height has to be known before that, so the value and
// the help text are measured first.
static void draw_rows(QuiSettingsMenu* m, const Layout& L) {
    const QuiTheme& t = L.theme;
    size_t count = qui_settings_menu_category_count(m, (size_t)m->category_index);
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (size_t row = 0; row < count; row++) {
        const QuiSettingsMenuItem* item = qui_settings_menu_find_item(m, (size_t)m->category_index, row);
        if (!item) continue;
        bool enabled = qui_settings_menu_item_enabled(m, item) != 0;
        const char* armed = qui_settings_menu_item_armed(m, item);
        bool has_help = item->help && item->help[0];
        bool selected = m->in_items && m->item_index == row;
        // The input field replaces the value only on the highlighted text row.
        const bool editing = m->editing && selected && item->kind == QUI_ITEM_TEXT;
        float width = ImGui::GetContentRegionAvail().x;
        ImVec2 pad = ImGui::GetStyle().FramePadding;
        char value[128];
        if (armed) snprintf(value, sizeof value, "CONFIRM");
        else qui_runtime_ui_value_text(m, item, value, sizeof value);
        // The description wraps in the room the value column leaves; each
        // further line makes the row taller.
        const float value_room = editing ? text_edit_width(L, width)
                                         : ImGui::CalcTextSize(value).x + range_buttons_width(L, item, spacing);
        // Kept at 1 or more because ImGui takes a wrap width of 0 as no wrapping, which would let
        // the text run across the value in a narrow window.
        const float help_wrap = std::max(1.0f, width - 2 * pad.x - value_room - ImGui::GetStyle().ItemSpacing.x);
        // The row height already covers the first line of help, so only the rest is added: three
        // lines of 16 pixels add 48 - 16 = 32.
        const float extra_lines =
            has_help ? ImGui::CalcTextSize(item->help, nullptr, false, help_wrap).y - ImGui::GetTextLineHeight() : 0;
        float height = L.row_height + (has_help ? spacing + std::max(0.0f, extra_lines) : 0.0f);
        // All rows use the same widget names, so the row number keeps their ImGui ids apart.
        ImGui::PushID((int)row);
        // This also dims the texts drawn through GetColorU32, which applies the style alpha. The
        // pop at the end of the row depends on the same flag.
        if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.65f);
        // Taken before the selectable moves the cursor; everything else in the row is placed
        // relative to it.
        ImVec2 top = ImGui::GetCursorScreenPos();
        bool clicked = ImGui::Selectable("##setting", selected, enabled ? 0 : ImGuiSelectableFlags_Disabled,
                                         ImVec2(width, height));
        if (ImGui::IsItemHovered() && L.pointer_acted) {
            m->item_index = row;
            m->in_items = 1;
        }
        if (clicked) {
            m->item_index = row;
            m->in_items = 1;
            // The highlight is set just above because adjust works on the highlighted row. Range
            // rows are left out: a click on the row only selects, and stepping belongs to the -
            // and + buttons.
            if (item->kind != QUI_ITEM_RANGE) qui_settings_menu_adjust(m, 1, 1, 0);
        }
        // The layout position after the row, restored at the end so that the controls placed over
        // the row do not shift the next one.
        ImVec2 after = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        float label_alpha = enabled ? 1.0f : 0.65f;
        // A row waiting for its confirming press says so in place of its
        // label, framed and tinted in the warning colour.
        if (armed) {
            // Over the row's whole highlight, which reaches half the item spacing past it.
            ImVec2 half(std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f), std::floor(spacing * 0.5f));
            ImVec2 from(top.x - half.x, top.y - half.y), to(top.x + width + half.x, top.y + height + half.y);
            float rounding = ImGui::GetStyle().FrameRounding;
            draw->AddRectFilled(from, to, ImGui::GetColorU32(colour(t, QUI_COL_WARNING, 0.22f)), rounding);
            draw->AddRect(from, to, ImGui::GetColorU32(colour(t, QUI_COL_WARNING)), rounding, 0, 2.0f);
        }
        ImVec4 label_colour = armed ? colour(t, QUI_COL_WARNING) : colour(t, QUI_COL_TEXT, label_alpha);
        draw->AddText(ImVec2(top.x + pad.x, top.y + pad.y), ImGui::GetColorU32(label_colour),
                      armed ? armed : item->label ? item->label : "");
        if (has_help)
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                          ImVec2(top.x + pad.x, top.y + pad.y + ImGui::GetTextLineHeight() + spacing * 0.5f),
                          ImGui::GetColorU32(colour(t, 12)), item->help, nullptr, help_wrap);
        // The right edge for the value column; range buttons take their room from it first, and
        // the value then ends to their left.
        float right = top.x + width - pad.x;
        if (item->kind == QUI_ITEM_RANGE) {
            float bw = range_button_width(L);
            float gap = range_button_gap(L);
            float bh = L.touch ? std::max(0.72f * L.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            float by = top.y + (height - bh) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(right - 2 * bw - gap, by));
            // The button itself is not disabled in ImGui, so the enabled flag is checked along
            // with the press.
            if (ImGui::Button("-", ImVec2(bw, bh)) && enabled) {
                m->item_index = row;
                m->in_items = 1;
                qui_settings_menu_adjust(m, -1, 1, 0);
            }
            ImGui::SameLine(0.0f, gap);
            if (ImGui::Button("+", ImVec2(bw, bh)) && enabled) {
                m->item_index = row;
                m->in_items = 1;
                qui_settings_menu_adjust(m, 1, 1, 0);
            }
            right -= 2 * bw + gap + spacing;
        }
        if (editing) {
            float ew = text_edit_width(L, width);
            ImGui::SetCursorScreenPos(ImVec2(right - ew, top.y + (height - ImGui::GetFrameHeight()) * 0.5f));
            ImGui::SetNextItemWidth(ew);
            // Takes the keyboard while no widget is active, so typing can start without a click.
            // Once the field is active this no longer runs and does not disturb the cursor.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            bool commit = ImGui::InputText("##edit", m->edit_buffer, sizeof m->edit_buffer,
                                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
            // Enter also deactivates the field, so the commit is tested before the deactivation.
            // Escape or losing the focus ends the edit and drops the text.
            if (commit) {
                qui_settings_menu_commit_text(m, item, m->edit_buffer);
                // Editing ends even if the host refused the text; the row then shows the host's
                // value again.
                m->editing = 0;
            } else if (ImGui::IsNamedKeyPressed(ImGuiKey_Escape, false) || ImGui::IsItemDeactivated()) {
                m->editing = 0;
            }
        } else {
            ImVec2 size = ImGui::CalcTextSize(value);
            // The warning colour of an armed row comes before the highlight colour, and a disabled
            // row keeps the muted colour even when selected.
            ImVec4 c = armed ? colour(t, QUI_COL_WARNING) : selected && enabled ? colour(t, 10) : colour(t, 12);
            draw->AddText(ImVec2(right - size.x, top.y + (height - size.y) * 0.5f), ImGui::GetColorU32(c), value);
        }
        ImGui::SetCursorScreenPos(after);
        if (!enabled) ImGui::PopStyleVar();
        ImGui::PopID();
    }
}

// enter_on_click is true in the narrow layout, where choosing a category must switch to its rows.
// In the wide layout the rows are already visible, so a click only changes the category.
static void draw_category_list(QuiSettingsMenu* m, const Layout& L, bool enter_on_click) {
    for (size_t c = 0; c < m->category_count; c++) {
        ImGui::PushID((int)c);
        bool highlighted = m->category_index == c;
        // In the wide layout the category stays lit while the highlight is in its rows, showing
        // which one they belong to.
        if (ImGui::Selectable(m->categories[c], highlighted && (!m->in_items || !enter_on_click), 0,
                              ImVec2(0, L.row_height))) {
            if (enter_on_click) qui_settings_menu_select_category(m, c);
            else m->category_index = c;
        }
        if (ImGui::IsItemHovered() && L.pointer_acted && m->category_index != c) {
            m->category_index = c;
            // The new category may have fewer rows than the old one, so the row index starts over.
            if (!enter_on_click) m->item_index = 0;
        }
        ImGui::PopID();
    }
}

static void draw_menu(QuiSettingsMenu* m, const Layout& base) {
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 display = io.DisplaySize;
    Layout L = base;
    // Asked once here and kept for the frame: a second call would compare the pointer with itself
    // and report no movement.
    L.pointer_acted = pointer_acted();
    const QuiTheme& t = L.theme;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display,
                                                  IM_COL32(0, 0, 0, (int)std::lround(m->backdrop_alpha * 255.0f)));
    float w, h, panes_from;
    float spacing_scale = 1.0f, font_scale = 1.0f;
    if (L.touch) {
        float small = std::min(display.x, display.y);
        // The margin on both sides together. With a shorter side of 1080, each side gets 27
        // pixels, so b is 54; small screens keep at least 20 per side.
        float b = 2.0f * std::max(0.025f * small, 20.0f);
        w = display.x - b;
        h = display.y - b;
        panes_from = 900.0f;
        // Touch rows follow the shorter side: 1080 gives 91.8, raised to 92. The spacing is then
        // scaled by the same ratio as the row height.
        L.row_height = std::clamp(0.085f * small, 92.0f, 124.0f);
        spacing_scale = L.row_height / t.metrics[QUI_MET_ROW];
        // The target text height is 34 to 48 pixels, turned into a factor of the current font. A
        // shorter side of 1080 asks for 38.88, so a 16 pixel font is scaled by 2.43; the factor
        // does not go below 1.
        font_scale = std::clamp(std::clamp(0.036f * small, 34.0f, 48.0f) / ImGui::GetFontSize(), 1.0f, 4.0f);
    } else {
        // A 1920 pixel wide display gives the full 780 and two panes. At 640 the window is 592
        // wide, below the limit of 640, so it shows one pane.
        w = std::min(display.x - 48.0f, 780.0f);
        h = std::min(display.y - 48.0f, 680.0f);
        panes_from = 640.0f;
    }
    bool two_panes = w >= panes_from;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    float pad_x = t.metrics[QUI_MET_WINDOW_PAD] * spacing_scale, pad_y = t.metrics[QUI_MET_WINDOW_PAD] * spacing_scale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.metrics[QUI_MET_WINDOW_ROUNDING] * spacing_scale);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.metrics[QUI_MET_FRAME_ROUNDING] * spacing_scale);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.metrics[QUI_MET_FRAME_ROUNDING] * spacing_scale);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad_x, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.metrics[QUI_MET_GAP_X] * spacing_scale, t.metrics[QUI_MET_GAP_Y] * spacing_scale));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(t.metrics[QUI_MET_GAP_X] * spacing_scale, t.metrics[QUI_MET_GAP_Y] * spacing_scale));
    // Must equal the number of style variables pushed above, as the pop at the end uses it; the
    // touch branch adds its own two.
    int vars = 6;
    if (L.touch) {
        float grab = std::max(1.5f * pad_x, 30.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
        vars += 2;
    }
    const struct {
        ImGuiCol col;
        ImVec4 value;
    } colours[] = {
        {ImGuiCol_WindowBg, colour(t, 0, 0.98f * m->opacity)}, {ImGuiCol_ChildBg, colour(t, 2, 0.96f * m->opacity)},
        {ImGuiCol_Header, colour(t, 5)},          {ImGuiCol_HeaderHovered, colour(t, 3)},
        {ImGuiCol_HeaderActive, colour(t, 8)},    {ImGuiCol_Button, colour(t, 4)},
        {ImGuiCol_ButtonHovered, colour(t, 5)},   {ImGuiCol_ButtonActive, colour(t, 8)},
        {ImGuiCol_Border, colour(t, 6)},          {ImGuiCol_Text, colour(t, 11)},
        {ImGuiCol_TextDisabled, colour(t, 12)},   {ImGuiCol_Separator, colour(t, 6)},
    };
    // The pop at the end takes its count from this table, so a colour can be added without
    // changing it.
    for (const auto& c : colours) ImGui::PushStyleColor(c.col, c.value);
    // Only the two navigation bits are saved here and put back after the window. In between they
    // are off while rows are shown, and keyboard navigation is on while a text is edited.
    ImGuiConfigFlags nav = io.ConfigFlags & (ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    if (m->editing) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    else io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);

    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##vintrel-runtime-ui", nullptr, flags)) {
        // Has to come after Begin because the scale belongs to the current window. The sizes
        // measured below depend on it.
        if (L.touch) ImGui::SetWindowFontScale(font_scale);
        ImGui::TextColored(colour(t, 10), "%s", m->spec.title ? m->spec.title : "Settings");
        if (m->spec.subtitle && m->spec.subtitle[0]) {
            float sw = ImGui::CalcTextSize(m->spec.subtitle).x;
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - sw);
            ImGui::TextUnformatted(m->spec.subtitle);
        }
        ImGui::Separator();
        float space = ImGui::GetStyle().ItemSpacing.y;
        // The touch button follows the row height but is never lower than a normal frame, so its
        // text still fits.
        float button_h = L.touch ? std::max(0.82f * L.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        // Footer: the hints on their own line(s), wrapped to the window; below
        // them the toast on the left and Resume on the right, so neither
        // covers the other at any window size.
        char hints[256];
        if (L.touch)
            snprintf(hints, sizeof hints, "Tap a section or setting");
        else
            snprintf(hints, sizeof hints, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                     m->spec.accept_hint ? m->spec.accept_hint : "Select", m->spec.back_hint ? m->spec.back_hint : "Back");
        float content_w = ImGui::GetContentRegionAvail().x;
        float hints_h = ImGui::CalcTextSize(hints, nullptr, false, content_w).y;
        // Measured before the panes because they take what is left. Hints of 16, a spacing of 8
        // and a button of 30 reserve 16 + 16 + 30 + 2 = 64 pixels.
        float footer = hints_h + 2.0f * space + button_h + 2.0f;
        float body = ImGui::GetContentRegionAvail().y - footer;
        if (two_panes) {
            float list_w = L.touch ? std::clamp(0.2f * w, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChildFlags("##sections", ImVec2(list_w, body), ImGuiChildFlags_Borders);
            draw_category_list(m, L, false);
            ImGui::EndChildFlags(ImGuiChildFlags_Borders);
            ImGui::SameLine();
            ImGui::BeginChildFlags("##items", ImVec2(0, body), ImGuiChildFlags_Borders);
            if (m->category_index < m->category_count)
                ImGui::TextColored(colour(t, 10), "%s", m->categories[m->category_index]);
            ImGui::Separator();
            // The rows are drawn even while the highlight is still in the category list, as a
            // preview; none is shown as selected then.
            draw_rows(m, L);
            ImGui::EndChildFlags(ImGuiChildFlags_Borders);
        } else {
            ImGui::BeginChildFlags("##content", ImVec2(0, body), ImGuiChildFlags_Borders);
            if (!m->in_items) {
                draw_category_list(m, L, true);
            } else {
                // The rows below are still drawn in this frame; the category list takes their
                // place in the next one.
                if (ImGui::Button("< Back")) qui_settings_menu_leave_items(m);
                ImGui::SameLine();
                if (m->category_index < m->category_count)
                    ImGui::TextColored(colour(t, 10), "%s", m->categories[m->category_index]);
                ImGui::Separator();
                draw_rows(m, L);
            }
            ImGui::EndChildFlags(ImGuiChildFlags_Borders);
        }
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(hints);
        ImGui::PopTextWrapPos();
        float resume_w = ImGui::CalcTextSize("Resume").x + 2.0f * ImGui::GetStyle().ItemSpacing.x +
                         2.0f * ImGui::GetStyle().FramePadding.x;
        if (L.touch) resume_w = std::max(resume_w, 320.0f);
        // In a very narrow window the button shrinks to the content width, leaving no room for the
        // toast.
        resume_w = std::min(resume_w, content_w);
        ImVec2 row = ImGui::GetCursorScreenPos();
        // The countdown runs only while this window is drawn, so the lifetime is counted in drawn
        // frames: 90 is 1.5 seconds at 60 frames per second. A toast left over when the menu
        // closes goes on at the next opening.
        if (m->toast_frames > 0) {
            // Cut at the button rather than drawn under it.
            float room = content_w - resume_w - ImGui::GetStyle().ItemSpacing.x;
            // With no room left the clip rectangle has zero width, never a negative one.
            ImVec4 clip(row.x, row.y, row.x + std::max(room, 0.0f), row.y + button_h);
            float y = row.y + (button_h - ImGui::GetTextLineHeight()) * 0.5f;
            ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(row.x, y),
                                                ImGui::GetColorU32(colour(t, 10)), m->toast, nullptr, 0.0f, &clip);
            m->toast_frames--;
        }
        ImGui::SetCursorScreenPos(ImVec2(row.x + content_w - resume_w, row.y));
        // Closing changes the model at once, but this frame is still finished so that the window,
        // colours and style variables are all ended properly.
        if (ImGui::Button("Resume", ImVec2(resume_w, button_h))) qui_settings_menu_close(m);
    }
    // ImGui needs End after Begin even when Begin returned false, so it stands outside the
    // condition.
    ImGui::End();
    // Puts back just the two saved bits, so other configuration flags keep their present value.
    io.ConfigFlags = (io.ConfigFlags & ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad)) | nav;
    ImGui::PopStyleColor((int)(sizeof colours / sizeof colours[0]));
    ImGui::PopStyleVar(vars);
}

// Shows the HUD title and body in a small window at the top centre, sized to its text. It takes no
// input or focus, so it can stay up during play.
static void draw_hud(QuiSettingsMenu* m, const QuiTheme& t) {
    ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5 and 0 keeps the window centred as its automatic width changes, while its
    // top stays at the padding distance.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, t.metrics[QUI_MET_WINDOW_PAD]), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(m->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.metrics[QUI_MET_WINDOW_PAD], t.metrics[QUI_MET_WINDOW_PAD]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, 2));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t, 10, 0.85f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##vintrel-runtime-ui-toast", nullptr, flags)) {
        if (m->hud_title[0]) ImGui::TextColored(colour(t, 10), "%s", m->hud_title);
        // The line is drawn only when there is text on both sides of it.
        if (m->hud_title[0] && m->hud_body[0]) ImGui::Separator();
        // Drawn unformatted, so percent signs in the text are shown as they are.
        if (m->hud_body[0]) ImGui::TextUnformatted(m->hud_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

// Call once per ImGui frame, also while the menu is closed, since the HUD does not depend on the
// menu being open. Without a menu or an ImGui context it does nothing.
void qui_runtime_ui_draw(QuiSettingsMenu* m) {
    if (!m || !ImGui::GetCurrentContext()) return;
    Layout L;
    // Rebuilt in each frame from the platform id, so nothing has to be kept or freed between
    // frames.
    qui_runtime_ui_theme(m->spec.platform, &L.theme);
    // Only bit 0 selects the touch layout; the other bits are ignored here.
    L.touch = (m->spec.touch_layout & 1) != 0;
    L.row_height = L.theme.metrics[QUI_MET_ROW];
    L.spacing_scale = 1.0f;
    L.pointer_acted = false;
    ImVec2 display = ImGui::GetIO().DisplaySize;
    // With a display size of zero, as can happen with a minimized window, the menu is skipped
    // because its sizes would come out negative.
    if (m->open && display.x > 0 && display.y > 0) draw_menu(m, L);
    if (qui_settings_menu_has_hud(m)) draw_hud(m, L.theme);
}
