// The Lobby Mods dialog of the lobby room: the host picks the mod features
// everyone runs; guests see the host's mod plan, what they miss and, where
// the build can, download buttons; a build whose matches run no mods says
// so instead. Also the download icon button.
#include "launcher/mods_filters.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/room/role_text.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "mods/page.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr float kWrapW = 520, kHostListH = 300, kGuestListH = 260, kIndent = 24, kHostRunsWrap = 460;
constexpr float kDownloadAllW = 200, kProgressW = 320, kCancelW = 100, kCloseW = 120;
constexpr size_t kTooltipCut = 224;  // 223 characters

// Puts a zero in the last byte of a buffer that a callback filled, so later string reads stop
// inside the field. Shorter text is not changed.
template <size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = 0;
}

// ---- Host view ----

void feature_options(QuiModel* m, const ModPageOps* ops, const ModFeatureRow& row) {
    // Options appear only under a feature that is switched on, and only when the page can supply
    // them.
    if (!row.enabled || row.option_count <= 0 || !ops->option_row) return;
    ImGui::Indent(kIndent);
    for (int j = 0; j < row.option_count; j++) {
        // A fresh record on each pass, so nothing from the previous option carries over.
        auto option = std::make_unique<ModOptionRow>();
        if (!ops->option_row(ops->context, row.package_id, row.feature_id, j, option.get())) continue;
        // The index keeps the widgets of one option apart from the same widgets of the next.
        ImGui::PushID(j);
        qui_mod_option_widget(m, &row, option.get());
        ImGui::PopID();
    }
    ImGui::Unindent(kIndent);
}

void feature_row(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const VintrelNetplayOps* p,
                 const ModFeatureRow& row) {
    // Both ids are pushed because every row uses the same "##en" label, and a feature id alone
    // need not be unique across packages.
    ImGui::PushID(row.package_id);
    ImGui::PushID(row.feature_id);
    // The checkbox edits this copy. The rows are read again each frame, so a refused change falls
    // back to the stored state.
    bool on = row.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
        // The match capabilities are published only after the change was accepted; a missing
        // setter takes the failure branch.
        if (ops->set_feature_enabled && ops->set_feature_enabled(ops->context, row.package_id, row.feature_id, on)) {
            if (p->publish_match_caps) p->publish_match_caps(p->user);
        } else {
            qui_mods_fail_status(m);
        }
    }
    qui_probe("##en");
    if (row.needs_attention) {
        ImGui::SameLine();
        qui_text_role(t, QUI_COL_WARNING, "!");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.status);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(row.feature_name);
    // Falls back to the package id when there is no display name.
    const char* package = row.package_name[0] ? row.package_name : row.package_id;
    if (package[0] || row.version[0]) {
        ImGui::SameLine();
        char line[300];
        snprintf(line, sizeof line, "(%s %s)", package, row.version);
        qui_text_role(t, QUI_COL_MUTED, line);
    }
    feature_options(m, ops, row);
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
}

void host_view(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const VintrelNetplayOps* p) {
    qui_text_role_wrapped(t, QUI_COL_MUTED, qui_text("Everyone in this lobby runs the mods you pick here."));
    ImGui::Spacing();
    // NavFlattened lets keyboard and gamepad navigation cross between this list and the rest of
    // the dialog.
    ImGui::BeginChild("##lobby_mod_list", ImVec2(kWrapW, kHostListH), true, ImGuiWindowFlags_NavFlattened);
    int shown = 0;
    // Both callbacks are needed to list anything; without either one the count is 0 and the loop
    // does not run.
    const int count = ops->feature_count && ops->feature_row ? ops->feature_count(ops->context) : 0;
    for (int i = 0; i < count; i++) {
        auto row = std::make_unique<ModFeatureRow>();
        if (!ops->feature_row(ops->context, i, row.get()) || !qui_mod_feature_shown(ops, row.get())) continue;
        shown++;
        feature_row(m, t, ops, p, *row);
    }
    if (shown == 0)
        qui_text_role(t, QUI_COL_MUTED, qui_text(qui_mod_feature_shown_count(ops) != 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                                 : "No mod features installed."));
    // EndChild makes the whole list the last item, so the probe after it records the list's frame
    // and not its last row.
    ImGui::EndChild();
    qui_probe("##lobby_mod_list");
}

// ---- Guest view ----

struct Plan {
    // guest_view fills the plan anew each frame before drawing; wrong_image is the exception and
    // is set by plan_list.
    int count;
    // Above zero, guest_view draws missing_block in place of the success line.
    int missing;
    int progress;  // -1 when no transfer runs
    bool can_download;
    bool wrong_image;  // a missing entry targets another dump of the game
};

