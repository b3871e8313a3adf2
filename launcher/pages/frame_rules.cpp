// The frame's and footer's decisions over the model and the providers.
#include "launcher/pages/frame_rules.h"
#include "launcher/actions.h"
#include "launcher/mods_filters.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/profiles.h"
#include "launcher/shell/emoji.h"
#include "mods/page.h"
#include "online/netplay_ops.h"
#include <cstdio>
#include <cstring>

// Turns the model and the netplay and mods providers' callbacks into decisions and short texts for
// the frame and footer. Only qui_room_page_follow changes the model: it asks qui_in_room, moves
// the page to match, and remembers between calls the status line it last saw on the room page. The
// functions that fill a caller's buffer return at once when it is null or has no size. For
// automatch, qui_automatch_view polls the provider into one snapshot, and the enabled test, label
// and tooltip read just that snapshot, so they agree with each other.
bool qui_room_settings_loaded = false;

namespace {

bool empty(const char* s) { return !s || !s[0]; }

const char* media_noun(const QuiModel* m) { return empty(m->media_noun) ? "ROM" : m->media_noun; }

}  // namespace

bool qui_in_room(const QuiModel* m) {
    if (!m || !m->desc.lobby || !m->desc.netplay) return false;
    const VintrelNetplayOps* p = m->desc.netplay;
    // The provider's answer wins over the model's flag, so an in_lan_room left set cannot keep the
    // player in a room the provider has left.
    if (p->in_room) return p->in_room(p->user) != 0;
    return m->net.in_lan_room != 0;
}

namespace {

// The status line as the room page's last frame found it: a line the room
// page showed from before that frame was about the room and goes with it;
// one its last frame wrote says how the room ended and stays.
const QuiModel* g_room_model = nullptr;
// Sized from the model's status field, so the whole-field copy in qui_room_page_follow fits even
// if that field grows.
char g_room_line[sizeof QuiNetplayUi::status];

}  // namespace

void qui_room_page_follow(QuiModel* m) {
    if (!m || !m->desc.lobby) return;
    const bool in_room = qui_in_room(m);
    // Either branch needs the page and the room state to disagree. While in a room, a move to
    // another page is undone by the next call.
    if (in_room && m->page != QUI_PAGE_ROOM) {
        qui_page_set(m, QUI_PAGE_ROOM);
        qui_room_settings_loaded = false;
    } else if (!in_room && m->page == QUI_PAGE_ROOM) {
        // Must run before the new line is remembered below. If the remembered line is "Waiting"
        // and the status is still "Waiting", it is emptied; if it now reads "Host left", it stays
        // for the lobby list. The pointer test keeps a line remembered from another model out of
        // the comparison.
        if (g_room_model == m && strcmp(g_room_line, m->net.status) == 0) m->net.status[0] = 0;
        m->net.in_lan_room = 0;
        m->net.lobby_settings_open = 0;
        m->net.lobby_mods_open = 0;
        qui_room_settings_loaded = false;
        qui_page_set(m, QUI_PAGE_LOBBIES);
        m->net.lobby_connect_requested = 0;
    }
    // Taken after the page switch, so entering a room records the status of that moment, and
    // leaving it drops the pointer so that an old line is not compared later.
    g_room_model = m->page == QUI_PAGE_ROOM ? m : nullptr;
    if (g_room_model) memcpy(g_room_line, m->net.status, sizeof g_room_line);
}

void qui_player_name_label(const QuiModel* m, char* out, size_t size) {
    if (!out || size == 0) return;
    const VintrelNetplayOps* p = m ? m->desc.netplay : nullptr;
    const char* name = nullptr;
    // The handle is asked for only at account status 2; a null or empty handle falls through to
    // the block's name.
    if (p && p->account_status && p->account_status(p->user) == 2 && p->account_handle)
        name = p->account_handle(p->user);
    // The block's name may fill its whole field without a terminator.
    char block_name[sizeof m->block.player_name + 1] = "";
    if (empty(name) && m) {
        memcpy(block_name, m->block.player_name, sizeof m->block.player_name);
        block_name[sizeof m->block.player_name] = 0;
        name = block_name;
    }
    if (empty(name)) name = qui_text("Set player name");
    qui_text_emoji_safe(name, out, size < 96 ? size : 96);
}

