// Reliable state transfer inside a running session.
#include <cstdlib>
#include <cstring>
#include "netplay/session_record.h"

void qnet_xfer_on_message(QnetSession* s, const QnetMessage* m) {}
void qnet_xfer_offer_step(QnetSession* s) {}
void qnet_xfer_update_active(QnetSession* s) {}
bool qnet_xfer_any_active(const QnetSession* s) { return false; }
void qnet_xfer_release_all(QnetSession* s) {}
void qnet_xfer_fill_stats(const QnetSession* s, QnetSessionStats* out) {}
int qnet_state_send(QnetSession* s, uint8_t op, uint8_t value, const void* blob, uint32_t size) { return -1; }
int qnet_state_poll(QnetSession* s, int* seat, uint8_t* op, uint8_t* value, const uint8_t** blob, uint32_t* size) {
    return 0;
}
void qnet_state_cancel(QnetSession* s, int seat, int flag) {}
int qnet_state_busy(const QnetSession* s) { return 0; }
void qnet_state_step(QnetSession* s) {}
