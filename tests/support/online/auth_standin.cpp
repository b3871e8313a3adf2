/*
 * Plays the account server on loopback for sign-in tests. start opens the listener and a thread
 * that serves one connection after another; serve records the request, picks an answer from the
 * scripted fields under the mutex, then sends it with the lock released. The destructor stops and
 * joins the thread. Test code can compute the expected proof through auth_standin_proof.
 */
#include "support/online/auth_standin.h"
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>
#include "online/account/account.h"
#include "support/online/http_standin.h"

namespace {

std::string field(const std::string& body, const std::string& key) {
    char out[512];
    return qnet_account_json_string(body.c_str(), key.c_str(), out, sizeof(out)) ? out : "";
}

}  // namespace

std::string auth_standin_hex(const unsigned char* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[d[i] >> 4], s += digits[d[i] & 15];
    return s;
}

std::string auth_standin_proof(const std::string& secret, const std::string& nonce) {
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    // The HMAC key is the 64-character hex text of the secret's SHA-256, not its 32 raw bytes; a
    // client must do the same to match.
    std::string key = auth_standin_hex(digest, 32);
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(nonce.data()),
         nonce.size(), mac, &len);
    return auth_standin_hex(mac, len);
}

bool AuthServer::start() {
    listener = http_standin_listen("127.0.0.1", 0, &port);
    if (listener < 0) return false;
    thread = std::thread([this] {
        // The round limit ends the thread even if stop is not set.
        for (int i = 0; i < 6000 && !stop; ++i) {
            int fd = http_standin_accept(listener, 10);
            if (fd >= 0) serve(fd);
        }
    });
    return true;
}

void AuthServer::serve(int fd) {
    std::string req = http_standin_read_request(fd);
    // 5 is the length of "POST ", so "POST /auth/session HTTP/1.1" gives "/auth/session".
    std::string path = req.size() > 5 ? req.substr(5, req.find(' ', 5) - 5) : "";
    const size_t body_at = req.find("\r\n\r\n");
    std::string body = body_at == std::string::npos ? "" : req.substr(body_at + 4);
    int status = 200;
    std::string reply, raw;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m);
        paths.push_back(path);
        bodies.push_back(body);
        if (path == "/auth/discord/start" && !start_answer.empty()) {
            raw = start_answer;
        } else if (path == "/auth/discord/start") {
            status = offered ? 200 : 503;
            if (offered) reply = R"({"url":"http://127.0.0.1/signin?x=1","code":"c\"1"})";
        } else if (path == "/auth/discord/poll") {
            // polls_pending = 2 gives two 202 answers, then poll_status with poll_final from there
            // on.
            if (polls_pending > 0) {
                --polls_pending;
                status = 202;
            } else {
                status = poll_status;
                reply = poll_final;
            }
        } else if (path == "/auth/challenge") {
            delay = challenge_delay_ms;
            // Queued failures go out first, in order, without using up a nonce number.
            if (!challenge_failures.empty()) {
                status = challenge_failures.front();
                challenge_failures.erase(challenge_failures.begin());
            } else {
                // The nonce holds an escaped quote: the first is n1"q once decoded, and the proof
                // must cover that decoded text.
                reply = "{\"nonce\":\"n" + std::to_string(++nonce_count) + "\\\"q\"}";
            }
        } else {
            // The remaining paths need a proof over the nonce in their own body; a mismatch is
            // counted and gets 401.
            std::string expected = auth_standin_proof(secret, field(body, "nonce"));
            if (field(body, "proof") != expected) {
                ++bad_proofs;
                status = 401;
            } else if (path == "/auth/session") {
                reply = R"({"session":"tok-2","handle":"Ann","discord_username":"ann#1"})";
            } else if (path == "/auth/handle") {
                char escaped[200];
                qnet_account_json_value((field(body, "handle") + "!").c_str(), 160, escaped, sizeof(escaped));
                reply = std::string("{\"handle\":") + escaped + "}";
            }
        }
    }
    if (!raw.empty()) {
        send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        // A zero byte every 50 ms keeps the raw answer going for up to about 60 s, until the
        // client closes or stop is set; other connections wait meanwhile.
        for (int i = 0; i < 1200 && !stop; ++i) {
            char probe;
            if (recv(fd, &probe, 1, MSG_DONTWAIT) == 0) break;  // the client is done
            if (send(fd, "\0", 1, MSG_NOSIGNAL) != 1) break;
            usleep(50000);
        }
        close(fd);
        return;
    }
    // Sleeping outside the lock lets seen_paths answer during the delay.
    if (delay) usleep(static_cast<useconds_t>(delay) * 1000);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(reply.size()) +
                      "\r\n\r\n" + reply;
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    close(fd);
}

std::vector<std::string> AuthServer::seen_paths() {
    std::lock_guard<std::mutex> lock(m);
    return paths;
}

AuthServer::~AuthServer() {
    // stop comes first so that the join returns soon; the listener closes last, since the thread
    // accepts on it until then.
    stop = true;
    if (thread.joinable()) thread.join();
    if (listener >= 0) close(listener);
}
