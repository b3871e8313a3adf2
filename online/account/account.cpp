// The account's worker jobs (browser sign-in, resume, name change, revoke) and its main-thread face.
#include "online/account/account.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include "netplay/log_text.h"
#include "platform/net.h"
#include "platform/opener.h"

namespace {

constexpr int kDefaultPort = 8765;
// With the default unit, a poll waits 8 * 0.25 s = 2 s, so 150 polls give the player about five
// minutes, plus the time of the requests.
constexpr int kMaxPolls = 150;
// The message while the sign-in is asked for and no browser has opened yet.
constexpr const char* kStartingText = "Starting the sign-in\xE2\x80\xA6";
constexpr const char* kCheckingText = "Checking your saved sign-in\xE2\x80\xA6";
uint32_t g_sleep_unit_us = 250000; // the poll's wait is 8 of these

// [SECTION] Job helpers: texts under the lock, failure, cancel and the proof

template <size_t N> void set_text(QnetAccount* a, char (&field)[N], const char* text) {
    // Worker and main thread both use these texts. The lock is taken here, so a caller that
    // already holds a->texts would deadlock. Null becomes an empty text and a long one is cut to
    // the field.
    std::lock_guard<std::mutex> lock(a->texts);
    snprintf(field, N, "%s", text ? text : "");
}

// Hands out a copy, never a pointer into the account, because a job may rewrite the field at any
// moment.
template <size_t N> void copy_text(QnetAccount* a, const char (&field)[N], char* out, size_t capacity) {
    if (!out || !capacity) return;
    std::lock_guard<std::mutex> lock(a->texts);
    snprintf(out, capacity, "%s", field);
}

// The message is stored before the status, so a reader that sees status 3 through an acquire load
// finds the matching text.
void fail(QnetAccount* a, const char* message) {
    set_text(a, a->message, message);
    a->status.store(3, std::memory_order_release);
}

bool cancelled(const QnetAccount* a) { return a->cancel.load(std::memory_order_acquire) != 0; }

// Sleeps in units, stopping early on cancel; false when cancelled.
bool sleep_units(QnetAccount* a, int units) {
    // Short units keep a cancel quick: by default it is noticed within about 0.25 s instead of
    // after the full wait.
    for (int i = 0; i < units; ++i) {
        if (cancelled(a)) return false;
        qnet_sleep_us(g_sleep_unit_us);
    }
    return !cancelled(a);
}

// A job's own copy of the id and secret, so no lock is held while its requests run.
struct Credentials {
    char player_id[64];
    char secret[96];
};

bool credentials(QnetAccount* a, Credentials* c) {
    // Both texts are read under one lock, so they belong together. False means at least one is
    // empty and there is nothing to prove.
    std::lock_guard<std::mutex> lock(a->texts);
    snprintf(c->player_id, sizeof(c->player_id), "%s", a->player_id);
    snprintf(c->secret, sizeof(c->secret), "%s", a->secret);
    return c->player_id[0] && c->secret[0];
}

// Asks for a nonce and writes the proof; the HTTP status of the challenge
// (200 with a nonce) or -100 when the answer had no nonce.
int challenge(const Credentials& c, char* nonce, size_t nonce_capacity, char proof[65]) {
    char id[160], body[256], reply[4096];
    qnet_account_json_value(c.player_id, 128, id, sizeof(id));
    // The format has no quotes around %s: the helper's output has to be a complete JSON value.
    snprintf(body, sizeof(body), "{\"player_id\":%s}", id);
    int status = qnet_account_http_post("/auth/challenge", body, reply, sizeof(reply));
    // Negative transport results pass through unchanged too, so callers can tell a refusal from a
    // lost connection.
    if (status != 200) return status;
    // -100 is no HTTP status, so resume_attempt counts a missing nonce as transient and keeps the
    // saved sign-in.
    if (!qnet_account_json_string(reply, "nonce", nonce, nonce_capacity)) return -100;
    // The request that follows carries this proof and the nonce, not the secret itself.
    qnet_account_nonce_proof(c.secret, nonce, proof);
    return 200;
}

// [SECTION] Browser sign-in

void read_signin(QnetAccount* a, const char* reply) {
    // The reply is parsed into locals before the lock is taken; the three texts are then replaced
    // in one step.
    char session[1024], handle[64], linked[64];
    qnet_account_json_string(reply, "session", session, sizeof(session));
    qnet_account_json_string(reply, "handle", handle, sizeof(handle));
    qnet_account_json_string(reply, "discord_username", linked, sizeof(linked));
    std::lock_guard<std::mutex> lock(a->texts);
    snprintf(a->session, sizeof(a->session), "%s", session);
    snprintf(a->handle, sizeof(a->handle), "%s", handle);
    snprintf(a->linked_name, sizeof(a->linked_name), "%s", linked);
    // The local copy of the session is a credential, so it doesn't stay on the stack.
    memset(session, 0, sizeof(session));
}

// A failed poll's line: the status and a short cleaned body, never one
// that may carry a credential.
void log_poll_failure(int status, const char* reply) {
    char shown[121] = "";
    // The whole reply is searched before it is cut to 120 characters, so a key further on also
    // keeps the body out of the log.
    if (!strstr(reply, "netplay_secret") && !strstr(reply, "session")) {
        char cut[121];
        snprintf(cut, sizeof(cut), "%.120s", reply);
        qnet_log_text(shown, sizeof(shown), cut);
    }
    fprintf(stderr, "qnet_account: poll ended with HTTP %d %s\n", status, shown);
}

// Runs on the worker: asks for a URL and a code, opens the browser, then polls with the code until
// the server gives a final answer. The caller has already set status 1; each way out except a
// cancel sets 2 or 3.
void browser_signin(QnetAccount* a) {
    char reply[4096];
    int status = qnet_account_http_post("/auth/discord/start", "{}", reply, sizeof(reply));
    char url[1024], code[128];
    // The && chain means url and code may be used only when `started` is true.
    const bool started = status == 200 && qnet_account_json_string(reply, "url", url, sizeof(url)) &&
                         qnet_account_json_string(reply, "code", code, sizeof(code));
    if (!started && status >= 100) {
        // The server answered (503, or anything that starts no sign-in,
        // such as a lobby server without the service): it offers none.
        a->not_offered.store(1, std::memory_order_release);
        fail(a, "This lobby server does not offer Discord sign-in.");
        return;
    }
    if (!started) {
        // No answer at all: the pages offer the guest path all the same.
        a->unreachable.store(1, std::memory_order_release);
        fail(a, "Could not reach the lobby server to start the sign-in.");
        return;
    }
    // The server does offer sign-in, so an earlier "not offered" is withdrawn. The `unreachable`
    // flag is cleared in qnet_account_signin_start instead.
    a->not_offered.store(0, std::memory_order_release);
    set_text(a, a->code, code);
    if (!qnet_open_url(url)) {
        fail(a, "Could not launch a browser. Check your default browser setup, then press Retry.");
        return;
    }
    set_text(a, a->message, ""); // the browser is open: now the wait is for the player
    char escaped[200], body[256];
    // The body is the same for each poll, so it is built once before the loop.
    qnet_account_json_value(code, 160, escaped, sizeof(escaped));
    snprintf(body, sizeof(body), "{\"code\":%s}", escaped);
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        // A cancelled job leaves without touching status or message: qnet_account_signin_start has
        // already set both for the sign-in that comes next.
        if (cancelled(a)) return;
        status = qnet_account_http_post("/auth/discord/poll", body, reply, sizeof(reply));
        if (status == 200) {
            // Session and names are stored, and the secret saved, before status becomes 2, so
            // whoever sees "signed in" can read them at once.
            read_signin(a, reply);
            char secret[96], id[64];
            // Saved only when both values are present, since neither is any use for a later resume
            // without the other.
            if (qnet_account_json_string(reply, "netplay_secret", secret, sizeof(secret)) &&
                qnet_account_json_string(reply, "player_id", id, sizeof(id)))
                qnet_account_save_secret(id, secret);
            memset(secret, 0, sizeof(secret));
            // The raw reply held the session and the secret as well.
            memset(reply, 0, sizeof(reply));
            a->status.store(2, std::memory_order_release);
            return;
        }
        // 202 means the player hasn't finished in the browser yet; anything other than 200 or 202
        // ends the sign-in.
        if (status == 202) {
            if (!sleep_units(a, 8)) return;
            continue;
        }
        log_poll_failure(status, reply);
        if (status == 403 && strstr(reply, "expired"))
            fail(a, "That sign-in expired before it finished. Press Retry to start a new one.");
        else if (status < 0)
            fail(a, "Lost contact with the lobby server during sign-in. Press Retry.");
        else
            fail(a, "Discord sign-in did not complete. Press Retry.");
        return;
    }
    // Reached after the last poll. A cancel at this point must not replace the starting text of
    // the queued sign-in with a failure.
    if (!cancelled(a)) fail(a, "Discord did not answer in time. Press Retry.");
}

