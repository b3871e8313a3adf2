// Test support: a rollback engine on the toy host bound the way a host binds
// it, and a rig whose peer seat is the scripted wire peer.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "netplay/rb_engine.h"
#include "support/netplay/rb_toy_host.h"
#include "support/netplay/session_pair.h"
#include "support/netplay/wire_peer.h"

// Engine binding variables the way a host keeps them.
struct Binding {
    QnetSession* session = nullptr;
    uint32_t local = 0;
    int32_t seats = 2, delay = 3, prediction = 0;
    QnetRbConfig cfg{};
    Binding() {
        cfg.session = &session;
        cfg.local_slot = &local;
        cfg.seats = &seats;
        cfg.delay = &delay;
        cfg.prediction = &prediction;
        cfg.replay_shape = 1;
        cfg.snap_depth = 64;
    }
};

struct Engine {
    QnetRbEngine* e = qnet_rb_new();
    ~Engine() {
        qnet_rb_destroy(e);
        free(e);
    }
};

// An engine at seat 0 whose peer (seat 1) is the scripted wire peer; the
// peer sends its rows a few ticks ahead so ticks are admitted.
struct Rig {
    std::string addr = loopback(free_udp_port());
    TestSession session{2, 0, 3};
    WirePeer peer{1};
    Binding b;
    ToyHost host;
    QnetRbHostOps ops = toy_host_ops(&host);
    Engine eng;
    uint32_t peer_sent = 0;
    Rig() {
        EXPECT_TRUE(session.connect(addr, peer.endpoint_text()));
        peer.aim(addr);
        peer.hello(2, 3);
        peer.ready();
        EXPECT_TRUE(pump_until({session.s}, [&] { return qnet_session_is_running(session.s); }, 1000));
        b.session = session.s;
    }
    bool start() {
        testing::internal::CaptureStderr();
        int ok = qnet_rb_start(eng.e, &b.cfg, &ops);
        log = testing::internal::GetCapturedStderr();
        return ok == 1;
    }
    std::string log;
    // The peer's tick-0 digest, equal to ours, once ours is known: the
    // engine holds tick 1 until the boot digests agree.
    bool boot_sent = false;
    void boot_digest() {
        uint32_t d;
        if (boot_sent || !qnet_rb_local_digest(eng.e, 0, &d)) return;
        uint8_t b[64];
        peer.send(b, qnet_wire_encode_tick_digest(b, sizeof(b), peer.tag, peer.sid, 1, 0, d));
        boot_sent = true;
    }
    // Sends the peer's rows up to `ahead` ticks past sim (pad byte = tick).
    void feed(uint32_t ahead) {
        boot_digest();
        uint32_t want = qnet_rb_sim(eng.e) + ahead;
        std::vector<QnetInputRow> rows;
        for (; peer_sent <= want; ++peer_sent) rows.push_back(toy_sample(peer_sent, static_cast<uint8_t>(peer_sent), 0));
        for (size_t i = 0; i < rows.size(); i += 21)
            peer.input(std::vector<QnetInputRow>(rows.begin() + i, rows.begin() + std::min(rows.size(), i + 21)));
    }
    // Steps until sim reaches `target` or nothing happens for a while.
    void run_to(uint32_t target, int limit_ms = 3000) {
        pump_until({session.s},
                   [&] {
                       feed(4);
                       toy_step(&host, eng.e);
                       return qnet_rb_sim(eng.e) >= target;
                   },
                   limit_ms);
    }
};

