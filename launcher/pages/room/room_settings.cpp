// The Lobby Settings dialog's sections: ROOM (where the room can be
// reached) and MATCH SETTINGS (connection type, input delay and
// prediction, multitap analog), edited by the host and shown greyed to
// guests; and the read-only text field they use.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/room/room_rules.h"
#include "launcher/pages/room/role_text.h"
#include "launcher/pages/theme_colors.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Pixel sizes: the port field's width, the gap between fields, the frames field's width and the
// wrap position of help tooltips.
constexpr float kPortW = 96, kFieldGap = 8, kNumberW = 140, kHelpWrap = 360;

const char* const kPublicHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
const char* const kDelayTip =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// The literal is broken wherever a digit follows a \x escape. A hex escape takes in every hex
// digit after it, so joining the pieces would change the character or fail to compile.
const char* const kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93" "80 \xE2\x86\x92 4, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced TURN "
    "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers "
    "one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low "
    "stalls when packets arrive late. Too high adds input lag for everyone.";
const char* const kPredictionTip =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
const char* const kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
const char* const kMultitapTip =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = faithful "
    "digital taps. Peers apply the host setting at launch.";

// The tooltip of the last item after the hover delay, wrapped at 360 px.
void delayed_tip(const char* text, bool wrap) {
    // Asks about the last submitted item, so the call has to come before another widget is drawn.
    if (!ImGui::IsItemHoveredDelayed()) return;
    ImGui::BeginTooltip();
    if (wrap) ImGui::PushTextWrapPos(kHelpWrap);
    // Drawn unformatted, so a percent sign in a tip is plain text.
    ImGui::TextUnformatted(qui_text(text));
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void help_button(const char* id, const char* text) {
    const float side = ImGui::GetFrameHeight();
    // The click result is ignored: the help appears on hover. The side equals the frame height,
    // which lan_address subtracts to leave room for the button.
    ImGui::Button(id, ImVec2(side, side));
    qui_probe(id);
    delayed_tip(text, true);
}

bool text_empty(const char* s) { return !s || !s[0]; }

// Takes the first non-empty address from the provider, then the model, then a generic label, so
// the field is not left blank when the provider has no callback or returns null.
void online_address(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p) {
    const char* url = p->lobby_url ? p->lobby_url(p->user) : nullptr;
    if (text_empty(url)) url = m->net.lobby_url;
    if (text_empty(url)) url = qui_text("lobby server");
    qui_text_role(t, QUI_COL_MUTED, qui_text("Lobby Server"));
    char text[256];
    snprintf(text, sizeof text, "%s", url);
    qui_readonly_field("##lobby_server", text, ImVec2(ImGui::GetContentRegionAvail().x, 0), t);
}

// Draws the LAN address, the port and the public address. The public address is cached in the
// model, so the provider is not asked again on every frame once it has given a final answer.
void lan_address(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p) {
    QuiNetplayUi& n = m->net;
    // Address and port split at the last ':', each cut to its field.
    char whole[sizeof n.lan_room_address + 1], address[64], port[16];
    // The model's field may be filled to its last byte without a terminator; the copy is one byte
    // longer so that strrchr and strlen stop inside it.
    memcpy(whole, n.lan_room_address, sizeof n.lan_room_address);
    whole[sizeof n.lan_room_address] = 0;
    // Searching from the end keeps earlier colons in the address. "host:7000" splits into "host"
    // and "7000"; without a colon the whole text is the address and the port shows 7777.
    const char* colon = strrchr(whole, ':');
    const int length = colon ? (int)(colon - whole) : (int)strlen(whole);
    snprintf(address, sizeof address, "%.*s", length, whole);
    snprintf(port, sizeof port, "%.*s", (int)sizeof port - 1, colon ? colon + 1 : "7777");
    if (!n.public_address_fetched) {
        n.public_address[0] = 0;
        const int got = p->public_address ? p->public_address(p->user, n.public_address, sizeof n.public_address) : 0;
        // 2: the provider is still looking it up and says so; ask again next frame.
        n.public_address_fetched = got != 2;
        // On failure, whatever the callback may have written is discarded, and the empty text then
        // becomes "Unavailable". That text is stored in the model and stays until
        // public_address_fetched is cleared.
        if (!got) n.public_address[0] = 0;
        n.public_address[sizeof n.public_address - 1] = 0;
        if (!n.public_address[0]) snprintf(n.public_address, sizeof n.public_address, "%s", qui_text("Unavailable"));
    }
    // Both are read before anything is drawn on the row, so the Port label can be placed kPortW
    // from the right edge, above its field.
    const float start = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    qui_text_role(t, QUI_COL_MUTED, qui_text("LAN IP Address"));
    ImGui::SameLine(start + width - kPortW);
    qui_text_role(t, QUI_COL_MUTED, qui_text("Port"));
    // At a width of 500 this field takes 396, which with the gap of 8 and the port's 96 fills the
    // row exactly.
    qui_readonly_field("##lobby_ip", address, ImVec2(width - kPortW - kFieldGap, 0), t);
    ImGui::SameLine(0, kFieldGap);
    qui_readonly_field("##lobby_port", port, ImVec2(kPortW, 0), t);
    ImGui::Spacing();
    qui_text_role(t, QUI_COL_MUTED, qui_text("Public IP Address"));
    qui_readonly_field("##lobby_public_ip", n.public_address,
                       ImVec2(width - ImGui::GetFrameHeight() - kFieldGap, 0), t);
    ImGui::SameLine(0, kFieldGap);
    help_button("?##public_ip_help", kPublicHelp);
}

// The match settings the dialog shows: the provider's, clamped; every
// frame for guests, once per opening for the host.
void settings_copy(QuiModel* m, const VintrelNetplayOps* p, bool is_host) {
    // Copying again would overwrite the host's edits with the provider's values. The flag is only
    // ever set in these functions, so whoever opens the dialog has to clear it to get a fresh
    // copy.
    if (is_host && qui_room_settings_loaded) return;
    QuiNetplayUi& n = m->net;
    // Without a callback the model's own value is kept, but still clamped: a stored 0 becomes 2.
    n.input_delay = qui_input_delay_clamp(p->input_delay ? p->input_delay(p->user) : n.input_delay);
    n.prediction = qui_prediction_clamp(p->prediction ? p->prediction(p->user) : n.prediction);
    if (p->rollback_enabled) n.rollback = p->rollback_enabled(p->user) ? 1 : 0;
    qui_room_settings_loaded = true;
}

// Draws nothing unless the provider can count, name and report variants. The choice is not kept in
// the model: a pick goes to the provider, and the preview is looked up from session_variant on
// each draw.
void connection_type(const VintrelNetplayOps* p) {
    if (!p->variant_count || !p->variant_at || !p->session_variant) return;
    const int count = p->variant_count(p->user);
    if (count <= 0) return;
    const int current = p->session_variant(p->user);
    const char* preview = nullptr;
    // Stops at the first named variant with the current id. If none matches, the combo shows the
    // unsupported text, while the list still offers the named ones.
    for (int i = 0; i < count && !preview; i++) {
        int id = 0;
        const char* name = p->variant_at(p->user, i, &id);
        if (name && id == current) preview = name;
    }
    if (qui_begin_combo_text(qui_text("Connection type"), preview ? preview : qui_text("Unsupported connection type"))) {
        for (int i = 0; i < count; i++) {
            int id = 0;
            const char* name = p->variant_at(p->user, i, &id);
            if (!name) continue;
            // Each entry uses the same "##variant" id, so the index is pushed to keep them apart;
            // the skip above comes before the push and leaves the id stack balanced.
            ImGui::PushID(i);
            if (qui_selectable_text("##variant", name, id == current) && p->set_session_variant) p->set_session_variant(p->user, id);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("Connection type");
}

// A flag of the model as a checkbox.
bool flag_checkbox(const char* id, uint8_t* flag) {
    // Checkbox needs a bool, while the model stores a byte, so the flag goes through a local and
    // is written back as 0 or 1 only on a change.
    bool on = *flag != 0;
    const bool changed = ImGui::Checkbox(id, &on);
    if (changed) *flag = on ? 1 : 0;
    return changed;
}

// A frames field: every change and the end of an edit store the clamped value.
bool frames_field(const char* id, int32_t* value, int (*clamp)(int)) {
    ImGui::SetNextItemWidth(kNumberW);
    // Edits go to a local copy, so an out-of-range number never reaches the model: 45 in the delay
    // field is stored as 20.
    int edit = *value;
    const bool changed = ImGui::InputInt(id, &edit, 1);
    qui_probe(id);
    // Asks about the InputInt above, so no other widget may come between. When an edit ends
    // without a change in this frame, the stored value is clamped again and still reported, which
    // makes the caller send it.
    if (!changed && !ImGui::IsItemDeactivatedAfterEdit()) return false;
    *value = clamp(changed ? edit : *value);
    return true;
}

// One manual frames setting: its label, the checkbox that makes it manual,
// the field (live only while manual), and the "?" help.
struct FramesRow {
    const char* label;
    const char* check_id;
    const char* check_tip;
    const char* field_id;
    const char* help_id;
    const char* help;
    // Both pointers lead into the model, so the row edits the settings in place and the struct
    // itself can be a temporary.
    uint8_t* manual;
    int32_t* value;
    int (*clamp)(int);
    // Takes the provider's user pointer and the clamped frames; null when the provider has no such
    // setter, and the edit then stays in the model.
    int (*send)(void*, int);
};

void frames_row(const QuiTheme* t, const VintrelNetplayOps* p, const FramesRow& r) {
    ImGui::TextUnformatted(qui_text(r.label));
    ImGui::SameLine();
    qui_text_role(t, QUI_COL_MUTED, qui_text("(frames)"));
    // Ticking the box sends nothing to the provider. The flag matters at the start, where
    // qui_room_start computes and sends a value only for settings that are not manual.
    flag_checkbox(r.check_id, r.manual);
    qui_probe(r.check_id);
    delayed_tip(r.check_tip, false);
    ImGui::SameLine();
    // Reads the flag after the checkbox was drawn, so the field unlocks in the same frame as the
    // tick. The help button is outside this block and does not depend on the flag.
    ImGui::BeginDisabled(!*r.manual);
    if (frames_field(r.field_id, r.value, r.clamp) && r.send) r.send(p->user, *r.value);
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button(r.help_id, r.help);
}

void delay_rows(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p) {
    QuiNetplayUi& n = m->net;
    frames_row(t, p,
               {"Manual Input Delay", "##manual_input_delay", kDelayTip, "##lobby_input_delay", "?##input_delay_help",
                kDelayHelp, &n.manual_input_delay, &n.input_delay, qui_input_delay_clamp, p->set_input_delay});
    ImGui::Spacing();
    // Prediction only means something with rollback.
    ImGui::BeginDisabled(!n.rollback);
    frames_row(t, p,
               {"Manual Input Prediction", "##manual_input_prediction", kPredictionTip, "##lobby_input_prediction",
                "?##input_prediction_help", kPredictionHelp, &n.manual_prediction, &n.prediction, qui_prediction_clamp,
                p->set_prediction});
    ImGui::EndDisabled();
}

void multitap_row(QuiModel* m, const VintrelNetplayOps* p) {
    if (!qui_multitap_analog_available(m)) return;
    // The provider's value wins over the model's launch block, which is the fallback when there is
    // no getter.
    bool on = p->multitap_analog ? p->multitap_analog(p->user) != 0 : m->block.multitap_analog != 0;
    if (ImGui::Checkbox(qui_text("Multitap analog (hack)"), &on)) {
        // Written to both places: the block is what qui_room_start hands to start_match, and the
        // provider's copy is what this row reads back on the next frame.
        m->block.multitap_analog = on ? 1 : 0;
        if (p->set_multitap_analog) p->set_multitap_analog(p->user, on ? 1 : 0);
    }
    qui_probe("Multitap analog (hack)");
    delayed_tip(kMultitapTip, false);
    ImGui::Spacing();
}

}  // namespace

// Shows text in a read-only input box, darkened to 65% of the theme's frame colour with its alpha
// kept. Text beyond 255 bytes is cut. Only a positive size.x is used; the height is left to ImGui.
void qui_readonly_field(const char* id, const char* text, const ImVec2& size, const QuiTheme* t) {
    const float* c = t->colors[QUI_COL_FRAME];
    const ImVec4 well(c[0] * 0.65f, c[1] * 0.65f, c[2] * 0.65f, c[3]);
    // The same colour covers the idle, hovered and active states, so the field does not react like
    // an editable one. The four pushes here match the PopStyleColor(4) below.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, well);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    char buffer[256];
    // InputText takes a writable buffer even when read-only, hence the local copy; null text
    // becomes an empty field.
    snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    if (size.x > 0) ImGui::SetNextItemWidth(size.x);
    ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
    qui_probe(id);
}

void qui_room_address_draw(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p) {
    if (!m || !p) return;
    qui_text_role(t, QUI_COL_LINK, qui_text("ROOM"));
    ImGui::Spacing();
    if (m->net.in_lan_room) lan_address(m, t, p);
    else online_address(m, t, p);
}

void qui_match_settings_draw(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, bool is_host) {
    if (!m || !p) return;
    qui_text_role(t, QUI_COL_LINK, qui_text("MATCH SETTINGS"));
    if (!is_host) {
        // Zero spacing puts the note directly after the heading; the space at the start of its
        // text makes the gap.
        ImGui::SameLine(0, 0);
        qui_text_role(t, QUI_COL_MUTED, qui_text(" (set by the host)"));
    }
    ImGui::Spacing();
    // Runs before the rows are drawn, so guests see the provider's values of this frame rather
    // than those of the last one.
    settings_copy(m, p, is_host);
    // This is what keeps guests from editing: the rows below do not check is_host themselves, and
    // disabled widgets report no changes, so none of their setters are called.
    ImGui::BeginDisabled(!is_host);
    connection_type(p);
    delay_rows(m, t, p);
    multitap_row(m, p);
    ImGui::EndDisabled();
}
