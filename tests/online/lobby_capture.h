// Test support: the lobby client connected to a listener that never
// answers the upgrade, so every request lands in the pre-handshake queue
// where a test reads it back byte for byte.
#pragma once
#include <string>
#include <vector>

struct LobbyCapture {
    int listener = -1;
    // Connects the client; false when the listener could not be made.
    bool open();
    // The texts queued since the last call (and empties the queue).
    std::vector<std::string> take();
    std::string last();
    ~LobbyCapture();
};
// Feeds one server message to the client.
void lobby_feed(const std::string& json);