// [SECTION] Resuming a saved sign-in

enum Attempt { kSuccess, kRejected, kTransient };

// One pass of challenge, proof and session request. The result decides what happens to the saved
// secret: kRejected makes resume() forget it, kTransient only leads to another try.
Attempt resume_attempt(QnetAccount* a) {
    Credentials c;
    if (!credentials(a, &c)) return kRejected;
    char nonce[128], proof[65];
    int status = challenge(c, nonce, sizeof(nonce), proof);
    // Only these answers count as a refusal of the credentials. Timeouts, a missing nonce and
    // server errors such as 500 must stay transient, or a short outage would delete the saved
    // sign-in.
    if (status == 401 || status == 403 || status == 404) return kRejected;
    if (status != 200) return kTransient;
    char id[160], nonce_value[300], body[640], reply[4096];
    qnet_account_json_value(c.player_id, 128, id, sizeof(id));
    qnet_account_json_value(nonce, 260, nonce_value, sizeof(nonce_value));
    snprintf(body, sizeof(body), "{\"player_id\":%s,\"nonce\":%s,\"proof\":\"%s\"}", id, nonce_value, proof);
    status = qnet_account_http_post("/auth/session", body, reply, sizeof(reply));
    if (status == 401 || status == 403 || status == 404) return kRejected;
    if (status != 200) return kTransient;
    read_signin(a, reply);
    memset(reply, 0, sizeof(reply));
    std::lock_guard<std::mutex> lock(a->texts);
    // A 200 that leaves no session isn't a success, but it isn't a refusal either.
    return a->session[0] ? kSuccess : kTransient;
}

