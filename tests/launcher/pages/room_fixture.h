// A lobby room visit for the room page tests: the lobby visit with the test
// provider in a room (host or guest), member rows, the page and its footer
// drawn in windows of a chosen size, and the room's process-wide marks
// (the swap decline window, the copied match settings) reset.
#pragma once
#include "launcher/page_ids.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/room/room_rules.h"
#include "lobby_fixture.h"
#include <vector>

inline VintrelNetplayMember test_member(int seat, const char* name, bool host = false, bool me = false,
                                        int round_trip = -1, bool ready = true) {
    VintrelNetplayMember r{};
    r.seat = seat;
    snprintf(r.display_name, sizeof r.display_name, "%s", name);
    r.host = host;
    r.is_me = me;
    r.round_trip = round_trip;
    r.ready = ready;
    return r;
}

inline VintrelNetplayMember test_spectator(int slot, const char* name, bool host = false, bool me = false) {
    VintrelNetplayMember r = test_member(slot, name, host, me);
    r.spectator = 1;
    return r;
}

struct RoomVisit : LobbyVisit {
    static constexpr float kFooterH = 46;

    // host: the local player hosts. mode: 1 LAN, 2 online.
    explicit RoomVisit(bool host = true, int mode = 1) : LobbyVisit(mode) {
        net.ints["in_room"] = 1;
        net.ints["is_host"] = host;
        net.ints["room_seats"] = 2;
        m()->page = QUI_PAGE_ROOM;
        m()->desc.netplay_mods = 1;  // a build whose matches run mods, unless a test says otherwise
        m()->net.lobby_connect_requested = 1;
        qui_swap_decline_until_set(0);
        qui_room_settings_loaded = false;
    }
    ~RoomVisit() { qui_swap_decline_until_set(0); }

    void members(const std::vector<VintrelNetplayMember>& rows) { net.set_rows("member_at", "member_count", rows); }
    // Host Nia in P1 and guest Bob in P2 (35 ms), seen from the host's or the guest's side.
    void two_seated(bool me_host = true) {
        members({test_member(0, "Nia", true, me_host), test_member(1, "Bob", false, !me_host, 35)});
    }

    // Page 7 in a window at the origin whose whole width x height is the page's area.
    LauncherFrames::Draw room(LauncherFrames& f, float width = 1100, float height = 620) {
        return [this, &f, width, height] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("##room_page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            qui_lobby_room(m(), f.theme());
            ImGui::End();
        };
    }
    // The room's footer row along the bottom of a window of width x 100.
    LauncherFrames::Draw footer(LauncherFrames& f, float width = 1100) {
        return [this, &f, width] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 100));
            ImGui::Begin("##room_footer", nullptr, ImGuiWindowFlags_NoDecoration);
            qui_room_footer_draw(m(), f.theme(), 0, 40, kFooterH, width);
            ImGui::End();
        };
    }
    // Rests the mouse on the item probed under id for frames long enough
    // for delayed tooltips; false when the last frame did not probe it.
    bool hover(LauncherFrames& f, const char* id, const LauncherFrames::Draw& draw) {
        const QuiProbeRect* r = f.probe(id);
        if (!r) return false;
        f.mouse_move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        f.wait_ms(600, draw);
        return true;
    }
};
