// Account sign-in against the /auth stand-in on 127.0.0.1 (it checks every
// proof with libcrypto's HMAC): the URL and the secret file, resume, the
// browser sign-in, busy, change handle, revoke, and the proof itself.
#include <gtest/gtest.h>
#include <algorithm>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include "support/online/auth_standin.h"
#include "support/online/http_standin.h"
#include "online/account/account.h"
#include "support/online/stderr_capture.h"
#include "platform/net.h"
#include "platform/opener.h"
#include "support/fixtures.h"

namespace {

// Drives the account client from loading a stored secret to revoking it, and checks the status,
// message, stored file and requests that result. The fixture resets the process-wide account
// state, puts a recorder in place of the browser opener and starts the server. A test then sets
// the server's knobs under its mutex, loads the secret file and starts a job. Jobs run in the
// background, so results are read after qnet_account_wait_idle; the recorded URLs have no lock of
// their own and rely on that wait too.
std::vector<std::string> g_opened;
// Stands in for the real opener once SetUp passes it to qnet_opener_set. It returns 1, where a
// refused URL makes qnet_open_url return 0, so a sign-in carries on to its polls without a
// browser.
int record_open(const char* url) {
    g_opened.emplace_back(url);
    return 1;
}

// Owns the server, the temporary folder and the stderr capture. TearDown runs before the members
// are destroyed, so a job still in flight keeps a live server while it is waited for.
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
        // The path is set after the reset, and tests that reset again repeat that order before
        // they load, which keeps their reads and writes inside the temporary folder.
        qnet_account_set_secret_path(path.c_str());
        ASSERT_TRUE(server.start());
        err = new StderrCapture();
    }
    void TearDown() override {
        // The wait comes first because a running job could still write to stderr after the log was
        // read, or call the opener after it was put back.
        qnet_account_wait_idle(10000);
        std::string log = err->text();
        delete err;
        // The stored secret holds spaces, so a chance match in ordinary log text is unlikely. The
        // "tok-" prefix covers tok-2, tok-3 and tok-9 alike.
        EXPECT_EQ(log.find("s e c"), std::string::npos) << "the secret never reaches the log";
        EXPECT_EQ(log.find("tok-"), std::string::npos) << "nor a session token";
        qnet_opener_set(nullptr);
        qnet_account_set_sleep_unit_us(0);
        qnet_account_reset_for_test();
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a following load() reads it.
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

// A handle change is started without waiting; asked again with the same
// name until it answers (bounded).
int handle_change(const char* name) {
    // A result of 1 means the request is still pending. The loop asks up to 2000 times with 5 ms
    // between, about 10 seconds, and gives back 1 if no answer came by then.
    int rc = qnet_account_change_handle(name);
    if (rc != 1) return rc;
    for (int i = 0; i < 2000 && rc == 1; ++i) {
        qnet_sleep_us(5000);
        rc = qnet_account_change_handle(name);
    }
    return rc;
}

} // namespace

TEST_F(Account, UrlAndSecretFile) {
    // The scheme and the path are cut away from the host, and an explicit port wins. Without one,
    // as in the next URL, the port is 8765.
    qnet_account_load_secret("wss://lobby.test:9000/path");
    EXPECT_STREQ(qnet_account()->lobby_host, "lobby.test");
    EXPECT_EQ(qnet_account()->port, 9000);
    qnet_account_load_secret("ws://lobby.test/path");
    EXPECT_EQ(qnet_account()->port, 8765);

    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    // The id ends at the first space and the secret runs to the end of the line, so the secret
    // keeps its own spaces and loses the carriage return. The second line is not read into either
    // field.
    write_secret("p1 s e c\r\nignored");
    load();
    EXPECT_STREQ(qnet_account()->player_id, "p1");
    EXPECT_STREQ(qnet_account()->secret, "s e c");

    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    // A line without a space cannot be split into id and secret, so neither is taken and the
    // resume below has nothing to work with.
    write_secret("nospace\n");
    load();
    EXPECT_STREQ(qnet_account()->player_id, "");
    qnet_account_auto_resume();
    EXPECT_EQ(qnet_account()->busy.load(), 0) << "nothing loaded, no resume";

    // A file only in the current folder moves to the configured path.
    qnet_account_reset_for_test();
    qnet_account_set_secret_path(path.c_str());
    // The configured file must be missing, or the load would find it and not look in the current
    // folder.
    unlink(path.c_str());
    char cwd[512];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The old file needs a folder of its own: dir/netplay_secret is the configured path itself, so
    // a file made directly in dir would not exercise the move.
    mkdir("cur", 0700);
    ASSERT_EQ(chdir("cur"), 0);
    std::ofstream("netplay_secret") << "p9 old\n";
    load();
    EXPECT_STREQ(qnet_account()->player_id, "p9");
    EXPECT_EQ(read_text_file(path), "p9 old\n");
    EXPECT_NE(access("netplay_secret", F_OK), 0) << "no readable copy stays behind";
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. The old file was made by a plain stream with the umask's
    // usual mode, so 0600 here shows that the move tightens the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(qnet_account_save_secret("p2", "t"), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only after every save";
    EXPECT_EQ(read_text_file(path), "p2 t\n");
}

