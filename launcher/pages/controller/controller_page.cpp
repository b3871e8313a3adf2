// The controller page (page 2) for the current seat: a column of bordered
// boxes for the input source with the stored-controller buttons and the
// deadzone, the controller pak, the mouse, motion, the 3D camera keys, the
// binding tables, the Zapper and the host's shortcuts.
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/ini_set.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "ui/imgui_compat.h"
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A rename modal of the stored-controller buttons; kept for the launcher's life.
struct RenameModal {
    const char* title;
    const char* prompt;
    const char* field;
    // Set by rename_open and cleared when the modal closes. rename_modal reads it in the same
    // frame and turns it into an ImGui popup, so the button's click handler needs no OpenPopup
    // call of its own.
    bool open;
    // The edit buffer: at most 63 bytes of name plus the terminator.
    char name[64];
};
// The n64 and psx modals share a title and therefore a popup id. They do not clash, because
// profile_buttons draws just the modal of the profile in use.
RenameModal g_snes_rename = {"Rename Controller", "Display name for this controller:", "##snes_rename_pad", false, ""};
RenameModal g_n64_rename = {"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", false, ""};
RenameModal g_psx_rename = {"Rename Gamepad", "Display name for this gamepad:", "##rename_pad", false, ""};
// When the n64 "Input Profile Saved!" notice goes (UI clock).
uint64_t g_n64_saved_until = 0;

// Without a profile this is false for every id, so callers need no null check first.
bool profile_is(const QuiModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }

// Adds up what ImGui will use for the button: the visible text (a "##" suffix is left out) plus
// the padding on both sides. A 100 pixel text with a padding of 4 gives 108. right_button needs
// this width before the button is drawn.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A button on the same line at the right edge of the box.
bool right_button(const char* label, float width) {
    // The offset counts from the window's left edge, so subtracting the width lets the button end
    // at the content's right edge. With a content edge at 600 and a width of 130 the button starts
    // at 470.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    qui_probe(label);
    return clicked;
}

bool button(const char* label) {
    const bool clicked = ImGui::Button(label);
    qui_probe(label);
    return clicked;
}

void tooltip(const char* text) {
    // Asks about the item drawn last, so call it directly after the item it explains. The text
    // goes in through "%s", which keeps a percent sign in a translation from being read as a
    // format.
    if (ImGui::IsItemHoveredDelayed()) ImGui::SetTooltip("%s", qui_text(text));
}

void rename_open(RenameModal* r, const char* current) {
    r->open = true;
    // Filling the buffer on each opening replaces what a cancelled edit left behind. A name that
    // does not fit is cut at 63 bytes.
    snprintf(r->name, sizeof r->name, "%s", current);
}

