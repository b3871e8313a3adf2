// Router mapping deletes, each on a detached worker, counted until they end.
#include "online/nat/mapping_release.h"
#include <atomic>
#include <string>
#include <thread>
#include "online/nat/http_request.h"
#include "platform/net.h"

namespace {

// Sends router deletes from detached threads that own copies of their strings.
// qnet_mapping_release_start raises g_pending before the thread exists and the worker lowers it as
// its last act, so qnet_mapping_release_wait cannot see zero while a started delete still runs.
std::atomic<int> g_pending{0};

void run(const std::string& url, const std::string& action, const std::string& body, int wait_ms) {
    QnetHttpRequest http{};
    if (qnet_http_begin(&http, url.c_str(), action.c_str(), body.c_str(), wait_ms) == 0) {
        // With a wait of 600 the loop polls at most 61 times, 10 ms apart.
        const uint64_t until = qnet_now_ms() + static_cast<uint64_t>(wait_ms);
        // Bounded by count too, so a stopped test clock cannot hold it.
        for (int i = 0; i <= wait_ms / 10; ++i) {
            const int st = qnet_http_poll(&http);
            if (st == QNET_HTTP_COMPLETE || st == QNET_HTTP_FAILED || qnet_now_ms() >= until) break;
            qnet_sleep_us(10000);
        }
    }
    qnet_http_free(&http);
}

}  // namespace

bool qnet_mapping_release_start(const char* control_url, const char* soap_action, const char* body, int wait_ms) {
    if (!control_url || !soap_action || !body) return false;
    g_pending.fetch_add(1);
    try {
        std::thread([url = std::string(control_url), action = std::string(soap_action), text = std::string(body),
                     wait_ms] {
            run(url, action, text, wait_ms);
            g_pending.fetch_sub(1);
        }).detach();
    } catch (...) {
        // Copying the strings or creating the thread threw, so no worker will lower the count.
        g_pending.fetch_sub(1);
        return false;
    }
    return true;
}

int qnet_mapping_releases_pending() { return g_pending.load(); }

bool qnet_mapping_release_wait(int limit_ms) {
    // Sleeps 1 ms per turn; a limit of 0 just tests the count.
    for (int i = 0; i < limit_ms && g_pending.load() > 0; ++i) qnet_sleep_us(1000);
    return g_pending.load() == 0;
}
