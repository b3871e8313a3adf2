// Session key registry and the "nes-session/1" text.
#include "engine/session.h"
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Keeps a fixed table of named settings and turns it into text and back. Registration fills the
// table; the writers ask one getter per entry and print name=value lines under a header line; the
// apply step feeds such lines to the appliers and then requires that no registered key was left
// out. Registration order is the order of the lines written. An override getter changes just the
// effective text, and two converters swap line breaks for semicolons so that the text fits on one
// line.
struct SessionKey {
    char name[CYC_SESSION_NAME_SIZE];
    SessionGetFn override_getter;
    SessionGetFn getter;
    SessionApplyFn applier;
    // Stored with release and read with acquire, so a thread that sees the pointer also sees what
    // was written before it was stored.
    std::atomic<SessionRestoreFn> restorer;
    int settled;
};

// Constant-initialised: keys registered by static initialisers of other
// files must not be cleared when this file's initialisers run.
static constinit SessionKey session_keys[CYC_SESSION_MAX_KEYS] = {};
static int session_key_count;

static const char HEADER[] = "nes-session/1\n";

static SessionKey* find_key(const char* name) {
    for (int i = 0; i < session_key_count; i++)
        if (strcmp(session_keys[i].name, name) == 0) return &session_keys[i];
    return nullptr;
}

int cyc_session_key_register(const char* name, SessionGetFn getter, SessionApplyFn applier,
                             SessionRestoreFn restorer) {
    // A name may have at most 31 characters, which leaves room for the terminator that strcpy
    // writes below.
    if (!name || !*name || strlen(name) >= CYC_SESSION_NAME_SIZE || !getter || !applier) return 0;
    if (SessionKey* k = find_key(name)) {
        // Registering a known name swaps its functions in place; the slot, and with it the line
        // order, stays, and so does an override set earlier.
        k->getter = getter;
        k->applier = applier;
        k->restorer.store(restorer, std::memory_order_release);
        return 1;
    }
    if (session_key_count >= CYC_SESSION_MAX_KEYS) return 0;
    SessionKey* k = &session_keys[session_key_count];
    strcpy(k->name, name);
    k->override_getter = nullptr;
    k->getter = getter;
    k->applier = applier;
    k->restorer.store(restorer, std::memory_order_release);
    k->settled = 0;
    session_key_count++;
    return 1;
}

int cyc_session_key_override(const char* name, SessionGetFn override_getter) {
    SessionKey* k = name ? find_key(name) : nullptr;
    if (!k) return 0;
    // A null getter takes the override away, since write_text then falls back to the plain getter.
    k->override_getter = override_getter;
    return 1;
}

bool cyc_session_key_known(const char* name) { return name && find_key(name); }

// Appends at len; returns the new length as a formatted print counts it.
static size_t append(char* buffer, size_t capacity, size_t len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    // With capacity 20 and 14 bytes used, "a=12345\n" stores five characters and a terminator but
    // returns 22; the next call finds len past the capacity and merely counts.
    if (len < capacity) {
        n = vsnprintf(buffer + len, capacity - len, fmt, ap);
    } else {
        n = vsnprintf(nullptr, 0, fmt, ap);
    }
    va_end(ap);
    return n > 0 ? len + (size_t)n : len;
}

// The whole text's length is counted even when the buffer is too small, so
// a caller can retry with the right size.
static int write_text(char* buffer, size_t capacity, bool effective) {
    if (!buffer || capacity < 1) return 0;
    buffer[0] = 0;
    size_t len = append(buffer, capacity, 0, "%s", HEADER);
    for (int i = 0; i < session_key_count; i++) {
        SessionKey* k = &session_keys[i];
        char value[CYC_SESSION_VALUE_SIZE];
        // A getter that writes nothing yields an empty value, and the forced last zero ends one
        // that fills the buffer.
        memset(value, 0, sizeof value);
        SessionGetFn get = effective && k->override_getter ? k->override_getter : k->getter;
        get(value, sizeof value);
        value[sizeof value - 1] = 0;
        len = append(buffer, capacity, len, "%s=%s\n", k->name, value);
    }
    return (int)len;
}

int cyc_session_write(char* buffer, size_t capacity) { return write_text(buffer, capacity, false); }

int cyc_session_write_effective(char* buffer, size_t capacity) { return write_text(buffer, capacity, true); }

static void message(char* buffer, size_t capacity, const char* fmt, ...) {
    if (!buffer || capacity < 1) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, capacity, fmt, ap);
    va_end(ap);
}

bool cyc_session_apply(const char* text, char* msg, size_t capacity) {
    if (msg && capacity) msg[0] = 0;
    size_t header_len = sizeof HEADER - 1;
    if (!text || strncmp(text, HEADER, header_len) != 0) {
        message(msg, capacity, "not a nes-session/1 configuration");
        return false;
    }
    for (int i = 0; i < session_key_count; i++) session_keys[i].settled = 0;
    const char* p = text + header_len;
    while (*p) {
        const char* end = strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        char line[160];
        // The longest line write_text makes is 31 + 1 + 95 = 127 characters, so it fits here
        // whole.
        size_t take = n < sizeof line - 1 ? n : sizeof line - 1;
        memcpy(line, p, take);
        line[take] = 0;
        p = end ? end + 1 : p + n;
        if (take == 0) continue;
        char* eq = strchr(line, '=');
        if (!eq) {
            message(msg, capacity, "malformed line '%s'", line);
            return false;
        }
        *eq = 0;
        const char* value = eq + 1;
        SessionKey* k = find_key(line);
        if (!k) {
            message(msg, capacity, "unknown session key '%s'", line);
            return false;
        }
        // Lines take effect one by one: keys accepted before a failing line keep their new values.
        if (!k->applier(value)) {
            message(msg, capacity, "cannot apply %s=%s", line, value);
            return false;
        }
        k->settled = 1;
    }
    // A registered key that the text did not name fails the call, after the lines present were
    // applied.
    for (int i = 0; i < session_key_count; i++) {
        if (!session_keys[i].settled) {
            message(msg, capacity, "host did not settle '%s'", session_keys[i].name);
            return false;
        }
    }
    return true;
}

void cyc_session_notify_keys() {
    for (int i = 0; i < session_key_count; i++) {
        SessionRestoreFn r = session_keys[i].restorer.load(std::memory_order_acquire);
        if (r) r();
    }
}

static void convert(const char* src, char* buffer, size_t capacity, char from, char to) {
    if (!buffer || capacity < 1) return;
    // The test i + 1 < capacity keeps the last byte for the terminator; a null source gives an
    // empty result.
    size_t i = 0;
    if (src)
        for (; i + 1 < capacity && src[i]; i++) buffer[i] = src[i] == from ? to : src[i];
    buffer[i] = 0;
}

void cyc_session_text_to_line(const char* text, char* buffer, size_t capacity) {
    convert(text, buffer, capacity, '\n', ';');
}

void cyc_session_line_to_text(const char* line, char* buffer, size_t capacity) {
    convert(line, buffer, capacity, ';', '\n');
}

void cyc_session_reset() {
    for (int i = 0; i < session_key_count; i++) {
        session_keys[i].name[0] = 0;
        session_keys[i].restorer.store(nullptr, std::memory_order_release);
    }
    session_key_count = 0;
}
