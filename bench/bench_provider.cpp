// Netplay provider costs on loopback: the pump when idle, the pump plus a
// full room list while connected to a minimal lobby on 127.0.0.1 (32 server
// rooms, 32 beacons), and the time for a Direct IP join.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "online/lan/lan_beacon.h"
#include "online/lan/lan_room.h"
#include "online/lobby/lobby.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_state.h"
#include "platform/net.h"

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Builds an unmasked text frame, as a server sends it: 0x81 marks a final text frame, then come
// the length and the text. The length has at most 16 bits here, so the text must stay under 65536
// bytes; the room list below is about 4000. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void send_text_frame(int fd, const std::string& text) {
    std::string f;
    f.push_back(static_cast<char>(0x81));
    if (text.size() < 126) {
        f.push_back(static_cast<char>(text.size()));
    } else {
        // 126 announces a two-byte length, high byte first: 300 bytes of text give 126, 1, 44.
        f.push_back(126);
        f.push_back(static_cast<char>(text.size() >> 8));
        f.push_back(static_cast<char>(text.size() & 0xFF));
    }
    f += text;
    (void)!send(fd, f.data(), f.size(), MSG_NOSIGNAL);
}

// One WebSocket client on 127.0.0.1: the upgrade, a welcome and a full room list.
struct MiniLobby {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    bool start() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname
        // reads it back for the URL.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        // The socket already listens here, so a client may connect before the thread reaches
        // accept.
        thread = std::thread([this] { serve(); });
        return true;
    }
    void serve() {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buf[4096];
        // The headers can arrive in pieces; read on until the blank line that ends them, for at
        // most 100 reads.
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        size_t k = request.find("Sec-WebSocket-Key: ");
        std::string key = k == std::string::npos ? "" : request.substr(k + 19, request.find("\r\n", k) - k - 19);
        // The WebSocket handshake wants the base64 of the SHA-1 of the client's key with this
        // fixed GUID appended. The 20-byte digest becomes 28 characters and a terminating zero,
        // which fit in accept_text.
        key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[20];
        SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
        unsigned char accept_text[64];
        EVP_EncodeBlock(accept_text, digest, 20);
        std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            std::string(reinterpret_cast<char*>(accept_text)) + "\r\n\r\n";
        (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        send_text_frame(fd, "{\"op\":\"welcome\",\"player_id\":\"p1\"}");
        std::string rooms;
        for (int i = 0; i < 32; ++i)
            rooms += std::string(i ? "," : "") + "{\"lobby_id\":\"L" + std::to_string(i) +
                     "\",\"name\":\"Room\",\"game_name\":\"Boltrunner\",\"game_version\":\"0.2.0+abcdef012345\","
                     "\"player_count\":1,\"max_slots\":2}";
        send_text_frame(fd, "{\"op\":\"lobby_list\",\"lobbies\":[" + rooms + "],\"players\":[]}");
        // Holds the connection open while the provider is timed. The 10 ms receive timeout lets
        // the loop look at stop; a timeout returns -1 and goes round again, incoming data is
        // dropped, and 0 means the client has closed.
        for (int i = 0; i < 100000 && !stop; ++i) {
            timeval tv{0, 10000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            if (recv(fd, buf, sizeof(buf), 0) == 0) break;
        }
        close(fd);
    }
    ~MiniLobby() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// Runs the provider's pump `frames` times; microseconds per pump, also
// listing every room as the lobby page does.
double pump_cost(const VintrelNetplayOps* ops, int frames, bool list) {
    // The clock spans the whole loop, so the result is a mean that, with list set, includes
    // copying out the rows. frames must be above zero.
    auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        ops->pump(nullptr);
        if (!list) continue;
        int n = ops->list_rooms(nullptr);
        for (int r = 0; r < n; ++r) {
            VintrelNetplayRoom row;
            ops->room_at(nullptr, r, &row);
        }
    }
    return us_since(t0) / frames;
}

// A Direct IP host on 127.0.0.1 in a thread, seating and releasing guests.
struct LanHostThread {
    QnetLanHost* host = nullptr;
    QnetLanRoom room{};
    std::atomic<bool> stop{false};
    std::thread thread;
    bool start(const char* endpoint) {
        // The room is filled in before the thread starts, because the thread then hands it to
        // qnet_lan_host_receive without a lock. Game and version match the config in main.
        snprintf(room.room_name, sizeof(room.room_name), "Bench");
        snprintf(room.game, sizeof(room.game), "Boltrunner");
        snprintf(room.version, sizeof(room.version), "0.2.0+abcdef012345");
        snprintf(room.endpoint, sizeof(room.endpoint), "%s", endpoint);
        snprintf(room.host_name, sizeof(room.host_name), "Host");
        room.input_delay = 4;
        if (qnet_lan_direct_listen(&host, endpoint) != 0) return false;
        thread = std::thread([this] {
            for (int i = 0; i < 200000 && !stop; ++i) {
                qnet_udp_wait_readable(host->socket, 5);
                int rtt = -1;
                qnet_lan_host_receive(host, &room, &rtt);
            }
        });
        return true;
    }
    ~LanHostThread() {
        // The thread uses host and its socket, so it must have finished before they are closed.
        stop = true;
        if (thread.joinable()) thread.join();
        qnet_lan_close(&host);
    }
};

} // namespace

