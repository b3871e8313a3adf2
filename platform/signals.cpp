// POSIX stop-signal handler.
#include "platform/signals.h"
#include <csignal>
#include <cstring>

// Records the latest stop signal in one flag, which the handler sets and the frame loops read; a
// plain store to a sig_atomic_t is allowed in a handler. Clearing the flag does not reinstall a
// handler that has fired.
static volatile sig_atomic_t stop_flag = 0;

static void on_stop(int sig) { stop_flag = sig; }

void plat_stop_signals_install(unsigned which) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // a second signal takes the default action
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; i++)
        if (which & (1u << i)) sigaction(signals[i], &sa, nullptr);
}

bool plat_stop_requested() { return stop_flag != 0; }

int plat_stop_signal() { return stop_flag; }

void plat_stop_clear() { stop_flag = 0; }
