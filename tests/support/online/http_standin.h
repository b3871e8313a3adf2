// Test support: a TCP listener for small HTTP stand-ins, accepting within
// a bound, and reading one whole request (headers and Content-Length body).
#pragma once
#include <cstdint>
#include <string>

// Listener on address:port (port 0: any) with address reuse; -1 on failure.
int http_standin_listen(const char* address, uint16_t port, uint16_t* bound_port);
// A connection accepted within wait_ms, or -1.
int http_standin_accept(int listener, int wait_ms);
// The request as it arrived, read for at most about limit_ms.
std::string http_standin_read_request(int fd, int limit_ms = 500);