TEST_F(Account, ResumeOutcomes) {
    // A 401 forgets the sign-in and deletes the file, ending at status 0. Repeated 500s end at 3
    // but keep the file for a later run. A single 402 does not stop the resume, which still ends
    // signed in at 2.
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
        // Without the reset, the second case would start no job, since a resume runs once per run;
        // the last lines of this test check that rule by leaving the reset out.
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
    qnet_account_auto_resume();
    EXPECT_EQ(qnet_account()->busy.load(), 0) << "once per run";
}

TEST_F(Account, BrowserSignIn) {
    {
        std::lock_guard<std::mutex> lock(server.m);
        // Together with the start request and the final answer, three pending polls make the five
        // requests counted below.
        server.polls_pending = 3;
    }
    load();
    ASSERT_EQ(qnet_account_signin_start(), 0);
    ASSERT_TRUE(qnet_account_wait_idle(5000));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], "http://127.0.0.1/signin?x=1");
    EXPECT_EQ(qnet_account_status(), 2);
    // The id and secret came from the final poll answer and were saved in the same "id secret"
    // line that a load reads back.
    EXPECT_EQ(read_text_file(path), "p1 s e c\n");
    char handle[64];
    qnet_account_handle(handle, sizeof(handle));
    EXPECT_STREQ(handle, "Ann");
    auto paths = server.seen_paths();
    ASSERT_EQ(paths.size(), 5u) << "start, three 202s, then 200";
    EXPECT_EQ(server.bodies[1], R"({"code":"c\"1"})") << "the code goes back escaped";

    // The HTTP status decides before the body does: the 500 carries a session and still ends at 3.
    // The 403 has its own message, and a 200 without a secret signs in for this run alone.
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
        // The file from the sign-in before is removed first, so that a file found after the job
        // could only have been written by that job.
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
        // With 1000 pending polls and the longer sleep unit set below, the job is still polling
        // when the cancel flag is raised 100 ms later. Status 1, a sign-in under way, is then left
        // as it was.
        server.polls_pending = 1000;
    }
    qnet_account_set_sleep_unit_us(50000);
    ASSERT_EQ(qnet_account_signin_start(), 0);
    qnet_sleep_us(100000);
    qnet_account()->cancel.store(1);
    ASSERT_TRUE(qnet_account_wait_idle(3000));
    EXPECT_EQ(qnet_account_status(), 1);
}