void clear_session(QnetAccount* a) {
    std::lock_guard<std::mutex> lock(a->texts);
    memset(a->session, 0, sizeof(a->session));
}

void resume(QnetAccount* a) {
    // Three tries, at once, after 250 ms and after a further 750 ms, so the waits add up to one
    // second.
    const int waits_ms[] = {0, 250, 750};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (cancelled(a)) return;
        if (waits_ms[attempt]) {
            qnet_sleep_us(static_cast<uint32_t>(waits_ms[attempt]) * 1000);
            if (cancelled(a)) return;
        }
        Attempt r = resume_attempt(a);
        if (r == kSuccess) {
            set_text(a, a->message, "");
            a->status.store(2, std::memory_order_release);
            return;
        }
        // The server refused the credentials, so trying again is pointless: they are forgotten and
        // the account returns to signed out, without an error message.
        if (r == kRejected) {
            set_text(a, a->message, "");
            clear_session(a);
            qnet_account_forget_secret();
            a->status.store(0, std::memory_order_release);
            return;
        }
    }
    // All three tries were transient. The session goes but the secret stays, so a later start can
    // try again.
    clear_session(a);
    fail(a, "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
}

// [SECTION] Changing the handle and revoking the secret

// The handle change's answer: 0 changed, else -1 with the message set.
int change_handle(QnetAccount* a) {
    // Leaves the sign-in status alone: a refused name doesn't sign the player out. The outcome
    // goes through handle_result and the message.
    Credentials c;
    if (!credentials(a, &c)) {
        set_text(a, a->message, "Sign in before changing your name.");
        return -1;
    }
    char nonce[128], proof[65];
    // Each signed request gets its own nonce and proof instead of reusing earlier ones.
    if (challenge(c, nonce, sizeof(nonce), proof) != 200) {
        set_text(a, a->message, "Could not reach the lobby server.");
        return -1;
    }
    char id[160], nonce_value[300], handle[200], body[1024], reply[4096];
    char requested[64];
    // Read under the lock into a local, as the main thread owns the request text.
    copy_text(a, a->requested_handle, requested, sizeof(requested));
    qnet_account_json_value(c.player_id, 128, id, sizeof(id));
    qnet_account_json_value(nonce, 260, nonce_value, sizeof(nonce_value));
    qnet_account_json_value(requested, 160, handle, sizeof(handle));
    snprintf(body, sizeof(body), "{\"player_id\":%s,\"nonce\":%s,\"proof\":\"%s\",\"handle\":%s}", id, nonce_value,
             proof, handle);
    char got[64];
    if (qnet_account_http_post("/auth/handle", body, reply, sizeof(reply)) == 200 &&
        qnet_account_json_string(reply, "handle", got, sizeof(got))) {
        // Keeps the name the server returned, which needn't be the one asked for.
        set_text(a, a->handle, got);
        return 0;
    }
    set_text(a, a->message, "That name can't be used. Please pick another one.");
    return -1;
}

