// The controller page's binding tables for one seat: the psx gamepad and
// keyboard grids, the generic table of every other profile with Auto Map,
// and the capture status lines.
#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/controller/binding_rules.h"
#include "launcher/pages/controller/capture_button.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/window_shell.h"
#include "ui/imgui_compat.h"

namespace {

// Draws one seat's bindings and turns clicks into captures, clears, resets and saves.
// qui_binding_tables picks the psx pad grid, the psx key grid or the generic table; the cells take
// their texts from the model and show a capture by comparing themselves with m->capture. Captures
// are only started here, and later frames draw whatever state they have reached. The Auto Map run
// and the notice times are shared by all seats, so there is one run at a time.
QuiAutoMap g_auto_map;  // for the launcher's lifetime
// Times on the UI clock at which the saved notices vanish, 0 before the first save. There is one
// per grid rather than per seat, so a notice stays visible when another seat is shown.
uint64_t g_pad_saved_until, g_keys_saved_until;

constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

bool is_psx(const QuiModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
// psx keeps its own grids and label texts even when shortcut rows are supplied.
bool host_rows(const QuiModel* m) { return m->desc.shortcut_rows && !is_psx(m); }

const char* button_name(const QuiModel* m, int i) {
    // Callers may ask past the profile's buttons, as psx_key_slot does when it fills its whole
    // name array; those get "?".
    if (m->profile && i >= 0 && i < m->profile->button_count) return m->profile->buttons[i].name;
    return "?";
}

// A player-button capture of button i (slot -1: any slot).
bool captured(const QuiModel* m, int i, int slot = -1) {
    const QuiCapture& c = m->capture;
    // Shortcut rows use the same capture state, so without this test a row's capture could light
    // up the player button with the same number.
    if (!c.active || c.shortcut_row || c.target != i) return false;
    return slot < 0 || c.slot == slot;
}
bool button_capture_running(const QuiModel* m) { return m->capture.active && !m->capture.shortcut_row; }

// Measures the names in the current font, so the label column follows font and scale; a count of 0
// gives 0 and the caller's minimum width applies.
float widest_name(const QuiModel* m, int count) {
    float w = 0;
    for (int i = 0; i < count; i++) w = std::max(w, ImGui::CalcTextSize(qui_text(button_name(m, i))).x);
    return w;
}

void title(const QuiTheme* t, const char* text, int seat) {
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s %d", qui_text(text), seat + 1);
}

// Muted name, then the cell's controls at the label column's end.
void cell_label(const QuiModel* m, const QuiTheme* t, int i, float label_width) {
    // Taken before the name is drawn, so the controls line up at the same offset in each cell
    // whatever the name's length.
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(button_name(m, i)));
    ImGui::SameLine();
    ImGui::SetCursorPosX(start + label_width);
}

void probe_cell(const char* kind, int i) {
    char probe[32];
    std::snprintf(probe, sizeof probe, "%s %d", kind, i);
    qui_probe(probe);
}

// A pad capture waits for release while the seat's pad is still held.
void wait_if_held(QuiModel* m, int seat) {
    // Has to follow the call that begins the capture, since it does nothing while no capture is
    // active.
    if (m->capture.active && !qui_pad_is_idle(m->labels.instance_id[seat])) m->capture.wait_release = true;
}

bool right_button(const char* text, float width) {
    const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width;
    ImGui::SameLine();
    // On a narrow row the right-aligned position would fall on the previous button; the larger
    // value places this one after it instead.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
    return ImGui::Button(qui_text(text), ImVec2(width, 0));
}

void saved_notice(const QuiTheme* t, uint64_t until) {
    if (qui_ui_clock_ms() < until)
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("Input Profile Saved!"));
}

void table_columns(int columns, float width) {
    // The columns need no names because these tables draw no header row.
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, width);
}

// Below a psx grid: Map All (a pad run waits for release), Reset, and
// Save Profile with its notice.
void psx_actions(QuiModel* m, const QuiTheme* t, int s, bool pad, void (*save)(QuiModel*, int), uint64_t* saved_until) {
    // The grids differ only in `pad`, the save function and the notice time they pass in.
    if (ImGui::Button(qui_text("Map All Bindings"))) {
        qui_capture_map_all_begin(m);
        if (pad) wait_if_held(m, s);
    }
    ImGui::SameLine();
    // Reset and save take a player number counted from 1, while labels and block are indexed by
    // seat from 0, hence s + 1.
    if (ImGui::Button(qui_text("Reset to Defaults"))) qui_binds_reset_player(m, s + 1);
    if (right_button("Save Profile", 120)) {
        save(m, s + 1);
        *saved_until = qui_ui_clock_ms() + 2500;
    }
    saved_notice(t, *saved_until);
}

