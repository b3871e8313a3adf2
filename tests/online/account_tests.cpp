// Account sign-in against an /auth stand-in on 127.0.0.1 that checks every
// proof with libcrypto's HMAC: the URL and the secret file, resume, the
// browser sign-in, busy, change handle, revoke, and the proof itself.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "online/account.h"
#include "online/http_standin.h"
#include "online/stderr_capture.h"
#include "platform/net.h"
#include "platform/opener.h"
#include "support/fixtures.h"

namespace {

// Tests the account client against an HTTP server written here, which runs on its own thread and
// recomputes each proof with libcrypto. A test sets the server's knobs under its mutex, loads a
// secret, starts a job and waits for it to go idle before it reads the status, message, file and
// recorded requests. The server chooses its reply under the same mutex but sleeps and sends
// outside it, so a test can look at the requests while an answer is held back. In these tests a
// handle change returns its final result directly, and a sign-in asked for during another job is
// refused after a wait.
std::string hex(const unsigned char* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[d[i] >> 4], s += digits[d[i] & 15];
    return s;
}

// The proof as the server checks it: HMAC-SHA256 keyed by hex(SHA-256(secret)).
std::string oracle_proof(const std::string& secret, const std::string& nonce) {
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    // The key is the 64 characters of hex text, not the 32 raw bytes. That is exactly one SHA-256
    // block, so HMAC uses it without hashing it again.
    std::string key = hex(digest, 32);
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(nonce.data()),
         nonce.size(), mac, &len);
    return hex(mac, len);
}

// Reads with the client's own JSON reader and gives an empty string when that reports failure. A
// request without a proof therefore fails the comparison in serve and gets a 401.
std::string field(const std::string& body, const std::string& key) {
    char out[512];
    return qnet_account_json_string(body.c_str(), key.c_str(), out, sizeof(out)) ? out : "";
}

// The /auth stand-in. Every knob is read by the server thread under `m`.
struct AuthServer {
    std::mutex m;
    bool offered = true;
    // How many polls are answered with 202 before poll_status and poll_final are used. It counts
    // down as the polls arrive.
    int polls_pending = 0;
    std::string poll_final = R"({"session":"tok-1","handle":"Ann","discord_username":"ann#1","netplay_secret":"s e c","player_id":"p1"})";
    int poll_status = 200;
    std::vector<int> challenge_failures; // statuses answered before the real ones
    // Milliseconds by which a challenge answer is held back, whether it is a nonce or one of the
    // failures.
    int challenge_delay_ms = 0;
    std::string secret = "s e c";
    std::vector<std::string> paths;
    std::vector<std::string> bodies;
    int bad_proofs = 0;
    int nonce_count = 0;

    int listener = -1;
    uint16_t port = 0;
    // Atomic because the destructor sets it without taking the mutex while the thread's loop reads
    // it.
    std::atomic<bool> stop{false};
    std::thread thread;