// Stored last, so a main thread that reads the result with acquire also sees the new handle or
// message.
void set_handle(QnetAccount* a) { a->handle_result.store(change_handle(a), std::memory_order_release); }

void revoke(QnetAccount* a) {
    Credentials c;
    char nonce[128], proof[65];
    // The server is told first because the proof needs the secret. Its answer is ignored, and
    // signing out locally goes on even when it can't be reached.
    if (credentials(a, &c) && challenge(c, nonce, sizeof(nonce), proof) == 200) {
        char id[160], nonce_value[300], body[640], reply[4096];
        qnet_account_json_value(c.player_id, 128, id, sizeof(id));
        qnet_account_json_value(nonce, 260, nonce_value, sizeof(nonce_value));
        snprintf(body, sizeof(body), "{\"player_id\":%s,\"nonce\":%s,\"proof\":\"%s\"}", id, nonce_value, proof);
        qnet_account_http_post("/auth/secret/revoke", body, reply, sizeof(reply));
    }
    qnet_account_forget_secret();
    {
        std::lock_guard<std::mutex> lock(a->texts);
        memset(a->session, 0, sizeof(a->session));
        a->handle[0] = a->linked_name[0] = 0;
    }
    a->status.store(0, std::memory_order_release);
}

// [SECTION] The worker thread and its single job slot

// A browser sign-in asked for while another job ran: started by the worker
// when that job ends, so the asking thread never waits. Under g_start_lock.
std::mutex g_start_lock;
// A flag, not a count: several requests during one job lead to a single sign-in.
bool g_browser_queued = false;

void worker(int job) {
    QnetAccount* a = qnet_account();
    for (;;) {
        if (job == QNET_JOB_BROWSER) browser_signin(a);
        else if (job == QNET_JOB_RESUME) resume(a);
        else if (job == QNET_JOB_HANDLE) set_handle(a);
        else if (job == QNET_JOB_REVOKE) revoke(a);
        std::lock_guard<std::mutex> hold(g_start_lock);
        if (!g_browser_queued) break;
        g_browser_queued = false;
        // The request that queued this sign-in set cancel to stop the previous job; left set, it
        // would stop the new one at its first poll.
        a->cancel.store(0, std::memory_order_release);
        // The job that just ended may have written its own message and status, so both are set
        // again for the new one.
        set_text(a, a->message, kStartingText);
        a->status.store(1, std::memory_order_release);
        job = a->job = QNET_JOB_BROWSER;
    }
    a->busy.store(0, std::memory_order_release);
}