// Walks the grid by position k but uses the button index i for name, label, id and capture.
// Position 1, for example, holds button 6, so the two must not be mixed.
void psx_pad_table(QuiModel* m, const QuiTheme* t, int s) {
    title(t, "GAMEPAD BINDINGS - PLAYER", s);
    const float label = qui_binding_label_width(widest_name(m, 24), 90);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // With the minimum label of 90 a column is 90 + 140 + 16 = 246 px, where 140 is the
        // capture button's width below.
        table_columns(3, label + 140 + 16);
        for (int k = 0; k < 24; k++) {
            const int i = qui_psx_bind_order[k];
            ImGui::TableNextColumn();
            // Each cell names its button "pad", so the pushed index is what keeps the ImGui ids
            // apart.
            ImGui::PushID(i);
            cell_label(m, t, i, label);
            // Sampled before the button is drawn, so a click changes the cell's text and colour
            // from the next frame on.
            const bool waiting = captured(m, i);
            const char* text = waiting ? (m->capture.wait_release ? "[ release button... ]" : "[ press a button... ]")
                               : m->labels.pad[s][i][0] ? m->labels.pad[s][i]
                                                        : "(unbound)";
            if (qui_capture_button(t, "pad", text, waiting, 140)) {
                // A click on a single cell drops Map All, so the capture it starts stands alone.
                m->capture.map_all = false;
                qui_capture_pad_begin(m, i);
                wait_if_held(m, s);
            }
            probe_cell("bind pad", i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    psx_actions(m, t, s, true, qui_psx_pad_profile_save, &g_pad_saved_until);
    // Shortcut captures are left out, as the status line below names a player button.
    if (!button_capture_running(m)) return;
    const QuiCapture& c = m->capture;
    const char* suffix = c.map_all ? kMapAllSuffix : "";
    const ImVec4 warn = qui_theme_vec4(t, QUI_COL_WARNING);
    if (c.wait_release)
        ImGui::TextColored(warn, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
    else
        ImGui::TextColored(warn, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                           c.target >= 0 && c.target <= 23 ? button_name(m, c.target) : "?", suffix);
}

// Draws slot 0 (primary) or 1 (alternate) of button i. A left click starts a capture and a right
// click clears the key; the text turns to the warning colour when the key has another holder, and
// an empty alternate shows a muted "-".
void psx_key_slot(QuiModel* m, const QuiTheme* t, int s, int i, int slot) {
    const char* key = slot ? m->labels.alt_key[s][i] : m->labels.key[s][i];
    const char* names[QUI_MAX_BUTTONS];
    // qui_key_also_bound reads a name for each of the 24 buttons it checks, so the array is filled
    // whatever the profile's own count is.
    for (int b = 0; b < QUI_MAX_BUTTONS; b++) names[b] = qui_text(button_name(m, b));
    char others[160];
    const bool twice = qui_key_also_bound(m->labels.key[s], m->labels.alt_key[s], names, 24, i, slot, others,
                                          sizeof others);
    const bool waiting = captured(m, i, slot);
    const bool empty = qui_bind_label_empty(key);
    const char* text = waiting ? "[ press... ]" : !empty ? key : slot ? "-" : "(unbound)";
    // Kept in a variable so that push and pop agree. A waiting slot is left out because the
    // capture button sets its own text colour then.
    const bool colors = !waiting && (twice || (empty && slot));
    if (colors)
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, twice ? QUI_COL_WARNING : QUI_COL_MUTED));
    const bool clicked = qui_capture_button(t, slot ? "alt" : "key", text, waiting, 112);
    if (colors) ImGui::PopStyleColor();
    if (clicked) {
        m->capture.map_all = false;
        qui_capture_key_slot_begin(m, i, slot);
    }
    // Tests the last item drawn, so no other widget may come between the capture button and this
    // line.
    if (ImGui::IsItemHovered()) {
        const char* which = slot ? "Alternate" : "Primary";
        if (twice)
            ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                              which, key, others);
        else
            ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which, key);
        // Code 0 clears the slot. Nothing is cleared while a capture runs, because mouse buttons
        // can be bound and the click may be meant for that capture.
        if (ImGui::IsMouseReleased(1) && !qui_capture_running(m) && !empty) qui_key_bind_set(m, s + 1, i, slot, 0);
    }
    probe_cell(slot ? "bind alt" : "bind key", i);
}

