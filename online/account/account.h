// account/: the player's account; this header is the folder's whole face.
//
// Account sign-in: the one account of the process, a worker thread with a
// single job slot (browser sign-in, resume, change handle, revoke), the
// blocking /auth client on the lobby's host and port, the HMAC proof of
// the stored secret and the owner-only secret file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum QnetAccountJob { QNET_JOB_NONE, QNET_JOB_BROWSER, QNET_JOB_RESUME, QNET_JOB_HANDLE, QNET_JOB_REVOKE };

struct QnetAccount {
    char lobby_host[192];
    int32_t port;
    int32_t tls; // the lobby URL was wss://
    std::atomic<int> status; // 0 signed out, 1 working, 2 signed in, 3 failed
    std::atomic<int> not_offered;
    std::atomic<int> unreachable; // the last start found no sign-in service
    std::atomic<int> cancel;
    std::atomic<int> busy;
    // The last handle change: 1 while it runs, then 0 changed or -1 not.
    std::atomic<int> handle_result;
    // Texts below are shared with the worker: read and written under `texts`.
    std::mutex texts;
    char secret[96];
    char session[1024];
    char player_id[64];
    char handle[64];
    char linked_name[64];
    // While a browser sign-in runs (status 1) the message says what it waits
    // for until the browser opened, and is empty from then on.
    char message[192];
    char code[128];
    char requested_handle[64];
    int32_t job;
    int32_t handle_asked;  // a change was started and its answer not yet taken (caller's thread)
    char secret_path[512];
    int32_t loaded;
    int32_t resume_attempted;
};

QnetAccount* qnet_account();

void qnet_account_load_secret(const char* lobby_url);
void qnet_account_set_secret_path(const char* path);
void qnet_account_auto_resume();
int qnet_account_signin_start();
// Starts changing the handle to name, or asked again with the same name,
// gives the change's answer: 1 while it runs (the caller never waits), 0
// changed, -1 refused or not started (the message says why).
int qnet_account_change_handle(const char* name);
int qnet_account_signout();
int qnet_account_status();
// Copying accessors (the worker may be writing).
void qnet_account_handle(char* out, size_t capacity);
void qnet_account_linked_name(char* out, size_t capacity);
void qnet_account_message(char* out, size_t capacity);
void qnet_account_session(char* out, size_t capacity);
int qnet_account_signin_offered();


// Pieces, also used by tests.
int qnet_account_http_post(const char* path, const char* body, char* reply, size_t capacity);
bool qnet_account_json_string(const char* text, const char* key, char* out, size_t capacity);
// The JSON string value, with its quotes, of at most limit characters.
void qnet_account_json_value(const char* text, size_t limit, char* out, size_t capacity);
void qnet_account_proof(const char* key, const char* message, char out[65]);
// Proof of a nonce: HMAC keyed by the hex SHA-256 of the secret.
void qnet_account_nonce_proof(const char* secret, const char* nonce, char out[65]);
int qnet_account_save_secret(const char* player_id, const char* secret);
void qnet_account_forget_secret();
// Reads the secret file (once per run, from load_secret).
void qnet_account_read_secret_file();
// Waits for a running job (tests and shutdown); true when none runs.
bool qnet_account_wait_idle(int limit_ms);
// Tests: the unit of the poll's 2 s wait (8 units; 250 ms by default).
void qnet_account_set_sleep_unit_us(uint32_t us);
// Warns once when sign-in texts would travel unencrypted off this machine.
void qnet_account_warn_clear(const char* host, int tls);
// Tests: forget everything read this run (file, resume, texts).
void qnet_account_reset_for_test();
