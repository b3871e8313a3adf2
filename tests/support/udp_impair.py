#!/usr/bin/env python3
"""UDP relay between two peers with per-direction impairment: delay, jitter,
loss, burst loss and duplication (what the receive-side link simulator
cannot give). Peer A sends to --listen-a; the relay forwards to --target-b
from --listen-b, and sends B's datagrams back to A's last source address.
Bound to loopback, stops after --duration seconds. Prints "ready" when bound.
"""
import argparse
import heapq
import random
import select
import socket
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen-a", type=int, required=True)
    ap.add_argument("--listen-b", type=int, required=True)
    ap.add_argument("--target-b", type=int, required=True)
    ap.add_argument("--delay-ms", type=float, default=0)
    ap.add_argument("--jitter-ms", type=float, default=0)
    ap.add_argument("--loss", type=float, default=0, help="share of datagrams lost, 0..1")
    ap.add_argument("--burst", type=int, default=1, help="datagrams lost in a row per loss event")
    ap.add_argument("--dup", type=float, default=0, help="share of datagrams sent twice, 0..1")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--duration", type=float, default=60)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    sa = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sa.bind(("127.0.0.1", args.listen_a))
    sb = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sb.bind(("127.0.0.1", args.listen_b))
    target_b = ("127.0.0.1", args.target_b)
    source_a = None
    pending = []  # (due, seq, socket, address, bytes)
    seq = 0
    burst_left = {"ab": 0, "ba": 0}
    counts = {"in": 0, "lost": 0, "dup": 0, "out": 0}
    print("ready", flush=True)
    end = time.monotonic() + args.duration

    def schedule(direction, data, out_sock, address):
        nonlocal seq
        counts["in"] += 1
        if burst_left[direction] > 0:
            burst_left[direction] -= 1
            counts["lost"] += 1
            return
        if rng.random() < args.loss:
            burst_left[direction] = max(args.burst, 1) - 1
            counts["lost"] += 1
            return
        copies = 2 if rng.random() < args.dup else 1
        counts["dup"] += copies - 1
        for _ in range(copies):
            delay = args.delay_ms + rng.uniform(-args.jitter_ms, args.jitter_ms)
            seq += 1
            heapq.heappush(pending, (time.monotonic() + max(delay, 0) / 1000.0, seq, out_sock, address, data))

    while time.monotonic() < end:
        timeout = 0.005
        if pending:
            timeout = max(0.0, min(timeout, pending[0][0] - time.monotonic()))
        readable, _, _ = select.select([sa, sb], [], [], timeout)
        for s in readable:
            data, addr = s.recvfrom(2048)
            if s is sa:
                source_a = addr
                schedule("ab", data, sb, target_b)
            elif source_a is not None:
                schedule("ba", data, sa, source_a)
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, out_sock, address, data = heapq.heappop(pending)
            out_sock.sendto(data, address)
            counts["out"] += 1
    print("udp_impair: in=%d lost=%d dup=%d out=%d" % (counts["in"], counts["lost"], counts["dup"], counts["out"]),
          file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
