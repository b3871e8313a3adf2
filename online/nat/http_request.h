// A small non-blocking HTTP/1.1 client for the router's device description
// and SOAP control: one request at a time, advanced by polling, with a
// deadline, a 64 KiB reply buffer reused across requests, and a reply read
// to its Content-Length or until the server closes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t QNET_HTTP_REPLY_CAP = 65536;

enum QnetHttpState { QNET_HTTP_IDLE, QNET_HTTP_CONNECTING, QNET_HTTP_SENDING, QNET_HTTP_RECEIVING, QNET_HTTP_COMPLETE,
                     QNET_HTTP_FAILED };

struct QnetHttpRequest {
    int32_t state;
    int socket = -1;
    char* request;
    size_t request_length;
    size_t sent;
    char* reply; // QNET_HTTP_REPLY_CAP bytes once allocated
    size_t received;
    size_t header_length;
    size_t content_length;
    uint64_t deadline_ms;
    int32_t status;
};

// 0 when the request started, -1 after resetting on any failure.
int qnet_http_begin(QnetHttpRequest* r, const char* url, const char* soap_action, const char* body, int timeout_ms);
int qnet_http_poll(QnetHttpRequest* r);
// Closes and forgets the request; the reply buffer stays allocated.
void qnet_http_reset(QnetHttpRequest* r);
// Reset, and the reply buffer freed.
void qnet_http_free(QnetHttpRequest* r);
void qnet_http_scan_headers(QnetHttpRequest* r);
// Splits an "http://host[:port]/path" URL; true when the host is not empty
// and the port not 0.
bool qnet_parse_http_url(const char* url, char* host, size_t host_capacity, uint16_t* port, char* path,
                         size_t path_capacity);