// The modal while open; the confirmed name goes to rename (seat is 0-based).
void rename_modal(QuiModel* m, RenameModal* r, int seat, void (*rename)(QuiModel*, int, const char*)) {
    const char* title = qui_text(r->title);
    // This runs every frame while the page shows, so the popup is opened only if it is not open
    // yet; opening it again each frame would restart it.
    if (r->open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    // EndPopup belongs to a successful begin, hence the plain return here.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(qui_text(r->prompt));
    ImGui::SetNextItemWidth(320);
    // Focus goes to the field in the first frame only. Asking for it every frame would keep the
    // user from moving on to the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    // With this flag the call returns true on Enter and not on every keystroke; the typed text
    // still reaches r->name.
    bool ok = ImGui::InputText(r->field, r->name, sizeof r->name, ImGuiInputTextFlags_EnterReturnsTrue);
    qui_probe(r->field);
    bool done = false;
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) done = true;
    qui_probe("rename_cancel");
    ImGui::SameLine();
    ImGui::BeginDisabled(r->name[0] == 0);
    // The |= draws the button even when Enter has already set ok. A short-circuiting || would drop
    // the button for that frame.
    ok |= ImGui::Button(qui_text("OK"), ImVec2(120, 0));
    qui_probe("rename_ok");
    ImGui::EndDisabled();
    // The disabled OK button does not stop Enter in the field, so the empty name is checked again
    // here; the modal then simply stays open.
    if (ok && r->name[0]) {
        // The rename functions count players from 1: seat 0 is passed as 1.
        rename(m, seat + 1, r->name);
        done = true;
    }
    if (done) {
        // The flag has to go together with the popup. If it stayed set, the next frame would find
        // the popup closed and open it again.
        r->open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The stored-controller buttons of snes, n64 and psx on the source line.
void profile_buttons(QuiModel* m, int s) {
    // Source 2 is a gamepad. The buttons need one with a GUID; otherwise they stay in place but
    // greyed out, so the line keeps its layout.
    const bool usable = m->block.input_source[s] == 2 && m->block.pad_guid[s][0];
    const char* name = m->block.pad_name[s];
    ImGui::BeginDisabled(!usable);
    if (profile_is(m, "snes")) {
        ImGui::SameLine();
        if (button(qui_text("Save Profile"))) qui_snes_pad_profile_save(m, s + 1);
        tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (button(qui_text("Rename"))) rename_open(&g_snes_rename, name);
        if (right_button(qui_text("Delete Profile"), 130)) qui_snes_pad_forget(m, s + 1);
        tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
    } else if (profile_is(m, "n64")) {
        ImGui::SameLine();
        if (button(qui_text("Save Profile"))) {
            qui_n64_pad_profile_save(m, s + 1);
            // The notice lasts 2.5 seconds: saved at clock 10000, it is drawn by source_box while
            // the clock is below 12500. Saving again restarts the time.
            g_n64_saved_until = qui_ui_clock_ms() + 2500;
        }
        ImGui::SameLine();
        if (button(qui_text("Rename Gamepad"))) rename_open(&g_n64_rename, name);
        const char* del = qui_text("Delete Gamepad");
        if (right_button(del, button_width(del))) qui_n64_pad_forget(m, s + 1);
        tooltip("Forget this controller's saved mapping, name and deadzone.");
    } else if (profile_is(m, "psx")) {
        ImGui::SameLine();
        if (button(qui_text("Rename Gamepad"))) rename_open(&g_psx_rename, name);
        const char* del = qui_text("Delete Gamepad");
        if (right_button(del, button_width(del))) qui_psx_pad_forget(m, s + 1);
    }
    ImGui::EndDisabled();
    // The modals come after EndDisabled, so greyed-out buttons do not also grey out a modal that
    // is already open. They are called every frame, not just on a click, because an open popup has
    // to be submitted each frame.
    if (profile_is(m, "snes")) rename_modal(m, &g_snes_rename, s, qui_snes_pad_rename);
    if (profile_is(m, "n64")) rename_modal(m, &g_n64_rename, s, qui_n64_pad_rename);
    if (profile_is(m, "psx")) rename_modal(m, &g_psx_rename, s, qui_psx_pad_rename);
}

void source_box(QuiModel* m, const QuiTheme* t, int s) {
    QuiSettingsBlock& b = m->block;
    // A psx seat can have a gamepad's GUID but no name yet. The names are loaded before the source
    // label is drawn and before Rename copies the name. The test repeats each frame for as long as
    // the name is empty.
    if (profile_is(m, "psx") && b.input_source[s] == 2 && b.pad_guid[s][0] && !b.pad_name[s][0])
        qui_psx_pad_names_load(m);
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s %d", qui_text("CONTROLLER - PLAYER"), s + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Input source"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    // The list is built only while the combo is open, and EndCombo may be called only in that
    // case.
    if (qui_begin_combo_text("##csrc", qui_player_source_label(m, s))) {
        qui_input_source_combo(m, s);
        ImGui::EndCombo();
    }
    qui_probe("##csrc");
    profile_buttons(m, s);
    if (profile_is(m, "n64") && qui_ui_clock_ms() < g_n64_saved_until)
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("Input Profile Saved!"));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Deadzone"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    // The slider edits a copy, so the stored value changes through qui_player_deadzone_set alone,
    // and only in frames where the slider moved.
    int dz = b.deadzone[s];
    // The range follows the stored value: 30 is shown on 0 to 50, 70 on 0 to 100. AlwaysClamp also
    // holds numbers typed into the slider to that range.
    if (ImGui::SliderInt("##dz", &dz, 0, qui_deadzone_slider_max(b.deadzone[s]), "%d%%",
                         ImGuiSliderFlags_AlwaysClamp))
        qui_player_deadzone_set(m, s, dz);
    qui_probe("##dz");
}

void pak_box(QuiModel* m, int s) {
    qui_section_header("CONTROLLER PAK");
    qui_pak_kind_combo(m, s, ImGui::GetContentRegionAvail().x);
    // The table of pak kinds is indexed by whether a tpak is inserted for this seat: entry 1 if
    // so, else entry 0.
    const QuiPakKind& kind = qui_pak_kinds[qui_tpak_inserted(m, s) ? 1 : 0];
    // A kind may have no draw function; then the combo is all the box shows.
    if (!kind.draw) return;
    ImGui::Dummy(ImVec2(0, 8));
    kind.draw(m, s);
}

const char* mouse_bind_label(const QuiModel* m, int value) {
    // Negative means unbound. An index past the profile's buttons also reads as None, which keeps
    // the array access in range: with 8 buttons, 7 is the last named one and 8 gives None.
    if (value < 0 || !m->profile || value >= m->profile->button_count) return qui_text("None");
    return qui_text(m->profile->buttons[value].name);
}

void mouse_box(QuiModel* m, const QuiTheme* t) {
    QuiSettingsBlock& b = m->block;
    qui_section_header("MOUSE");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float sens = b.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        qui_mouse_sensitivity_set(m, sens);
    qui_probe("##msens");
    // The checkboxes flip these copies, which are then dropped. The toggle functions change the
    // settings, and the next frame reads the result back from the block.
    bool invert_x = b.mouse_invert_x != 0, invert_y = b.mouse_invert_y != 0;
    if (ImGui::Checkbox(qui_text("Invert X"), &invert_x)) qui_mouse_invert_x_toggle(m);
    qui_probe("Invert X");
    ImGui::SameLine();
    if (ImGui::Checkbox(qui_text("Invert Y"), &invert_y)) qui_mouse_invert_y_toggle(m);
    qui_probe("Invert Y");
    static const char* const kClicks[3] = {"Left click", "Right click", "Middle click"};
    // Without a profile the lists below offer None and nothing else.
    const int buttons = m->profile ? m->profile->button_count : 0;
    for (int i = 0; i < 3; i++) {
        // The three combos share the label "##mbtn"; the pushed index gives each its own id.
        ImGui::PushID(i);
        qui_row_label(kClicks[i], t, 110);
        ImGui::SetNextItemWidth(200);
        const int current = b.mouse_button_bind[i];
        if (qui_combo_begin("##mbtn", mouse_bind_label(m, current))) {
            // Starting at -1 puts None ahead of the profile's buttons, so 3 buttons give 4
            // entries. The value passed to the setter is the button index itself, with -1 for
            // unbound.
            for (int v = -1; v < buttons; v++) {
                // Ids come from the value and not from the name alone, so two buttons whose
                // translated names match remain separate entries.
                ImGui::PushID(v);
                if (ImGui::Selectable(mouse_bind_label(m, v), v == current)) qui_mouse_button_bind_set(m, i, v);
                ImGui::PopID();
                char probe[24];
                snprintf(probe, sizeof probe, "mouse_bind_%d", v);
                qui_probe(probe);
                if (v == current) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
        qui_probe(kClicks[i]);
    }
}

void zapper_box(QuiModel* m, const QuiTheme* t) {
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "%s", qui_text("ZAPPER (LIGHT GUN)"));
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                       qui_text("The mouse is the Zapper: move to aim, left-click to fire."));
    // As with the mouse box, these are copies for the checkboxes, and the toggles do the change.
    // Here the flags sit in the model itself and not in the settings block.
    bool mouse = m->zapper_mouse, crosshair = m->zapper_crosshair;
    if (ImGui::Checkbox(qui_text("Mouse acts as the Zapper"), &mouse)) qui_zapper_mouse_toggle(m);
    qui_probe("Mouse acts as the Zapper");
    if (ImGui::Checkbox(qui_text("Show crosshair (hides the OS cursor)"), &crosshair)) qui_zapper_crosshair_toggle(m);
    qui_probe("Show crosshair (hides the OS cursor)");
}

// A bordered box that grows to its content.
template <class Body>
void box(const char* id, Body body) {
    // Begin and end take the same id and must stay paired. The body runs before box returns, so
    // the page's lambdas can capture its locals by reference.
    ImGui::BeginChildGrow(id);
    body();
    ImGui::EndChildGrow(id);
    qui_probe(id);
}

}  // namespace