// Walks the newline-separated text in place, printing each piece by length, so nothing is copied.
// "A\n\nB" gives two lines, as the empty piece is skipped.
void host_runs(const QuiTheme* t, const char* features) {
    ImGui::Indent(kIndent);
    // Taken after the indent, so the wrap width counts from the indented edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kHostRunsWrap);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    for (const char* line = features; *line;) {
        const char* end = strchr(line, '\n');
        const int length = end ? (int)(end - line) : (int)strlen(line);
        if (length > 0) ImGui::TextWrapped(qui_text("host runs: %.*s"), length, line);
        if (!end) break;
        line = end + 1;
    }
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Unindent(kIndent);
}

void plan_get(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const Plan& plan,
              const VintrelNetplayModPlanEntry& e, int index, int state) {
    const float side = ImGui::GetFontSize() + 4;
    // Places the square against the right edge of the content, on the same line as the entry's
    // text.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
    // A running transfer, 0 to 99, shows its progress in place of the button, so it cannot be
    // started again from this row. Any other state goes on to the button.
    if (state >= 0 && state <= 99) {
        ImGui::ProgressBar(state / 100.0f, ImVec2(side, side), "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip(qui_text("Downloading\xE2\x80\xA6 %d%%"), state);
        return;
    }
    // The missing ability to download outranks the installed state. Each format takes the name and
    // then the version, so one snprintf serves all three.
    const char* format = !plan.can_download ? "%s %s cannot be downloaded from the host in this build"
                         : e.installed ? "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not working)"
                                       : "Download %s %s from the host";
    char tip[kTooltipCut];
    snprintf(tip, sizeof tip, qui_text(format), e.name, e.version);
    // Without can_download the button is drawn dimmed and returns false, so the request below is
    // never reached.
    if (!qui_download_icon_button("##get", side, plan.can_download, t, tip)) return;
    // A missing callback counts as -1 and gives the general failure text; -2 has its own message,
    // for a download already under way. Success clears the older message that the dialog shows at
    // its bottom.
    const int rc = p->download_mod ? p->download_mod(p->user, index) : -1;
    if (rc == -2)
        snprintf(m->mods_status, sizeof m->mods_status, qui_text("Already downloading \xE2\x80\x94 let it finish, then get %s."),
                 e.name);
    else if (rc != 0)
        snprintf(m->mods_status, sizeof m->mods_status, qui_text("Could not start the download for %s."), e.name);
    else
        m->mods_status[0] = 0;
}

void plan_entry(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const Plan& plan,
                const VintrelNetplayModPlanEntry& e, int index) {
    // 0 to 99 is progress and -2 a failed download; -1 stands in when there is no callback.
    const int state = p->mod_plan_download_state ? p->mod_plan_download_state(p->user, index) : -1;
    ImGui::PushID(index);
    qui_text_role(t, e.installed ? QUI_COL_SUCCESS : QUI_COL_WARNING, e.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(e.name);
    // A failed download hides the entry's own status, which in turn hides the plain "not
    // installed". An installed entry without a status gets an empty text.
    const char* status = state == -2          ? qui_text("download failed")
                         : e.status[0]        ? e.status
                         : !e.installed       ? qui_text("not installed")
                                              : "";
    char line[256];
    // Version "1.2" with status "not installed" reads "1.2 \xE2\x80\x94 not installed". The dash
    // is left out when there is no status, and an entry with neither draws no text here.
    snprintf(line, sizeof line, "%s%s%s", e.version, status[0] ? "  \xE2\x80\x94 " : "", status);
    if (line[0]) {
        ImGui::SameLine();
        qui_text_role(t, QUI_COL_MUTED, line);
    }
    // Must come before plan_get, which draws further items. Every row uses this id, so
    // qui_probe_find returns the first row's rectangle.
    qui_probe("plan/summary");
    plan_get(m, t, p, plan, e, index, state);
    if (e.features[0]) host_runs(t, e.features);
    ImGui::Separator();
    ImGui::PopID();
}

// Takes the plan by pointer because it sets wrong_image, which missing_block reads afterwards.
void plan_list(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const VintrelNetplayOps* p, Plan* plan) {
    ImGui::BeginChild("##lobby_plan_list", ImVec2(kWrapW, kGuestListH), true, ImGuiWindowFlags_NavFlattened);
    for (int i = 0; i < plan->count && p->mod_plan_at; i++) {
        VintrelNetplayModPlanEntry e;
        // Fields the callback leaves alone then read as empty text and zero.
        memset(&e, 0, sizeof e);
        if (!p->mod_plan_at(p->user, i, &e)) continue;
        terminate(e.id);
        terminate(e.version);
        terminate(e.name);
        terminate(e.status);
        terminate(e.features);
        // Recognised by the word "image" in the status of an entry that is not installed; the test
        // is case-sensitive, so that word must stay in the status text.
        if (!e.installed && strstr(e.status, "image")) plan->wrong_image = true;
        // Only installed packages can be hidden. A missing one is drawn whatever the filter says,
        // since it holds up the match.
        if (e.installed && !qui_mod_package_shown(ops, e.id)) continue;
        // Passes the plan's own index, not the number of rows drawn, because the download
        // callbacks identify an entry by it.
        plan_entry(m, t, p, *plan, e, i);
    }
    if (plan->count <= 0) qui_text_role(t, QUI_COL_MUTED, qui_text("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
    ImGui::EndChild();
    qui_probe("##lobby_plan_list");
}

// Runs only when at least one mod is missing, so the count in the text is 1 or more.
void missing_block(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const Plan& plan) {
    char line[320];
    snprintf(line, sizeof line, qui_text("%d mod(s) unavailable. The match cannot start until they are."), plan.missing);
    qui_text_role_wrapped(t, QUI_COL_WARNING, line);
    if (plan.wrong_image)
        qui_text_role_wrapped(t, QUI_COL_WARNING,
                qui_text("One or more mods target a different dump of this game than yours. Downloading will not help "
                         "\xE2\x80\x94 the host and you need the same disc image."));
    if (plan.can_download) {
        snprintf(line, sizeof line,
                 qui_text("Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                          "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                          "from a host you trust."),
                 plan.missing);
        qui_text_role_wrapped(t, QUI_COL_MUTED, line);
        // Values outside 0 to 99, such as the idle -1 or a finished 100, bring back the start
        // button; inside that range the bar and Cancel take its place.
        if (plan.progress < 0 || plan.progress > 99) {
            // One missing mod gives "Download", two or more give "Download All"; both make the
            // same call.
            if (ImGui::Button(qui_text(plan.missing > 1 ? "Download All" : "Download"), ImVec2(kDownloadAllW, 0))) {
                // Zero means the download started. A missing callback gets the same message as a
                // refusal.
                if (!p->download_all_mods || p->download_all_mods(p->user) != 0)
                    snprintf(m->mods_status, sizeof m->mods_status, "%s",
                             qui_text("The download did not start. Leave and re-join to be offered these mods, or "
                                      "install them yourself."));
                else
                    m->mods_status[0] = 0;
            }
            qui_probe("mods/download_all");
        } else {
            ImGui::ProgressBar(plan.progress / 100.0f, ImVec2(kProgressW, 0));
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Cancel"), ImVec2(kCancelW, 0)) && p->cancel_mod_download)
                p->cancel_mod_download(p->user);
            qui_probe("mods/cancel");
        }
    } else {
        qui_text_role_wrapped(t, QUI_COL_MUTED,
                qui_text("This build cannot download mods from the host yet. Install them yourself to play. You can "
                         "stay in the lobby \xE2\x80\x94 the match simply will not start until every player has them."));
    }
    // Starts empty, so nothing is printed when the callback is absent or writes nothing. It is
    // asked for whether or not this build can download.
    char message[256] = "";
    if (p->mod_download_message) p->mod_download_message(p->user, message, sizeof message);
    terminate(message);
    if (message[0]) {
        snprintf(line, sizeof line, qui_text("Transfer failed: %s"), message);
        qui_text_role_wrapped(t, QUI_COL_WARNING, line);
    }
}

void guest_view(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const VintrelNetplayOps* p) {
    qui_text_role_wrapped(t, QUI_COL_MUTED, qui_text("The host picks this lobby's mods. You will run this set when the match starts."));
    ImGui::Spacing();
    Plan plan{};
    // Missing callbacks read as an empty plan: no entries, nothing missing and no transfer.
    plan.count = p->mod_plan_count ? p->mod_plan_count(p->user) : 0;
    plan.missing = p->mod_plan_missing ? p->mod_plan_missing(p->user) : 0;
    plan.progress = p->mod_download_state ? p->mod_download_state(p->user) : -1;
    // A missing callback counts as able to download; only one that answers no switches the buttons
    // off.
    plan.can_download = !p->can_download_mods || p->can_download_mods(p->user);
    // Has to run before missing_block, which needs the wrong_image flag found while listing.
    plan_list(m, t, ops, p, &plan);
    if (plan.missing <= 0) {
        // Needs a plan with entries; for an empty one plan_list has already shown the vanilla
        // match text.
        if (plan.count > 0) qui_text_role(t, QUI_COL_SUCCESS, qui_text("You have every mod this lobby needs."));
    } else {
        missing_block(m, t, p, plan);
    }
}

}  // namespace

// Called per frame while the room is drawn; lobby_mods_open decides whether the dialog is up. The
// popup follows that flag, so every way of closing has to clear it.
void qui_lobby_mods_dialog(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, bool is_host) {
    const ModPageOps* ops = m ? m->desc.mods_ops : nullptr;
    if (!ops || !p || !m->net.lobby_mods_open) return;
    const char* title = qui_text("Lobby Mods");
    // The popup is opened once, when the flag is set and ImGui does not have it open yet.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    bool open = true;
    // EndPopup belongs only to a true result, so this branch returns without it.
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) m->net.lobby_mods_open = 0;
        return;
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrapW);
    // Comes before the host and guest choice: when mods are not shared there is no common set to
    // pick or fetch, and both roles get the same note.
    if (!m->desc.netplay_mods) {
        qui_text_role_wrapped(t, QUI_COL_MUTED, qui_text("Mods are not shared in online play in this build: each "
                                                         "player's game runs the features ticked on that player's own "
                                                         "Mods page."));
        // An invisible item as wide as the lists in the other two views, which holds the
        // auto-sized window at that width.
        ImGui::Dummy(ImVec2(kWrapW, 0));
    } else if (is_host) {
        host_view(m, t, ops, p);
    } else {
        guest_view(m, t, ops, p);
    }
    // Drawn after the views, so a message set by a button press in this frame already shows.
    if (m->mods_status[0]) qui_text_role_wrapped(t, QUI_COL_WARNING, m->mods_status);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Close"), ImVec2(kCloseW, 0)) || qui_dialog_escape()) open = false;
    qui_probe("mods/Close");
    // The title bar's close button, Close and Escape all end up here. Without clearing the flag
    // the next frame would open the popup again.
    if (!open) {
        m->net.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the icon from lines and a triangle scaled by the side length, and returns true in the
// frame of a click.
bool qui_download_icon_button(const char* id, float s, bool enabled, const QuiTheme* t, const char* tooltip) {
    bool clicked = false;
    if (enabled) clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
    else ImGui::Dummy(ImVec2(s, s));
    qui_probe(id);
    // Hover state and rectangle belong to the last item, so they are read before anything else is
    // submitted.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 accent = qui_theme_u32(t, QUI_COL_ACCENT);
    if (hovered && enabled) draw->AddRectFilled(lo, hi, qui_color_alpha(accent, 0.14f), 0.2f * s);
    const ImU32 ink = !enabled ? qui_color_alpha(qui_theme_u32(t, QUI_COL_MUTED), 0.45f)
                      : hovered ? accent
                                : qui_theme_u32(t, QUI_COL_TEXT);
    // Never thinner than one pixel: a side of 20 gives 1.8, a side of 10 would give 0.9 and is
    // raised to 1.
    const float width = s * 0.09f > 1 ? s * 0.09f : 1;
    const ImVec2 c((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
    // The vertical measures hang on this. With a side of 20 it is 6: the shaft runs from 6 above
    // the centre to 2.1 below, the arrow tip ends at 3.72 and the tray lies at 4.8.
    const float h = 0.3f * s;
    draw->AddLine(ImVec2(c.x, c.y - h), ImVec2(c.x, c.y + 0.35f * h), ink, width);
    draw->AddTriangleFilled(ImVec2(c.x - 0.24f * s, c.y + 0.05f * h), ImVec2(c.x + 0.24f * s, c.y + 0.05f * h),
                            ImVec2(c.x, c.y + 0.62f * h), ink);
    // The tray's sides rise from its line to 0.42 h, above the arrow tip at 0.62 h, so the arrow
    // appears to dip into it.
    const float tray_y = c.y + 0.8f * h, side_top = c.y + 0.42f * h, half = 0.324f * s;
    draw->AddLine(ImVec2(c.x - half, tray_y), ImVec2(c.x + half, tray_y), ink, width);
    draw->AddLine(ImVec2(c.x - half, tray_y), ImVec2(c.x - half, side_top), ink, width);
    draw->AddLine(ImVec2(c.x + half, tray_y), ImVec2(c.x + half, side_top), ink, width);
    // Passed through "%s" so that a percent sign in a mod's name is printed as it is.
    if (hovered && tooltip && tooltip[0]) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}
