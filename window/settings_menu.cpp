// Runtime settings menu model: schema, categories, navigation and stepping.
#include "window/settings_menu.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// [SECTION] Menu schema and value stepping

namespace {

// Holds the state of a settings menu and changes it on input, without drawing anything. A menu is
// built from a ready item list or from a schema table filtered by capability bits, and its items
// are grouped into categories by name. Input codes move a category index and an item index;
// stepping a value reads it through the descriptor's get callback, works out the next one and
// hands it to set. The values stay with the host behind those callbacks, so the menu keeps only
// the highlight, the open and editing flags and the texts to show.
const char* const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureLabels[] = {"Nearest", "Linear"};
const char* const kFmvLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One built-in row, offered when its bit is set in the descriptor's capabilities. Limits and
// option lists are not here: the builder adds them in a switch on the same bit, so a new range or
// choice row needs a case there too.
struct SchemaRow {
    uint64_t bit;
    const char* key;
    const char* category;
    const char* label;
    const char* help;
    int32_t kind;
};

// In the order the builder walks the bits.
const SchemaRow kSchema[] = {
    {0x1, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", QUI_ITEM_CHOICE},
    {0x2, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", QUI_ITEM_RANGE},
    {0x4, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
     QUI_ITEM_CHOICE},
    {0x8, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", QUI_ITEM_TOGGLE},
    {0x10, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     QUI_ITEM_TOGGLE},
    {0x20, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", QUI_ITEM_TOGGLE},
    {0x40, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
     QUI_ITEM_CHOICE},
    {0x10000, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
     QUI_ITEM_CHOICE},
    {0x80, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
     QUI_ITEM_RANGE},
    {0x100, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     QUI_ITEM_TOGGLE},
    {0x200, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", QUI_ITEM_TOGGLE},
    {0x400, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", QUI_ITEM_TOGGLE},
    {0x800, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", QUI_ITEM_RANGE},
    {0x1000, "system.resume", "System", "Resume game", "Close settings and return to the game.", QUI_ITEM_ACTION},
    {0x2000, "system.save_state", "System", "Save state", "Save the current state.", QUI_ITEM_ACTION},
    {0x4000, "system.load_state", "System", "Load state", "Load the current state slot.", QUI_ITEM_ACTION},
    {0x8000, "system.reset", "System", "Reset game", "Reset the emulated machine.", QUI_ITEM_ACTION},
};

// Text longer than 95 characters is cut. Null or empty text clears the toast and sets its frame
// count to 0, so nothing is left to show.
void set_toast(QuiSettingsMenu* m, const char* text, int frames) {
    snprintf(m->toast, sizeof m->toast, "%s", text ? text : "");
    m->toast_frames = m->toast[0] ? frames : 0;
}

void notify_open(QuiSettingsMenu* m, int open) {
    if (m->spec.open) m->spec.open(m->spec.context, open);
}

// The item index counts rows within the current category, so the pair has to be resolved through
// find_item; the result is null when no such row exists.
const QuiSettingsMenuItem* highlighted(const QuiSettingsMenu* m) {
    return qui_settings_menu_find_item(m, (size_t)m->category_index, (size_t)m->item_index);
}

// Step through a list of n entries with wrap-around.
void step_wrap(uint64_t* index, size_t n, int direction) {
    // An empty list has no last entry to wrap to, and n - 1 would underflow the unsigned count.
    if (n == 0) {
        *index = 0;
        return;
    }
    // The index is unsigned, so 0 is tested before subtracting. With n = 4, up from 0 gives 3 and
    // down from 3 gives 0; an index already past the end goes to the last entry going up and to 0
    // going down.
    if (direction < 0) *index = *index == 0 || *index >= n ? n - 1 : *index - 1;
    else *index = *index + 1 >= n ? 0 : *index + 1;
}

// An explicit option count wins over the limits; without one, min and max are both included, so 0
// to 2 makes three choices.
int choice_count(const QuiSettingsMenuItem* item) {
    if (item->option_count) return (int)item->option_count;
    return item->max - item->min + 1;
}

// Works out the value one step away without storing it. ok turns false only for a choice with no
// options, and current is returned then.
int next_value(const QuiSettingsMenuItem* item, int current, int direction, bool* ok) {
    *ok = true;
    switch (item->kind) {
    case QUI_ITEM_TOGGLE: return current == 0 ? 1 : 0;
    case QUI_ITEM_CHOICE: {
        int n = choice_count(item);
        // Stops here because the wrap-around below divides by n.
        if (n < 1) {
            *ok = false;
            return current;
        }
        // Explicit values may have gaps, so the step is made on the position and not on the value.
        // With values {0, 2} and current 2, the position is 1 and a step right gives (1 + 1) % 2 =
        // 0, so value 0. A current value not in the list counts as position 0.
        if (item->option_values) {
            int p = 0;
            for (int i = 0; i < n; i++)
                if (item->option_values[i] == current) {
                    p = i;
                    break;
                }
            return item->option_values[direction > 0 ? (p + 1) % n : (p - 1 + n) % n];
        }
        int d = direction > 0 ? 1 : -1;
        // With min 0, n = 3 and current 2, a step right gives (3 + 2 - 0 + 1) % 3 = 0. The second
        // + n and % n bring a negative remainder back into range when current lies far below min.
        int r = ((n + current - item->min + d) % n + n) % n;
        return item->min + r;
    }
    // Ranges stop at their limits and do not wrap: 98 with step 5 and max 100 becomes 100, and a
    // further step right returns 100 again. A step of 0 or less counts as 1.
    default: {
        int step = item->step > 1 ? item->step : 1;
        long v = (long)current + (direction > 0 ? step : -step);
        if (v < item->min) v = item->min;
        if (v > item->max) v = item->max;
        return (int)v;
    }
    }
}

}  // namespace

// [SECTION] Building and freeing the menu

const char* qui_settings_menu_item_category(const QuiSettingsMenuItem* item) {
    // Grouping and lookup both go through this name, so items without a category join those whose
    // category is literally "Settings". The pointer is borrowed from the item or is a literal; do
    // not free it.
    return item && item->category && item->category[0] ? item->category : "Settings";
}

// Makes a closed menu over the caller's items. Only the descriptor record is copied, so the item
// array and the strings it points to must outlive the menu.
QuiSettingsMenu* qui_settings_menu_new(const QuiSettingsMenuDesc* spec) {
    if (!spec || !spec->items || spec->item_count == 0) return nullptr;
    // The zeroed record also leaves the owned pointers null, which lets the free function serve
    // menus made here directly as well as schema-built ones.
    QuiSettingsMenu* m = (QuiSettingsMenu*)calloc(1, sizeof(QuiSettingsMenu));
    if (!m) return nullptr;
    m->spec = *spec;
    // There can be at most one category per item, so item_count slots are enough.
    m->categories = (const char**)calloc(spec->item_count, sizeof(const char*));
    if (!m->categories) {
        free(m);
        return nullptr;
    }
    for (size_t i = 0; i < spec->item_count; i++) {
        const char* name = qui_settings_menu_item_category(&spec->items[i]);
        bool seen = false;
        // Categories keep the order in which their names first appear. Items B, A, B give the list
        // B, A.
        for (size_t c = 0; c < m->category_count && !seen; c++) seen = strcmp(m->categories[c], name) == 0;
        if (!seen) m->categories[m->category_count++] = name;
    }
    m->backdrop_alpha = 150.0f / 255.0f;
    m->opacity = 1.0f;
    return m;
}

// Counts the rows first, allocates once, fills the items in table order and appends the extra
// ones. Returns null when nothing is selected or memory runs out.
QuiSettingsMenu* qui_settings_menu_schema_build(const QuiSettingsMenuDesc* desc) {
    if (!desc) return nullptr;
    // A count without an item array is ignored, matching the condition of the copy loop below; the
    // two must agree or the array would be the wrong size.
    size_t total = desc->extra_items ? desc->extra_count : 0;
    for (const SchemaRow& row : kSchema)
        if (desc->capabilities & row.bit) total++;
    if (total == 0) return nullptr;
    QuiSettingsMenuItem* items = (QuiSettingsMenuItem*)calloc(total, sizeof(QuiSettingsMenuItem));
    // The view mode row has up to three options and its list depends on the descriptor, so it
    // cannot use a shared static table. The menu owns both arrays.
    const char** view_labels = (const char**)calloc(3, sizeof(const char*));
    int32_t* view_values = (int32_t*)calloc(3, sizeof(int32_t));
    if (!items || !view_labels || !view_values) {
        free(items);
        free(view_labels);
        free(view_values);
        return nullptr;
    }
    int max_window = desc->max_window_scale > 0 ? desc->max_window_scale : 8;
    int max_resolution = desc->max_resolution_scale > 0 ? desc->max_resolution_scale : 8;
    size_t n = 0;
    for (const SchemaRow& row : kSchema) {
        if (!(desc->capabilities & row.bit)) continue;
        // The array came zeroed, so fields not set below stay 0 or null: toggles start at min 0,
        // and actions have no limits or options.
        QuiSettingsMenuItem& it = items[n++];
        it.key = row.key;
        it.category = row.category;
        it.label = row.label;
        it.help = row.help;
        it.kind = row.kind;
        if (row.kind == QUI_ITEM_TOGGLE) {
            it.max = 1;
            it.step = 1;
        }
        switch (row.bit) {
        case 0x1:
            it.max = 2;
            it.step = 1;
            // No option values are given, so label i stands for value min + i: value 2 shows
            // "Exclusive".
            it.option_labels = kFullscreenLabels;
            it.option_count = 3;
            break;
        case 0x2:
            it.min = 1;
            it.max = max_window;
            it.step = 1;
            break;
        case 0x4: {
            size_t views = 0;
            // Native is present whatever view_modes says. With view_modes 0x4 the lists become
            // {Native, Adaptive} and {0, 2}, which is why the values are stored beside the labels.
            view_labels[views] = desc->view_label_native ? desc->view_label_native : "Native";
            view_values[views++] = 0;
            if (desc->view_modes & 0x2) {
                view_labels[views] = desc->view_label_fixed ? desc->view_label_fixed : "16:9 fixed";
                view_values[views++] = 1;
            }
            if (desc->view_modes & 0x4) {
                view_labels[views] = desc->view_label_adaptive ? desc->view_label_adaptive : "Adaptive";
                view_values[views++] = 2;
            }
            it.max = 2;
            it.step = 1;
            it.option_labels = view_labels;
            it.option_values = view_values;
            it.option_count = views;
            break;
        }
        case 0x40:
            it.max = 1;
            it.step = 1;
            it.option_labels = kTextureLabels;
            it.option_count = 2;
            break;
        case 0x10000:
            it.max = 3;
            it.step = 1;
            it.option_labels = kFmvLabels;
            it.option_count = 4;
            break;
        case 0x80:
            it.min = 1;
            it.max = max_resolution;
            it.step = 1;
            break;
        case 0x800:
            it.max = 100;
            it.step = 5;
            break;
        default: break;
        }
    }
    // Extra items come last. One that names a built-in category that is present joins it at the
    // end; a new name adds a category after the built-in ones.
    for (size_t i = 0; desc->extra_items && i < desc->extra_count; i++) items[n++] = desc->extra_items[i];
    QuiSettingsMenuDesc spec = *desc;
    spec.items = items;
    spec.item_count = n;
    QuiSettingsMenu* m = qui_settings_menu_new(&spec);
    // The constructor does not take over the items when it fails, so they are released here.
    if (!m) {
        free(items);
        free(view_labels);
        free(view_values);
        return nullptr;
    }
    m->owned_items = items;
    m->view_labels = view_labels;
    m->view_values = view_values;
    return m;
}

// A menu still open reports its closing first, while the record is still valid for the callback's
// caller. The category names are borrowed, so only their array is freed.
void qui_settings_menu_free(QuiSettingsMenu* m) {
    if (!m) return;
    if (m->open) notify_open(m, 0);
    free(m->categories);
    free(m->owned_items);
    free(m->view_labels);
    free(m->view_values);
    free(m);
}

// [SECTION] Opening, categories and item queries

void qui_settings_menu_open(QuiSettingsMenu* m) {
    if (!m) return;
    // Opening starts at the category list, even if the menu was open already, but keeps the
    // category highlighted last time.
    m->in_items = 0;
    m->item_index = 0;
    // The callback runs only on a real change, and after the flag is set, so a callback that asks
    // sees the new state.
    if (!m->open) {
        m->open = 1;
        notify_open(m, 1);
    }
}

void qui_settings_menu_close(QuiSettingsMenu* m) {
    if (!m) return;
    // An edit in progress is dropped without being committed.
    m->editing = 0;
    if (m->open) {
        m->open = 0;
        notify_open(m, 0);
    }
}

int qui_settings_menu_is_open(const QuiSettingsMenu* m) { return m ? m->open : 0; }

void qui_settings_menu_select_category(QuiSettingsMenu* m, size_t index) {
    if (!m || index >= m->category_count) return;
    m->category_index = index;
    m->item_index = 0;
    m->in_items = 1;
}

void qui_settings_menu_leave_items(QuiSettingsMenu* m) {
    if (!m) return;
    m->in_items = 0;
    m->item_index = 0;
}

// Rows are counted over matching items only, so items of a category need not be adjacent. With
// categories A, B, A, category 0 row 1 is the third item.
const QuiSettingsMenuItem* qui_settings_menu_find_item(const QuiSettingsMenu* m, size_t category, size_t row) {
    if (!m || category >= m->category_count) return nullptr;
    const char* name = m->categories[category];
    size_t seen = 0;
    for (size_t i = 0; i < m->spec.item_count; i++) {
        if (strcmp(qui_settings_menu_item_category(&m->spec.items[i]), name) != 0) continue;
        if (seen++ == row) return &m->spec.items[i];
    }
    return nullptr;
}

// Counts the items in one category, not the categories. It uses the same comparison as find_item,
// so each row below the result can be found.
size_t qui_settings_menu_category_count(const QuiSettingsMenu* m, size_t category) {
    if (!m || category >= m->category_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < m->spec.item_count; i++)
        if (strcmp(qui_settings_menu_item_category(&m->spec.items[i]), m->categories[category]) == 0) n++;
    return n;
}

// Without a callback every item counts as enabled.
int qui_settings_menu_item_enabled(const QuiSettingsMenu* m, const QuiSettingsMenuItem* item) {
    if (!m || !item) return 0;
    return m->spec.enabled ? (m->spec.enabled(m->spec.context, item) != 0) : 1;
}

// An empty text counts as not armed, so callers only need to test for null.
const char* qui_settings_menu_item_armed(const QuiSettingsMenu* m, const QuiSettingsMenuItem* item) {
    if (!m || !item || !m->spec.armed) return nullptr;
    const char* text = m->spec.armed(m->spec.context, item);
    return text && *text ? text : nullptr;
}

int qui_settings_menu_get_value(const QuiSettingsMenu* m, const QuiSettingsMenuItem* item, int* out) {
    if (!m || !item || !m->spec.get) return 0;
    return m->spec.get(m->spec.context, item, out) != 0;
}

void qui_settings_menu_item_text(const QuiSettingsMenu* m, const QuiSettingsMenuItem* item, char* buffer,
                                 size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    // The buffer is emptied again when the callback fails, so partly written text is not shown,
    // and the last byte is ended in any case.
    if (m && item && m->spec.text_get && !m->spec.text_get(m->spec.context, item, buffer, size)) buffer[0] = 0;
    buffer[size - 1] = 0;
}

// Null text is stored as an empty string. When the host refuses the text, there is no toast and no
// changed call.
int qui_settings_menu_commit_text(QuiSettingsMenu* m, const QuiSettingsMenuItem* item, const char* text) {
    if (!m || !item || !m->spec.text_set || !m->spec.text_set(m->spec.context, item, text ? text : "")) return 0;
    set_toast(m, "Saved", 90);
    if (m->spec.changed) m->spec.changed(m->spec.context);
    return 1;
}

void qui_settings_menu_toast(QuiSettingsMenu* m, const char* text) {
    if (m) set_toast(m, text, 180);
}

void qui_settings_menu_set_hud(QuiSettingsMenu* m, const char* title, const char* body) {
    if (!m) return;
    snprintf(m->hud_title, sizeof m->hud_title, "%s", title ? title : "");
    snprintf(m->hud_body, sizeof m->hud_body, "%s", body ? body : "");
}

int qui_settings_menu_has_hud(const QuiSettingsMenu* m) { return m && (m->hud_title[0] || m->hud_body[0]); }

// [SECTION] Input: adjust, accept and navigate

void qui_settings_menu_adjust(QuiSettingsMenu* m, int direction, int accept, int repeat) {
    // Acts on the highlighted row, so a caller handling a click must set the category and item
    // index first.
    const QuiSettingsMenuItem* item = m ? highlighted(m) : nullptr;
    if (!item || !qui_settings_menu_item_enabled(m, item)) return;
    if (item->kind == QUI_ITEM_ACTION) {
        // Left, right and key repeat do not run an action, and the toast appears only when the
        // callback reports success.
        if (accept && !repeat && m->spec.activate && m->spec.activate(m->spec.context, item)) set_toast(m, "Done", 90);
        return;
    }
    if (item->kind == QUI_ITEM_TEXT) {
        if (!accept || repeat) return;
        memset(m->edit_buffer, 0, sizeof m->edit_buffer);
        // Editing works on a copy; the host's text changes only through
        // qui_settings_menu_commit_text.
        qui_settings_menu_item_text(m, item, m->edit_buffer, sizeof m->edit_buffer);
        m->editing = 1;
        return;
    }
    if (!m->spec.get || !m->spec.set) return;
    int current = 0;
    if (!m->spec.get(m->spec.context, item, &current)) return;
    // A held key would otherwise flip the toggle back and forth on each repeat.
    if (item->kind == QUI_ITEM_TOGGLE && repeat) return;
    bool ok;
    int value = next_value(item, current, direction, &ok);
    // At the end of a range the clamped value equals the current one, so nothing is stored and no
    // "Saved" appears.
    if (!ok || value == current) return;
    if (!m->spec.set(m->spec.context, item, value)) return;
    set_toast(m, "Saved", 90);
    if (m->spec.changed) m->spec.changed(m->spec.context);
}

void qui_settings_menu_input(QuiSettingsMenu* m, int code, int pressed, int repeat) {
    if (!m) return;
    if (!m->open) {
        if (code == QUI_NAV_MENU && pressed && !repeat) qui_settings_menu_open(m);
        return;
    }
    // From here on only presses count, with repeats among them; each case decides what a repeat
    // may do.
    if (!pressed) return;
    switch (code) {
    case QUI_NAV_MENU:
        if (!repeat) qui_settings_menu_close(m);
        break;
    case QUI_NAV_BACK:
        if (repeat) break;
        // Back goes up one level at a time: from the rows to the categories, then out of the menu.
        if (m->in_items) qui_settings_menu_leave_items(m);
        else qui_settings_menu_close(m);
        break;
    case QUI_NAV_UP:
    case QUI_NAV_DOWN: {
        int direction = code == QUI_NAV_UP ? -1 : 1;
        if (m->in_items) step_wrap(&m->item_index, qui_settings_menu_category_count(m, (size_t)m->category_index), direction);
        else step_wrap(&m->category_index, m->category_count, direction);
        break;
    }
    case QUI_NAV_ACCEPT:
        if (!m->in_items) {
            if (!repeat) qui_settings_menu_select_category(m, (size_t)m->category_index);
        } else {
            // Accept steps forward as Right does, and also allows actions and text editing. The
            // repeat flag is passed on, so holding it keeps stepping a range or choice.
            qui_settings_menu_adjust(m, 1, 1, repeat);
        }
        break;
    case QUI_NAV_LEFT:
    case QUI_NAV_RIGHT:
        // Accept is 0 here, so Left and Right change values but leave action and text rows alone.
        if (m->in_items) qui_settings_menu_adjust(m, code == QUI_NAV_LEFT ? -1 : 1, 0, repeat);
        break;
    default: break;
    }
}
