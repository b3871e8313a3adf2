// Host name lookups on worker threads, asked again by the caller until the answer is in.
#include "online/name_lookup.h"
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Runs each host name lookup on a detached thread and hands the result to a later call for the
// same host and port. A Lookup is shared by the map and its thread, and its lock covers the result
// fields; the map itself has no lock, so calls must stay on one thread.
struct Lookup {
    std::mutex lock;
    bool done = false;
    int rc = -1;
    QnetEndpoint endpoint{};
};

std::map<std::string, std::shared_ptr<Lookup>> g_lookups;

}  // namespace

int qnet_resolve_ipv4_async(const char* host, uint16_t port, QnetEndpoint* out) {
    if (!host || !out) return -1;
    in_addr literal{};
    // A numeric address or an empty host is settled within this call, without a thread.
    if (!*host || inet_pton(AF_INET, host, &literal) == 1) return qnet_resolve_ipv4(host, port, out) == 0 ? 0 : -1;
    const std::string key = std::string(host) + ":" + std::to_string(port);
    auto found = g_lookups.find(key);
    if (found == g_lookups.end()) {
        auto lookup = std::make_shared<Lookup>();
        g_lookups[key] = lookup;
        std::string name = host;
        std::thread([lookup, name, port] {
            QnetEndpoint endpoint{};
            const int rc = qnet_resolve_ipv4(name.c_str(), port, &endpoint);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->rc = rc;
            lookup->endpoint = endpoint;
            lookup->done = true;
        }).detach();
        return 1;
    }
    // This copy keeps the Lookup, and the mutex held below, alive once the map entry is erased.
    std::shared_ptr<Lookup> lookup = found->second;
    std::lock_guard<std::mutex> hold(lookup->lock);
    if (!lookup->done) return 1;
    g_lookups.erase(found);  // a later ask looks the name up afresh
    if (lookup->rc != 0) return -1;
    *out = lookup->endpoint;
    return 0;
}