void psx_key_table(QuiModel* m, const QuiTheme* t, int s) {
    title(t, "KEYBOARD BINDINGS - PLAYER", s);
    ImGui::SameLine();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                       qui_text("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    const float label = qui_binding_label_width(widest_name(m, 24), 90);
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Two 112-px buttons make 224, then the 6-px gap and 16 spare; with a 90-px label the
        // column is 336 px.
        table_columns(3, label + 224 + 6 + 16);
        for (int k = 0; k < 24; k++) {
            const int i = qui_psx_bind_order[k];
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            cell_label(m, t, i, label);
            psx_key_slot(m, t, s, i, 0);
            ImGui::SameLine(0, 6);
            // The slots of a cell share the pushed id and are told apart by "key" and "alt".
            psx_key_slot(m, t, s, i, 1);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Passing false leaves out the wait for release, which concerns only pads.
    psx_actions(m, t, s, false, qui_psx_keybinds_save, &g_keys_saved_until);
    if (!button_capture_running(m)) return;
    const QuiCapture& c = m->capture;
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                       c.slot ? "an alternate key / mouse button" : "a key",
                       c.target >= 0 && c.target <= 23 ? button_name(m, c.target) : "?",
                       c.map_all ? kMapAllSuffix : "");
}

// Mode and layout of the generic table for one seat, rebuilt on each draw and handed to the
// helpers. A null order means that position and button index are the same.
struct Generic {
    int seat, count, slots, columns;
    bool rows, gamepad;
    const int32_t* order;
    int button(int position) const { return order ? order[position] : position; }
};

void generic_cell(QuiModel* m, const QuiTheme* t, const Generic& g, int i) {
    const int s = g.seat;
    char text[96];
    // Two slots occur only without host rows and with a profile whose binding_slots is 2. Pad mode
    // is then off as well, so this branch reads key labels alone.
    if (g.slots >= 2) {
        for (int slot = 0; slot < 2; slot++) {
            if (slot) ImGui::SameLine(0, 6);
            const char* key = slot ? m->labels.alt_key[s][i] : m->labels.key[s][i];
            const bool waiting = captured(m, i, slot);
            if (qui_capture_button(t, slot ? "alt" : "key", waiting ? "[ press a key... ]" : key[0] ? key : "(unbound)",
                                   waiting, 118))
                qui_capture_key_slot_begin(m, i, slot);
            probe_cell(slot ? "bind alt" : "bind key", i);
        }
        return;
    }
    const bool waiting = captured(m, i);
    if (g.gamepad) {
        // With host rows the text is built from the codes in m->block; otherwise the ready-made
        // label is shown.
        if (g.rows)
            qui_pad_binding_text(m->block.pad_codes[s][i], text, sizeof text);
        else
            std::snprintf(text, sizeof text, "%s", m->labels.pad[s][i][0] ? m->labels.pad[s][i] : "(unbound)");
        if (qui_capture_button(t, "pad", waiting ? "[ press a button... ]" : text, waiting, 160))
            qui_capture_pad_begin(m, i);
        probe_cell("bind pad", i);
        return;
    }
    if (g.rows) {
        const int code = m->block.key_codes[s][i];
        // Codes below 1 mean no key. SDL returns an empty name for a scancode it has no name for,
        // and that also shows as "(unbound)".
        const char* name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
        std::snprintf(text, sizeof text, "%s", name && name[0] ? name : "(unbound)");
    } else {
        std::snprintf(text, sizeof text, "%s", m->labels.key[s][i][0] ? m->labels.key[s][i] : "(unbound)");
    }
    if (qui_capture_button(t, "key", waiting ? "[ press a key... ]" : text, waiting, 160)) qui_capture_key_begin(m, i);
    probe_cell("bind key", i);
}

// Starts the run's next capture when it is due; true while the run waits
// for the pad to be released.
bool auto_map_step(QuiModel* m, const Generic& g) {
    // Keyboard mode counts as idle, so a held pad cannot stall a run that binds keys.
    const bool idle = !g.gamepad || qui_pad_is_idle(m->labels.instance_id[g.seat]);
    int position = 0;
    // Only player-button captures count as busy here. Esc is read without key repeat and ends the
    // run even while a capture is active.
    const QuiAutoMapTurn turn = qui_auto_map_turn(&g_auto_map, g.seat, g.count, ImGui::IsNamedKeyPressed(ImGuiKey_Escape, false),
                                                  button_capture_running(m), g.gamepad, idle, &position);
    if (turn == QuiAutoMapTurn::Capture) {
        const int i = g.button(position);
        if (g.gamepad)
            qui_capture_pad_begin(m, i);
        else if (g.slots >= 2)
            qui_capture_key_slot_begin(m, i, 0);
        else
            qui_capture_key_begin(m, i);
    }
    return turn == QuiAutoMapTurn::Release;
}

void generic_table(QuiModel* m, const QuiTheme* t, int s) {
    const QuiConsoleProfile* p = m->profile;
    Generic g{};
    g.seat = s;
    g.rows = host_rows(m);
    g.slots = qui_binding_slots(p, g.rows);
    // A count above QUI_MAX_BUTTONS is cut to it; a count of 0 skips the table but still draws the
    // buttons under it.
    g.count = std::min(qui_player_button_count(m, s), (int)QUI_MAX_BUTTONS);
    const bool pads = qui_profile_binds_pads(p) || g.rows;
    // Input source 2 selects pad cells only where pads can be bound; otherwise the seat keeps its
    // keyboard cells.
    g.gamepad = m->block.input_source[s] == 2 && pads;
    const bool release = auto_map_step(m, g);
    title(t, pads ? "INPUT BINDINGS - PLAYER" : "KEYBOARD BINDINGS - PLAYER", s);
    const float label = qui_binding_label_width(widest_name(m, g.count), 70);
    const float column = qui_binding_column_width(g.slots, label);
    g.columns = qui_binding_columns(p, g.count, ImGui::GetContentRegionAvail().x, column, &g.order);
    if (g.count > 0 && ImGui::BeginTable("binds", g.columns, ImGuiTableFlags_SizingFixedFit)) {
        table_columns(g.columns, column);
        for (int k = 0; k < g.count; k++) {
            const int i = g.button(k);
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            cell_label(m, t, i, label);
            generic_cell(m, t, g, i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Sampled before the button, so after a cancel it is still true this frame while step is -1.
    // The step > 0 test further down then keeps the prompt from using a position of -2.
    const bool running = g_auto_map.step >= 0 && g_auto_map.seat == s;
    if (ImGui::Button(qui_text(running ? "Cancel Auto Map" : "Auto Map All"))) {
        if (running) {
            g_auto_map.step = -1;
            // Resetting step stops only later captures; the one already waiting has to be ended as
            // well.
            qui_capture_end(m);
        } else {
            // This frame's step has already been taken, so the first capture starts on the next
            // draw of this seat.
            g_auto_map = QuiAutoMap{0, s};
        }
    }
    qui_probe("auto map");
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Reset to Defaults"))) {
        // Host rows go back to the snapshot, whose call takes the seat from 0, unlike the player
        // number passed in the other branch.
        if (g.rows)
            qui_player_binds_from_snapshot(m, s);
        else
            qui_binds_reset_player(m, s + 1);
    }
    qui_probe("bind reset");
    if (running && release) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s",
                           qui_text("Auto Map - release the controller to continue"));
    } else if (running && g_auto_map.step > 0) {
        // step was raised when the capture began, so the first of 12 buttons reads 1/12.
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "Auto Map %d/%d - press %s%s", g_auto_map.step, g.count,
                           qui_text(button_name(m, g.button(g_auto_map.step - 1))), g.gamepad ? " on the controller" : "");
    } else if (qui_capture_running(m)) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s",
                           qui_text("Listening... (Esc cancels, Backspace unbinds)"));
    }
}

}  // namespace

// -1 when idle, otherwise the number of captures the run has started, whichever seat it belongs
// to.
int qui_auto_map_index() { return g_auto_map.step; }

// Leaves an active capture waiting, unlike the Cancel button, which ends that too.
void qui_auto_map_cancel() { g_auto_map.step = -1; }

// A null profile counts as not psx and gets the generic table. The psx pad grid needs both input
// source 2 and a stored pad id; a seat with source 2 but no pad shows the key grid.
void qui_binding_tables(QuiModel* m, const QuiTheme* theme, int seat) {
    if (!m || seat < 0 || seat >= QUI_MAX_PLAYERS) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    if (!is_psx(m))
        generic_table(m, t, seat);
    else if (m->block.input_source[seat] == 2 && m->block.pad_guid[seat][0])
        psx_pad_table(m, t, seat);
    else
        psx_key_table(m, t, seat);
}