    // Returns void because ASSERT_GE leaves the function with a bare return. Port 0 asks the
    // system for a free port, which url() then reports.
    void start() {
        listener = http_standin_listen("127.0.0.1", 0, &port);
        ASSERT_GE(listener, 0);
        thread = std::thread([this] {
            // The loop ends on stop or after 6000 rounds, so the thread cannot run on for ever. A
            // round without a connection just goes on to the next.
            for (int i = 0; i < 6000 && !stop; ++i) {
                int fd = http_standin_accept(listener, 10);
                if (fd >= 0) serve(fd);
            }
        });
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/lobby"; }

    void serve(int fd) {
        std::string req = http_standin_read_request(fd);
        // Skips the five characters of "POST " and stops at the next space. For "POST
        // /auth/challenge HTTP/1.1" that space is at 20, so 15 characters remain:
        // "/auth/challenge".
        std::string path = req.substr(5, req.find(' ', 5) - 5);
        std::string body = req.substr(req.find("\r\n\r\n") + 4);
        int status = 200;
        std::string reply;
        int delay = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            // Recorded before the delay below, so a test can tell that a request has arrived while
            // its answer is still held back.
            paths.push_back(path);
            bodies.push_back(body);
            if (path == "/auth/discord/start") {
                status = offered ? 200 : 503;
                // The code is c"1 once decoded. The quote makes the client unescape it on the way
                // in and escape it again in the poll body.
                if (offered) reply = R"({"url":"http://127.0.0.1/signin?x=1","code":"c\"1"})";
            } else if (path == "/auth/discord/poll") {
                if (polls_pending > 0) {
                    --polls_pending;
                    status = 202;
                } else {
                    status = poll_status;
                    reply = poll_final;
                }
            } else if (path == "/auth/challenge") {
                delay = challenge_delay_ms;
                if (!challenge_failures.empty()) {
                    // Statuses are used up from the front. With {500, 500, 500}, three challenges
                    // fail and a fourth would get a nonce.
                    status = challenge_failures.front();
                    challenge_failures.erase(challenge_failures.begin());
                } else {
                    // The count makes every nonce different, and the escaped quote makes the first
                    // one n1"q after decoding. A client that signed the raw JSON text would send a
                    // wrong proof.
                    reply = "{\"nonce\":\"n" + std::to_string(++nonce_count) + "\\\"q\"}";
                }
            } else {
                // The remaining paths all need a proof. A revoke with a good one matches neither
                // branch below and so gets a plain 200 with an empty body.
                std::string expected = oracle_proof(secret, field(body, "nonce"));
                if (field(body, "proof") != expected) {
                    ++bad_proofs;
                    status = 401;
                } else if (path == "/auth/session") {
                    reply = R"({"session":"tok-2","handle":"Ann","discord_username":"ann#1"})";
                } else if (path == "/auth/handle") {
                    char escaped[200];
                    // The added "!" lets a test tell the server's handle from the typed one. The
                    // result is escaped since a handle may contain quotes.
                    qnet_account_json_value((field(body, "handle") + "!").c_str(), 160, escaped, sizeof(escaped));
                    reply = std::string("{\"handle\":") + escaped + "}";
                }
            }
        }
        // Sleeps after the mutex is released; otherwise seen_paths() would block for the whole
        // delay and a test could not watch for the waiting request.
        if (delay) usleep(static_cast<useconds_t>(delay) * 1000);
        std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                          std::to_string(reply.size()) + "\r\n\r\n" + reply;
        // The client may have cancelled and closed its end. MSG_NOSIGNAL turns that into a failed
        // send instead of a SIGPIPE that would end the test program.
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        close(fd);
    }
    // Returns a copy, so the caller can walk the list while the server thread goes on adding to
    // its own.
    std::vector<std::string> seen_paths() {
        std::lock_guard<std::mutex> lock(m);
        return paths;
    }
    // The thread is joined before the listener closes, since its loop still accepts on that
    // descriptor. An answer being held back is waited out. If start() failed, there is no thread
    // to join.
    ~AuthServer() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// Filled by the opener that SetUp installs. It has no lock, so tests look at it once the job is
// idle.
std::vector<std::string> g_opened;
int record_open(const char* url) {
    g_opened.emplace_back(url);
    return 1;
}

// A missing file reads as an empty string, so a comparison with the expected line fails without a
// separate check.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Puts the account's process-wide state into a known condition around each test. The server is a
// member and outlives TearDown, so a late job can still finish its request there.
class Account : public ::testing::Test {
protected:
    AuthServer server;
    std::string dir;
    std::string path;
    StderrCapture* err = nullptr;
    void SetUp() override {
        qnet_account_reset_for_test();
        qnet_opener_set(record_open);
        qnet_account_set_sleep_unit_us(2000);
        g_opened.clear();
        dir = fresh_temp_dir("account");
        path = dir + "/netplay_secret";
        qnet_account_set_secret_path(path.c_str());
        server.start();
        err = new StderrCapture();
    }
    void TearDown() override {
        // Waits before the log is read and the opener restored, as a running job could still touch
        // both.
        qnet_account_wait_idle(10000);
        std::string log = err->text();
        delete err;
        EXPECT_EQ(log.find("s e c"), std::string::npos) << "the secret never reaches the log";
        EXPECT_EQ(log.find("tok-"), std::string::npos) << "nor a session token";
        qnet_opener_set(nullptr);
        qnet_account_set_sleep_unit_us(0);
        qnet_account_reset_for_test();
    }
    void write_secret(const std::string& line) { std::ofstream(path) << line; }
    void load() { qnet_account_load_secret(server.url().c_str()); }
    static std::string message() {
        char m[192];
        qnet_account_message(m, sizeof(m));
        return m;
    }
    static std::string session() {
        char s[1024];
        qnet_account_session(s, sizeof(s));
        return s;
    }
};

} // namespace

