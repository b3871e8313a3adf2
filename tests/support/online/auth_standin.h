// Test support: the lobby server's /auth stand-in on 127.0.0.1. It answers
// the browser sign-in (start and poll), the challenge and the proofs of the
// stored secret, checking every proof with libcrypto's HMAC; what it answers
// is set through its knobs, and it records every path and body it served.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Lower-case hex of n bytes.
std::string auth_standin_hex(const unsigned char* data, size_t n);
// The proof as the server checks it: HMAC-SHA256 keyed by hex(SHA-256(secret)).
std::string auth_standin_proof(const std::string& secret, const std::string& nonce);

struct AuthServer {
    // Every knob is read by the server thread under m.
    std::mutex m;
    bool offered = true;
    // When set, the sign-in start is answered with these bytes and the line
    // is then held open, a byte every 50 ms (as a lobby server that speaks
    // no /auth keeps talking), until the client closes it.
    std::string start_answer;
    int polls_pending = 0;
    std::string poll_final =
        R"({"session":"tok-1","handle":"Ann","discord_username":"ann#1","netplay_secret":"s e c","player_id":"p1"})";
    int poll_status = 200;
    std::vector<int> challenge_failures;  // statuses answered before the real ones
    int challenge_delay_ms = 0;
    std::string secret = "s e c";
    std::vector<std::string> paths;
    std::vector<std::string> bodies;
    int bad_proofs = 0;
    int nonce_count = 0;

    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Listens on a free loopback port and serves for at most a minute;
    // false when it cannot listen.
    bool start();
    // A lobby URL on the stand-in's host and port.
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/lobby"; }
    std::vector<std::string> seen_paths();
    ~AuthServer();

private:
    void serve(int fd);
};