// One job at a time. `busy` is tested and set in separate steps, so jobs must be started from one
// thread.
int start_job(QnetAccount* a, int job) {
    if (a->busy.load(std::memory_order_acquire)) return -1;
    a->job = job;
    // Set before the thread exists: a quick job could otherwise finish and clear it first, and
    // this store would then leave it set for good.
    a->busy.store(1, std::memory_order_release);
    try {
        // Detached, so nobody joins it; the end of a job shows only in `busy`. std::thread throws
        // when the system can't create a thread, and the slot is then released.
        std::thread(worker, job).detach();
    } catch (...) {
        a->busy.store(0, std::memory_order_release);
        return -1;
    }
    return 0;
}

bool busy(const QnetAccount* a) { return a->busy.load(std::memory_order_acquire) != 0; }

} // namespace

// [SECTION] The account's face: the secret, the jobs and the reads

QnetAccount* qnet_account() {
    // Created on first use and never deleted, so a detached worker's pointer stays valid even
    // while the program shuts down.
    static QnetAccount* account = [] {
        QnetAccount* a = new QnetAccount();
        a->port = kDefaultPort;
        return a;
    }();
    return account;
}

// Tests: the poll waits 8 units between polls.
void qnet_account_set_sleep_unit_us(uint32_t us) { g_sleep_unit_us = us ? us : 250000; }

void qnet_account_load_secret(const char* lobby_url) {
    QnetAccount* a = qnet_account();
    {
        std::lock_guard<std::mutex> lock(a->texts);
        // Host, port and TLS are reset on each call, so a URL without a port falls back to
        // kDefaultPort, not to the previous server's port.
        a->lobby_host[0] = 0;
        a->port = kDefaultPort;
        a->tls = 0;
        if (lobby_url) {
            const char* p = lobby_url;
            if (strncmp(p, "ws://", 5) == 0) p += 5;
            else if (strncmp(p, "wss://", 6) == 0) p += 6, a->tls = 1;
            char hostport[192];
            // Keeps what precedes the first slash: "host:9000/ws" gives "host:9000", then host
            // "host" and port 9000.
            snprintf(hostport, sizeof(hostport), "%.*s", static_cast<int>(strcspn(p, "/")), p);
            char* colon = strrchr(hostport, ':');
            // A colon followed by "]" is part of a bracketed IPv6 address, not a port: "[::1]"
            // keeps the default, "[::1]:9000" gives 9000.
            if (colon && !strchr(colon, ']')) {
                a->port = atoi(colon + 1);
                *colon = 0;
            }
            snprintf(a->lobby_host, sizeof(a->lobby_host), "%s", hostport);
        }
        // A later call may change the server, but a secret already loaded isn't read from the file
        // again.
        if (a->loaded) return;
    }
    qnet_account_read_secret_file();
}

void qnet_account_set_secret_path(const char* path) {
    QnetAccount* a = qnet_account();
    set_text(a, a->secret_path, path);
}

void qnet_account_auto_resume() {
    QnetAccount* a = qnet_account();
    if (a->resume_attempted || busy(a)) return;
    Credentials c;
    // Returns before resume_attempted is set, so a call made before the secret is loaded doesn't
    // use up the single automatic try.
    if (!credentials(a, &c)) return;
    a->resume_attempted = 1;
    set_text(a, a->message, kCheckingText);
    // Set before the job starts, so it can't overwrite the status the worker stores at its end.
    a->status.store(1, std::memory_order_release);
    if (start_job(a, QNET_JOB_RESUME) != 0) a->status.store(0, std::memory_order_release);
}

int qnet_account_signin_start() {
    QnetAccount* a = qnet_account();
    // The worker takes the same lock between jobs, so it sees the cancel and the queued flag
    // together.
    std::lock_guard<std::mutex> hold(g_start_lock);
    a->unreachable.store(0, std::memory_order_release);
    set_text(a, a->message, kStartingText);
    a->status.store(1, std::memory_order_release);
    if (busy(a)) {
        // The running job stops at its next step; the worker then starts this one.
        a->cancel.store(1, std::memory_order_release);
        // Returns 0 because the sign-in is accepted, though not yet running. Only the browser and
        // resume jobs look at cancel; a name change or a revoke runs to its end first.
        g_browser_queued = true;
        return 0;
    }
    // A cancel left from earlier would end the new job early.
    a->cancel.store(0, std::memory_order_release);
    if (start_job(a, QNET_JOB_BROWSER) == 0) return 0;
    fail(a, "Could not start the sign-in.");
    return -1;
}

