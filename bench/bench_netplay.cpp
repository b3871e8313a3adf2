// Netplay figures: the achieved length of a 0.5 ms sleep (the boot barrier
// and the frame loop poll at millisecond steps) and the cost of encoding
// plus decoding a full INPUT datagram. Printed, never asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include "netplay/wire.h"
#include "platform/net.h"

using Clock = std::chrono::steady_clock;

static void bench_sleep() {
    std::vector<double> us;
    for (int i = 0; i < 1000; ++i) {
        auto t0 = Clock::now();
        qnet_sleep_us(500);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    printf("qnet_sleep_us(500): p50 %.1f us, p99 %.1f us (1000 calls)\n", us[500], us[990]);
}

static void bench_input_codec() {
    QnetInputRow rows[21] = {};
    for (int i = 0; i < 21; ++i) {
        rows[i].tick = 1000 + i;
        rows[i].length = 2;
        rows[i].data[0] = static_cast<uint8_t>(i);
        rows[i].valid = 1;
    }
    static QnetMessage m;
    uint8_t buf[QNET_DATAGRAM_MAX];
    const int n = 200000;
    unsigned sink = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        rows[0].tick = static_cast<uint32_t>(i);
        int len = qnet_wire_encode_input(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, i, rows, 21);
        sink += qnet_wire_decode(buf, static_cast<size_t>(len), QNET_SESSION_TAG, &m) == 0 ? m.row_count : 0;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
    printf("INPUT 21 rows encode+decode: %.0f ns per datagram (check %u)\n", ns, sink % 7);
}

int main() {
    bench_sleep();
    bench_input_codec();
    return 0;
}
