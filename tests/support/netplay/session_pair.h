// Test support: a peer session with a scripted local sample (the low byte of
// the tick plus a per-session salt) and helpers to pump sessions until a
// condition holds, bounded in time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "netplay/session.h"

struct TestSession {
    QnetSession* s = nullptr;
    uint8_t salt = 0;
    uint32_t samples = 0;
    TestSession(uint8_t seats, uint8_t local, uint8_t delay, uint8_t redundancy = 3, uint32_t occupied = 0,
                uint8_t observer_seat = 0);
    ~TestSession();
    bool connect(const std::string& local, const std::string& peer);
    static QnetInputRow sample_for(uint32_t tick, uint8_t salt);
};

// Pumps every session until done() or the time limit; true when done.
bool pump_until(std::initializer_list<QnetSession*> sessions, const std::function<bool()>& done, int limit_ms);