TEST_F(Account, UrlAndSecretFile) {
    qnet_account_load_secret("wss://lobby.test:9000/path");
    EXPECT_STREQ(qnet_account()->lobby_host, "lobby.test");
    EXPECT_EQ(qnet_account()->port, 9000);
    qnet_account_load_secret("ws://lobby.test/path");
    EXPECT_EQ(qnet_account()->port, 8765);

    // Each part starts from a reset and then names the path again before it loads, so nothing read
    // by the part before can satisfy its checks.
    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    // Splitting happens at the first space: the id is p1, the secret keeps its inner spaces, and
    // the carriage return and second line are dropped.
    write_secret("p1 s e c\r\nignored");
    load();
    EXPECT_STREQ(qnet_account()->player_id, "p1");
    EXPECT_STREQ(qnet_account()->secret, "s e c");

    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    write_secret("nospace\n");
    load();
    EXPECT_STREQ(qnet_account()->player_id, "");
    qnet_account_auto_resume();
    EXPECT_EQ(qnet_account()->busy.load(), 0) << "nothing loaded, no resume";

    // A file only in the current folder moves to the configured path.
    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    // Removes the file left by the part above, so that the load has to turn to the current folder.
    unlink(path.c_str());
    char cwd[512];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // A subfolder keeps the old file apart from the configured one, which has the same name one
    // level up.
    mkdir("cur", 0700);
    ASSERT_EQ(chdir("cur"), 0);
    std::ofstream("netplay_secret") << "p9 old\n";
    load();
    EXPECT_STREQ(qnet_account()->player_id, "p9");
    EXPECT_EQ(read_file(path), "p9 old\n");
    EXPECT_NE(access("netplay_secret", F_OK), 0) << "no readable copy stays behind";
    ASSERT_EQ(chdir(cwd), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(qnet_account_save_secret("p2", "t"), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only after every save";
    EXPECT_EQ(read_file(path), "p2 t\n");
}

TEST_F(Account, ResumeOutcomes) {
    struct Case {
        std::vector<int> failures;
        int status;
        bool file_kept;
        const char* message;
    } cases[] = {
        {{401}, 0, false, ""},
        {{500, 500, 500}, 3, true,
         "Could not reach the sign-in server. Your sign-in is saved; this will retry next time."},
        {{402}, 2, true, ""},
    };
    for (const Case& c : cases) {
        qnet_account_reset_for_test();
        qnet_account_set_secret_path(path.c_str());
        write_secret("p1 s e c\n");
        {
            std::lock_guard<std::mutex> lock(server.m);
            server.challenge_failures = c.failures;
        }
        load();
        qnet_account_auto_resume();
        ASSERT_TRUE(qnet_account_wait_idle(5000));
        EXPECT_EQ(qnet_account_status(), c.status) << c.failures[0];
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.file_kept) << c.failures[0];
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(session(), c.status == 2 ? "tok-2" : "");
    }
    EXPECT_EQ(server.bad_proofs, 0) << "the server accepted every proof";
    // Called without a reset on purpose: the loop's last case has already resumed, so this call
    // must start no job.
    qnet_account_auto_resume();
    EXPECT_EQ(qnet_account()->busy.load(), 0) << "once per run";
}

TEST_F(Account, BrowserSignIn) {
    {
        std::lock_guard<std::mutex> lock(server.m);
        // Gives 202 for the counts 3, 2 and 1, then the final answer, which with the start request
        // makes five.
        server.polls_pending = 3;
    }
    load();
    ASSERT_EQ(qnet_account_signin_start(), 0);
    ASSERT_TRUE(qnet_account_wait_idle(5000));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], "http://127.0.0.1/signin?x=1");
    EXPECT_EQ(qnet_account_status(), 2);
    EXPECT_EQ(read_file(path), "p1 s e c\n");
    char handle[64];
    qnet_account_handle(handle, sizeof(handle));
    EXPECT_STREQ(handle, "Ann");
    auto paths = server.seen_paths();
    ASSERT_EQ(paths.size(), 5u) << "start, three 202s, then 200";
    // Index 0 is the start request, so index 1 is the first poll.
    EXPECT_EQ(server.bodies[1], R"({"code":"c\"1"})") << "the code goes back escaped";

    // No reset is made between these cases, so they also show that a sign-in, unlike a resume, can
    // run again in the same run.
    struct Case {
        int status;
        std::string body;
        int result;
        const char* message;
    } cases[] = {
        {200, R"({"session":"tok-3","handle":"B"})", 2, ""},
        {403, R"({"error":"expired"})", 3,
         "That sign-in expired before it finished. Press Retry to start a new one."},
        {500, R"({"session":"tok-9"})", 3, "Discord sign-in did not complete. Press Retry."},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        {
            std::lock_guard<std::mutex> lock(server.m);
            server.poll_status = c.status;
            server.poll_final = c.body;
        }
        ASSERT_EQ(qnet_account_signin_start(), 0);
        ASSERT_TRUE(qnet_account_wait_idle(5000));
        EXPECT_EQ(qnet_account_status(), c.result) << c.body;
        EXPECT_EQ(message(), c.message) << c.body;
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "no secret in the answer: nothing stored";
    }
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.offered = false;
    }
    ASSERT_EQ(qnet_account_signin_start(), 0);
    ASSERT_TRUE(qnet_account_wait_idle(5000));
    EXPECT_EQ(message(), "This lobby server does not offer Discord sign-in.");
    EXPECT_EQ(qnet_account_signin_offered(), 0);

    // Cancel while polling ends the job and leaves the status alone.
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.offered = true;
        // Far more pending polls than fit into the 100 ms before the cancel, so the job cannot end
        // by reaching the final answer.
        server.polls_pending = 1000;
    }
    qnet_account_set_sleep_unit_us(50000);
    ASSERT_EQ(qnet_account_signin_start(), 0);
    qnet_sleep_us(100000);
    qnet_account()->cancel.store(1);
    ASSERT_TRUE(qnet_account_wait_idle(3000));
    EXPECT_EQ(qnet_account_status(), 1);
}