void qui_room_mods_line(const QuiModel* m, char* out, size_t size) {
    if (!out || size == 0) return;
    if (size > 192) size = 192;
    const ModPageOps* ops = m ? m->desc.mods_ops : nullptr;
    if (!ops) {
        snprintf(out, size, "%s", qui_text("LOBBY"));
        return;
    }
    // Without a mod runtime in the provider the room shares no mods, but
    // each player's game still runs the features ticked on its Mods page.
    const bool own = !m->desc.netplay_mods;
    int shown = 0;
    char first[sizeof ModFeatureRow{}.feature_name] = "";
    const int count = ops->feature_count ? ops->feature_count(ops->context) : 0;
    for (int i = 0; i < count && ops->feature_row; i++) {
        ModFeatureRow row{};
        // The row is built anew on each pass, so nothing from the previous feature carries over. A
        // feature that cannot be read, is off or is not listed adds nothing to the count.
        if (!ops->feature_row(ops->context, i, &row) || !row.enabled || !qui_mod_feature_shown(ops, &row)) continue;
        // Only the first name is kept. Three shown features starting with "Widescreen" give "Mods:
        // Widescreen +2 more".
        if (shown++ == 0) snprintf(first, sizeof first, "%s", row.feature_name);
    }
    if (shown == 0) snprintf(out, size, "%s", qui_text(own ? "Mods: none on this computer" : "Mods: vanilla match"));
    else if (shown == 1) snprintf(out, size, qui_text(own ? "Mods on this computer: %s" : "Mods: %s"), first);
    else
        snprintf(out, size, qui_text(own ? "Mods on this computer: %s +%d more" : "Mods: %s +%d more"), first,
                 shown - 1);
}

void qui_play_block_reason(const QuiModel* m, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m) return;
    const bool size_known = m->game_size[0] && strcmp(m->game_size, "--") != 0;
    const bool disc = m->profile && m->profile->media_kind == 1;
    // The order of the tests is the priority of the messages: with both the BIOS and the game
    // missing, the BIOS is named. Call this only while PLAY is disabled, because the last branch
    // gives a reason even when no test above it matches.
    if (!empty(m->desc.bios_noun) && qui_bios_missing(m))
        snprintf(out, size, qui_text("Select the %s first"), m->desc.bios_noun);
    else if (qui_bios_needed(m) && !m->bios_verified)
        snprintf(out, size, "%s", qui_text("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    else if (!m->has_game || !size_known || m->game_invalid)
        snprintf(out, size, qui_text("Select a valid %s first"), media_noun(m));
    else if (disc && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3))
        snprintf(out, size, qui_text("Select a verified %s first"), media_noun(m));
    else if (m->job_busy)
        snprintf(out, size, "%s", qui_text("Wait for the current setup job to finish"));
    else
        snprintf(out, size, qui_text("Select a valid %s first"), media_noun(m));
}

QuiAutomatchView qui_automatch_view(const VintrelNetplayOps* p) {
    QuiAutomatchView v{};
    if (!p) return v;
    v.has_slot = p->automatch_available != nullptr;
    // Kept apart from has_slot so the tooltip can tell a provider without the callback from a
    // server that declines.
    v.available = v.has_slot && p->automatch_available(p->user) != 0;
    const int state = p->automatch_state ? p->automatch_state(p->user) : 0;
    v.queued = state == 1;
    // States 2 and 3 both count as an offer, so queued and offer cannot be true together. A
    // missing callback reads as state 0, which is neither.
    v.offer = state == 2 || state == 3;
    v.queued_secs = p->automatch_queued_secs ? p->automatch_queued_secs(p->user) : 0;
    // A negative time would break the label's minutes and seconds: -5 would print as "0:-5".
    if (v.queued_secs < 0) v.queued_secs = 0;
    v.pool = p->automatch_pool ? p->automatch_pool(p->user) : 0;
    return v;
}

// Stays true while queued, because the same button is what leaves the queue.
bool qui_automatch_enabled(const QuiAutomatchView& v) { return v.available && !v.offer; }

void qui_automatch_label(const QuiAutomatchView& v, char* out, size_t size) {
    if (!out || size == 0) return;
    char text[80];
    // 75 seconds shows as 1:15. Minutes are not split into hours, so 3600 seconds shows as 60:00.
    if (v.queued)
        snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", qui_text("Queued"), v.queued_secs / 60,
                 v.queued_secs % 60);
    else
        snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", qui_text("Automatch"));
    qui_text_emoji_safe(text, out, size < 80 ? size : 80);
}

const char* qui_automatch_tooltip(const QuiAutomatchView& v) {
    // A missing slot also leaves available false, so this test has to come first for its own
    // message to be reached.
    if (!v.has_slot) return qui_text("This build has no automatch support yet");
    if (!v.available) return qui_text("This lobby server does not offer automatch");
    if (v.offer) return qui_text("Answer the match offer to continue");
    if (v.queued)
        return v.pool > 0 ? qui_text("Others are waiting in this queue - click to leave")
                          : qui_text("Nobody else is waiting yet - click to leave");
    return qui_text("Queue for a match against anyone else waiting");
}
