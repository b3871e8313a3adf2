/*
 * Lets a test read requests out of the client's pre-handshake queue and push server messages
 * straight into its handler. open() comes first; take() and last() both empty the queue, so last()
 * discards the earlier texts. lobby_feed goes around the socket.
 */
#include "lobby_capture.h"
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"

bool LobbyCapture::open() {
    qnet_lobby_close();
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing calls accept: the kernel completes the TCP connect from the backlog of 4.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 4) != 0) return false;
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    return qnet_lobby_connect(url.c_str()) == 0;
}

std::vector<std::string> LobbyCapture::take() {
    QnetLobbyState* s = qnet_lobby_state();
    std::vector<std::string> out;
    for (int i = 0; i < s->queue_count; ++i) out.push_back(s->queue[i]);
    s->queue_count = 0;
    return out;
}

std::string LobbyCapture::last() {
    auto all = take();
    return all.empty() ? "" : all.back();
}

LobbyCapture::~LobbyCapture() {
    qnet_lobby_close();
    if (listener >= 0) close(listener);
}

void lobby_feed(const std::string& json) { qnet_lobby_on_message(json.c_str()); }