TEST_F(Account, BusyHandleRevokeAndOpener) {
    write_secret("p1 s e c\n");
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.challenge_delay_ms = 3000;
    }
    load();
    qnet_account_auto_resume();
    // The sign-in must collide with a running job, so the test first sees the challenge request
    // reach the server, for up to about 2 seconds.
    for (int i = 0; i < 2000 && server.seen_paths().empty(); ++i) qnet_sleep_us(1000); // the resume is waiting
    uint64_t started = qnet_now_ms();
    EXPECT_EQ(qnet_account_signin_start(), -1);
    // The call waits for the running job before it gives up with -1. The challenge delay of 3000
    // ms outlasts that wait, so the refusal is certain to be seen.
    EXPECT_GE(qnet_now_ms() - started, 1900u);
    EXPECT_EQ(message(), "Still finishing the last sign-in attempt. Try again in a moment.");
    ASSERT_TRUE(qnet_account_wait_idle(8000));
    {
        std::lock_guard<std::mutex> lock(server.m);
        // Lifted so that the handle change and the revoke get their nonces at once.
        server.challenge_delay_ms = 0;
    }

    EXPECT_EQ(qnet_account_change_handle("A \"quoted\" name"), 0);
    char handle[64];
    qnet_account_handle(handle, sizeof(handle));
    // The quotes survive both directions: escaped in the request, decoded by the server, escaped
    // in its reply and decoded again by the client.
    EXPECT_STREQ(handle, "A \"quoted\" name!");
    EXPECT_NE(server.bodies.back().find(R"("handle":"A \"quoted\" name")"), std::string::npos);
    EXPECT_EQ(qnet_account_change_handle(""), -1);

    ASSERT_EQ(qnet_account_signout(), 0);
    ASSERT_TRUE(qnet_account_wait_idle(5000));
    EXPECT_EQ(qnet_account_status(), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "revoke deletes the file";
    EXPECT_EQ(server.seen_paths().back(), "/auth/secret/revoke");
    EXPECT_EQ(server.bad_proofs, 0);
    EXPECT_EQ(qnet_account_change_handle("x"), -1);
    EXPECT_EQ(message(), "Sign in before changing your name.");

    for (const char* url : {"file:///etc/passwd", "http://a b", "javascript:x", "http://a\n"})
        EXPECT_EQ(qnet_open_url(url), 0) << url;
    // No clearing is needed before this check, because the refused sign-in above opened no page.
    EXPECT_TRUE(g_opened.empty()) << "refused URLs never reach the opener";
}

TEST(AccountProof, Rfc4231AndTheNonceProof) {
    struct Case {
        std::string key, data, mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        // Room for the 64 hex digits of a 32-byte MAC and the terminator.
        char out[65];
        qnet_account_proof(c.key.c_str(), c.data.c_str(), out);
        EXPECT_EQ(std::string(out), c.mac) << c.data;
    }
    char proof[65];
    qnet_account_nonce_proof("s e c", "n1", proof);
    EXPECT_EQ(std::string(proof), oracle_proof("s e c", "n1"));
    char exact[65];
    // A key of exactly one block sits on the border between padding and hashing, which the vectors
    // above, at 4, 20 and 131 bytes, do not touch.
    std::string key64(64, 'k');
    qnet_account_proof(key64.c_str(), "m", exact);
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key64.data(), 64, reinterpret_cast<const unsigned char*>("m"), 1, mac, &len);
    EXPECT_EQ(std::string(exact), hex(mac, len)) << "a 64-byte key is used unchanged";
}