int main() {
    char dir[] = "/tmp/bench_provider_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    // mkdtemp has already replaced the X's in dir. Being static, the string outlives main's
    // locals, so the pointer in registry_file stays valid.
    static std::string registry = std::string(dir) + "/rooms.txt";
    VintrelNetplayConfig c{};
    c.game_name = "Boltrunner";
    c.version = "0.2.0+abcdef012345";
    c.registry_file = registry.c_str();
    if (vintrel_netplay_init(&c) != 0) return 1;
    const VintrelNetplayOps* ops = vintrel_netplay_provider();
    ops->pump(nullptr);
    printf("provider pump, idle: %.2f us per frame\n", pump_cost(ops, 5000, false));

    MiniLobby lobby;
    if (!lobby.start()) return 1;
    std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port) + "/";
    ops->set_lobby_url(nullptr, url.c_str());
    if (ops->connect(nullptr) != 0) return 1;
    // Keep pumping until all 32 lobby rooms are in; after 1000 rounds, at least 2 s, go on with
    // what is there.
    for (int i = 0; i < 1000 && qnet_lobby_room_count() < 32; ++i) {
        ops->pump(nullptr);
        usleep(2000);
    }
    QnetLanDiscovery* listener = vintrel_netplay_state()->listener;
    for (int i = 0; listener && i < QNET_LAN_BEACON_SLOTS; ++i) {
        QnetLanBeacon b{};
        snprintf(b.room_id, sizeof(b.room_id), "lan:10.1.0.%d:7777", i + 1);
        snprintf(b.endpoint, sizeof(b.endpoint), "10.1.0.%d:7777", i + 1);
        snprintf(b.game, sizeof(b.game), "Boltrunner");
        qnet_lan_beacon_store(listener, &b, qnet_now_ms());
    }
    int rows = ops->list_rooms(nullptr);
    printf("provider pump, connected, listing %d rooms: %.2f us per frame\n", rows, pump_cost(ops, 2000, true));
    ops->leave_room(nullptr);
    qnet_lobby_close();

    LanHostThread host;
    if (!host.start("127.0.0.1:47201")) return 1;
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        int rc = ops->join_room(nullptr, "lan:127.0.0.1:47201", "", "");
        // Taken before the result is checked, so the leave and the 20 ms pause below stay out of
        // the figure. The pause gives the host thread time to handle the leave before the next
        // join.
        ms.push_back(us_since(t0) / 1000.0);
        if (rc != 0) {
            printf("Direct IP join failed (%d)\n", rc);
            return 1;
        }
        ops->leave_room(nullptr);
        usleep(20000);
    }
    std::sort(ms.begin(), ms.end());
    // With 20 sorted samples, index 10 is the upper of the two middle values.
    printf("Direct IP join on loopback: median %.2f ms, worst %.2f ms (bound 2500 ms)\n", ms[ms.size() / 2], ms.back());
    vintrel_netplay_shutdown();
    unlink(registry.c_str());
    rmdir(dir);
    return 0;
}