// The short range gives finer control over common values, while a larger stored value stays
// visible and reachable: 50 gives 50, 51 gives 100.
int qui_deadzone_slider_max(int stored) { return stored <= 50 ? 50 : 100; }

void qui_controller_page(QuiModel* m, const QuiTheme* theme) {
    if (!m) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    // The seat indexes the per-player arrays in every box below, so it is forced into range first:
    // -1 becomes 0, and QUI_MAX_PLAYERS becomes the last seat.
    const int s = m->config_player < 0 ? 0 : m->config_player >= QUI_MAX_PLAYERS ? QUI_MAX_PLAYERS - 1 : m->config_player;
    box("cfg_src", [&] { source_box(m, t, s); });
    if (s < qui_port_count(m)) box("cfg_pak", [&] { pak_box(m, s); });
    // The mouse box appears while this seat's source is the keyboard (1), on profiles that support
    // keyboard and mouse.
    if (m->desc.keyboard_mouse && m->block.input_source[s] == 1) box("cfg_mouse", [&] { mouse_box(m, t); });
    // Motion and the camera keys belong to the first player, so other seats do not get these two
    // boxes.
    if (s == 0 && m->desc.gyro) box("cfg_motion", [&] { qui_controller_motion_box(m, t); });
    if (s == 0 && qui_camera_feature_enabled(m)) box("cfg_camera", [&] { qui_controller_camera_box(m, t); });
    // This return also skips the Zapper and shortcut boxes below. A new box that does not depend
    // on the binding table has to go above it.
    if (m->desc.no_binding_table) return;
    // A binding file the last capture could not write: the page says why.
    if (const char* refusal = qui_ini_refusal()) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s", refusal);
    box("cfg_binds", [&] { qui_binding_tables(m, t, s); });
    if (m->desc.zapper_choices) box("cfg_zapper", [&] { zapper_box(m, t); });
    if (m->desc.shortcut_rows && m->desc.shortcut_count > 0)
        box("cfg_assist_binds", [&] { qui_controller_shortcut_table(m, t); });
}
