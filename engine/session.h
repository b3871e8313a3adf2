// Session configuration text "nes-session/1": the registry of session keys
// whose values must match on every machine of a lockstep session, and the
// text that carries them.
#pragma once
#include <cstddef>

typedef void (*SessionGetFn)(char* buffer, size_t capacity);
typedef int (*SessionApplyFn)(const char* value);  // nonzero = accepted
typedef void (*SessionRestoreFn)();

enum { CYC_SESSION_MAX_KEYS = 12, CYC_SESSION_NAME_SIZE = 32, CYC_SESSION_VALUE_SIZE = 96 };

int cyc_session_key_register(const char* name, SessionGetFn getter, SessionApplyFn applier,
                             SessionRestoreFn restorer);
int cyc_session_key_override(const char* name, SessionGetFn override_getter);
bool cyc_session_key_known(const char* name);
int cyc_session_write(char* buffer, size_t capacity);
int cyc_session_write_effective(char* buffer, size_t capacity);
bool cyc_session_apply(const char* text, char* message, size_t capacity);
void cyc_session_notify_keys();
void cyc_session_text_to_line(const char* text, char* buffer, size_t capacity);
void cyc_session_line_to_text(const char* line, char* buffer, size_t capacity);

// Empties the registry (tests only; the running program never removes keys).
void cyc_session_reset();