// A server that answers a sign-in start with anything but a sign-in offers
// none, and says so as soon as its answer is in, even when it keeps the
// line open; only no answer at all reads as an unreachable server.
TEST_F(Account, SigninStartAnswers) {
    // Binding port 0 lets the system pick a free port. Closing the socket keeps the number but
    // leaves no listener, so a connection there is refused.
    const int closed_port = [] {
        uint16_t port = 0;
        int fd = http_standin_listen("127.0.0.1", 0, &port);
        close(fd);
        return (int)port;
    }();
    const struct {
        const char* what;
        std::string answer;  // empty: the 503 of a server without the service
        bool reached;
    } cases[] = {
        {"503", "", true},
        {"a lobby server's WebSocket answer", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", true},
        {"404 on a kept line", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true},
        {"nothing listening", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qnet_account_reset_for_test();
        qnet_account_set_secret_path(path.c_str());
        {
            std::lock_guard<std::mutex> lock(server.m);
            server.offered = false;
            server.start_answer = c.answer;
        }
        if (c.reached) load();
        else qnet_account_load_secret(("ws://127.0.0.1:" + std::to_string(closed_port) + "/lobby").c_str());
        ASSERT_EQ(qnet_account_signin_start(), 0);
        // Bounded far beyond the answer; a client that read on until the
        // line closed would still be reading the trickle.
        ASSERT_TRUE(qnet_account_wait_idle(20000));
        EXPECT_EQ(qnet_account_status(), 3);
        EXPECT_EQ(message(), c.reached ? "This lobby server does not offer Discord sign-in."
                                       : "Could not reach the lobby server to start the sign-in.");
        EXPECT_EQ(qnet_account_signin_offered(), 0);
        EXPECT_TRUE(g_opened.empty());
    }
}

TEST_F(Account, BusyHandleRevokeAndOpener) {
    write_secret("p1 s e c\n");
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.challenge_delay_ms = 3000;
    }
    load();
    qnet_account_auto_resume();
    // Waits until the server has recorded a request, so the resume is truly held up by the 3000 ms
    // delay and not merely about to start.
    for (int i = 0; i < 2000 && server.seen_paths().empty(); ++i) qnet_sleep_us(1000); // the resume is waiting
    // The sign-in is asked for at once; the worker starts it when the
    // resume has stopped.
    uint64_t started = qnet_now_ms();
    EXPECT_EQ(qnet_account_signin_start(), 0);
    // The limit of 200 ms lies far below the 3000 ms delay, so a call that waited for the resume
    // would fail here.
    EXPECT_LT(qnet_now_ms() - started, 200u) << "the caller never waits for the running job";
    EXPECT_EQ(qnet_account_status(), 1);
    EXPECT_EQ(message(), "Starting the sign-in\xE2\x80\xA6");
    ASSERT_TRUE(qnet_account_wait_idle(8000));
    const std::vector<std::string> paths = server.seen_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/auth/discord/start"), paths.end())
        << "the queued sign-in ran after the resume";
    EXPECT_EQ(g_opened.size(), 1u) << "and opened its page";
    // Cleared so that the last check of this test sees nothing but what the refused URLs might
    // add.
    g_opened.clear();
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.challenge_delay_ms = 0;
    }

    EXPECT_EQ(qnet_account_change_handle("A \"quoted\" name"), 1) << "the caller never waits for the server";
    // Asking again with the same name collects the result of the request started above, where a
    // different name would be a new request.
    EXPECT_EQ(handle_change("A \"quoted\" name"), 0);
    char handle[64];
    qnet_account_handle(handle, sizeof(handle));
    // The exclamation mark was not in the name sent, so the handle shown is the one from the
    // server's answer.
    EXPECT_STREQ(handle, "A \"quoted\" name!");
    EXPECT_NE(server.bodies.back().find(R"("handle":"A \"quoted\" name")"), std::string::npos);
    EXPECT_EQ(qnet_account_change_handle(""), -1);

    ASSERT_EQ(qnet_account_signout(), 0);
    ASSERT_TRUE(qnet_account_wait_idle(5000));
    EXPECT_EQ(qnet_account_status(), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "revoke deletes the file";
    EXPECT_EQ(server.seen_paths().back(), "/auth/secret/revoke");
    EXPECT_EQ(server.bad_proofs, 0);
    EXPECT_EQ(handle_change("x"), -1);
    EXPECT_EQ(message(), "Sign in before changing your name.");

    // One URL has a scheme other than http, one holds a space, one is a script and one ends in a
    // control character.
    for (const char* url : {"file:///etc/passwd", "http://a b", "javascript:x", "http://a\n"})
        EXPECT_EQ(qnet_open_url(url), 0) << url;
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
        char out[65];
        qnet_account_proof(c.key.c_str(), c.data.c_str(), out);
        EXPECT_EQ(std::string(out), c.mac) << c.data;
    }
    char proof[65];
    qnet_account_nonce_proof("s e c", "n1", proof);
    EXPECT_EQ(std::string(proof), auth_standin_proof("s e c", "n1"));
    char exact[65];
    // 64 bytes is the edge of that rule: a key exactly one block long must not be hashed, so an
    // off-by-one in the comparison would give a different result here.
    std::string key64(64, 'k');
    qnet_account_proof(key64.c_str(), "m", exact);
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key64.data(), 64, reinterpret_cast<const unsigned char*>("m"), 1, mac, &len);
    EXPECT_EQ(std::string(exact), auth_standin_hex(mac, len)) << "a 64-byte key is used unchanged";
}
