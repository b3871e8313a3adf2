// Page 9, "SIGN IN": starts the browser sign-in, waits for it (offering a
// retry when it takes long) and moves on to the online lobby list by
// itself once signed in.
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/signin/signin_shared.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdint>

namespace {

constexpr float kWrap = 640, kIntroGap = 16, kBackGap = 20;
constexpr uint64_t kRetryAfterMs = 10000;

// When the page started waiting for the browser; cleared when the status
// leaves 1.
bool g_waiting = false;
uint64_t g_waiting_since = 0;

void start_signin(const VintrelNetplayOps* ops) {
    if (ops && ops->signin_start) ops->signin_start(ops->user);
}

const char* account_message(const VintrelNetplayOps* ops) {
    const char* message = ops && ops->account_message ? ops->account_message(ops->user) : nullptr;
    return message ? message : "";
}

void waiting_for_browser(const VintrelNetplayOps* ops, const QuiTheme* t) {
    // Until a browser opened the provider's message says what is awaited.
    if (const char* before = account_message(ops); before[0]) {
        g_waiting = false;
        qui_text_wrapped_in(t, QUI_COL_MUTED, kWrap, before);
        return;
    }
    const uint64_t now = qui_ui_clock_ms();
    if (!g_waiting) {
        g_waiting = true;
        g_waiting_since = now;
    }
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("Waiting for Discord\xE2\x80\xA6"));
    qui_text_wrapped_in(
        t, QUI_COL_MUTED, kWrap,
        qui_text("Finish signing in on the page that opened in your browser. This screen will move on by itself."));
    if (now - g_waiting_since <= kRetryAfterMs) return;
    ImGui::Spacing();
    qui_text_wrapped_in(
        t, QUI_COL_MUTED, kWrap,
        qui_text("Still waiting. If the browser never opened, or you closed the page, start again:"));
    ImGui::Spacing();
    const bool retry = ImGui::Button(qui_text("Retry Discord Sign In"), ImVec2(240, 36));
    qui_probe("signin.retry");
    if (retry) {
        g_waiting_since = now;
        start_signin(ops);
    }
}

void offer_signin(QuiModel* m, const VintrelNetplayOps* ops, const QuiTheme* t, int status) {
    g_waiting = false;
    const bool start = ImGui::Button(qui_text("Sign in with Discord"), ImVec2(240, 40));
    qui_probe("signin.start");
    if (start) start_signin(ops);
    // A server without a sign-in service (or none reachable) still lets
    // everyone play under the name they chose.
    if (!qui_signin_offered(m)) {
        ImGui::SameLine();
        const bool guest = ImGui::Button(qui_text("Play as a guest"), ImVec2(240, 40));
        qui_probe("signin.guest");
        if (guest) qui_online_lobbies_enter(m);
    }
    const char* message = account_message(ops);
    if (status == 3 && message[0]) {
        ImGui::Spacing();
        qui_text_wrapped_in(t, QUI_COL_WARNING, kWrap, message);
    }
}

// The server has answered a sign-in with one of its own: a browser opened
// (the wait has no message left), or a sign-in it started failed later.
// Before any answer nobody knows whether it offers sign-in.
bool server_offers_signin(const VintrelNetplayOps* ops, int status) {
    return (status == 1 && !account_message(ops)[0]) || status == 3;
}

}  // namespace

void qui_signin_page(QuiModel* m, const QuiTheme* t) {
    if (!m) return;
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (m->desc.lobby && ops) {
        if (ops->pump) ops->pump(ops->user);
        if (qui_account_status(m) == 2) {
            qui_online_lobbies_enter(m);
            return;
        }
    }
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("SIGN IN"));
    ImGui::Spacing();
    qui_text_wrapped_in(t, QUI_COL_TEXT, kWrap,
                        qui_text("Signing in with Discord gives you a name that is yours across sessions and "
                                 "devices, on this server and any other that uses it."));
    ImGui::Spacing();
    // Without a sign-in service the guest path is the way online; whether
    // there is one is known only once the server answered a sign-in.
    const int status = qui_account_status(m);
    const char* line =
        !qui_signin_offered(m)
            ? "No sign-in is to be had from this server: play online as a guest under your player name, or go back "
              "and pick LAN or Direct IP."
        : server_offers_signin(ops, status)
            ? "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
              "those to play without signing in."
            : "The server says whether online play asks for an account when you sign in. LAN and Direct IP never "
              "do \xE2\x80\x94 go back and pick those to play without signing in.";
    qui_text_wrapped_in(t, QUI_COL_MUTED, kWrap, qui_text(line));
    ImGui::Dummy(ImVec2(0, kIntroGap));
    if (status == 1) waiting_for_browser(ops, t);
    else offer_signin(m, ops, t, status);
    ImGui::Dummy(ImVec2(0, kBackGap));
    const bool back = ImGui::Button(qui_text("Back"), ImVec2(120, 34));
    qui_probe("signin.back");
    if (back) qui_page_set(m, QUI_PAGE_NETPLAY_MODE);
}