// Meant to be called repeatedly with the same name: 1 while the request runs, then once its
// result, 0 for changed or -1 for refused.
int qnet_account_change_handle(const char* name) {
    QnetAccount* a = qnet_account();
    if (!name || !*name) return -1;
    if (a->handle_asked) {
        bool same;
        {
            std::lock_guard<std::mutex> lock(a->texts);
            same = strcmp(a->requested_handle, name) == 0;
        }
        const int result = a->handle_result.load(std::memory_order_acquire);
        if (same && result == 1) return 1;
        // Delivering the result clears the request, so the next call with this name asks the
        // server again.
        if (same) {
            a->handle_asked = 0;
            return result;
        }
    }
    if (busy(a)) return -1;
    set_text(a, a->requested_handle, name);
    set_text(a, a->message, "");
    // Pending is stored before the start; afterwards it could overwrite the result of a quick job.
    a->handle_result.store(1, std::memory_order_release);
    if (start_job(a, QNET_JOB_HANDLE) != 0) {
        a->handle_result.store(-1, std::memory_order_release);
        return -1;
    }
    a->handle_asked = 1;
    return 1;
}

// Returns 0 when the job has started, not when it is done: the status turns 0 at its end. Unlike a
// browser sign-in, it isn't queued behind a running job.
int qnet_account_signout() {
    QnetAccount* a = qnet_account();
    if (busy(a)) return -1;
    return start_job(a, QNET_JOB_REVOKE);
}

// 0 is signed out, 1 working, 2 signed in and 3 failed, with the reason in the message.
int qnet_account_status() { return qnet_account()->status.load(std::memory_order_acquire); }
void qnet_account_handle(char* out, size_t capacity) { copy_text(qnet_account(), qnet_account()->handle, out, capacity); }
void qnet_account_linked_name(char* out, size_t capacity) {
    copy_text(qnet_account(), qnet_account()->linked_name, out, capacity);
}
void qnet_account_message(char* out, size_t capacity) {
    copy_text(qnet_account(), qnet_account()->message, out, capacity);
}
void qnet_account_session(char* out, size_t capacity) {
    copy_text(qnet_account(), qnet_account()->session, out, capacity);
}
int qnet_account_signin_offered() {
    const QnetAccount* a = qnet_account();
    // The condition covers both flags: either one set gives 0.
    return a->not_offered.load(std::memory_order_acquire) || a->unreachable.load(std::memory_order_acquire) ? 0 : 1;
}

bool qnet_account_wait_idle(int limit_ms) {
    QnetAccount* a = qnet_account();
    // Sleeps about 1 ms per round, so the limit is approximate, and blocks the calling thread
    // meanwhile.
    for (int i = 0; i < limit_ms && busy(a); ++i) qnet_sleep_us(1000);
    return !busy(a);
}

void qnet_account_reset_for_test() {
    QnetAccount* a = qnet_account();
    // Waits before taking the lock: a running job needs a->texts to finish, and one still running
    // could write into the cleared account.
    qnet_account_wait_idle(10000);
    std::lock_guard<std::mutex> lock(a->texts);
    a->status.store(0);
    a->not_offered.store(0);
    a->unreachable.store(0);
    a->cancel.store(0);
    memset(a->secret, 0, sizeof(a->secret));
    a->session[0] = a->player_id[0] = a->handle[0] = a->linked_name[0] = a->message[0] = a->code[0] = 0;
    a->requested_handle[0] = a->secret_path[0] = 0;
    // Clearing `loaded` and resume_attempted lets the next test read the secret file and resume
    // again. Host, port and TLS stay until qnet_account_load_secret sets them.
    a->job = a->loaded = a->resume_attempted = a->handle_asked = 0;
    a->handle_result.store(0);
}
