#!/usr/bin/env python3
"""UDP relay between two peers with per-direction impairment: delay, jitter,
loss, burst loss and duplication (what the receive-side link simulator
cannot give), and forgery: flipping one bit of one input row in every copy
that passes in one direction (INPUT datagrams and the sealed rows of a
correction), optionally holding those datagrams back, or of a share of all
datagrams, with the checksum recomputed. Peer A sends to --listen-a; the
relay forwards to --target-b from --listen-b, and sends B's datagrams back to
A's last source address. Bound to loopback, stops after --duration seconds.
Prints "ready" when bound.
"""
import argparse
import heapq
import random
import select
import socket
import sys
import time


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def seal(body):
    return body + fnv1a32(body).to_bytes(4, "little")


INPUT = 4
SEAL_ROWS = 21


def flip_row(data, tick, flipped):
    """Flips the low bit of the controller byte of the row of `tick` wherever
    a datagram carries it: in INPUT (type 4: rows from byte 18, each u32
    tick, u16 length, bytes) and in SEAL_ROWS (type 21: u32 load at byte 18,
    u32 first index at 26, rows of 7 bytes from byte 30 for ticks load +
    first + i, buttons low byte first). Every copy is flipped: a receiver
    running behind takes a later copy, and a correction re-sends the row.
    Returns the datagram and whether it was changed."""
    if len(data) < 22:
        return data, False
    kind = int.from_bytes(data[4:6], "little")
    body = bytearray(data[:-4])
    at = None
    if kind == INPUT:
        p = 18
        for _ in range(body[11]):
            if p + 6 > len(body):
                break
            t = int.from_bytes(body[p:p + 4], "little")
            n = int.from_bytes(body[p + 4:p + 6], "little")
            if t == tick and n > 0 and p + 6 + n <= len(body):
                at = p + 6
                break
            p += 6 + n
    elif kind == SEAL_ROWS and len(body) >= 30:
        count = int.from_bytes(body[12:14], "little")
        index = tick - int.from_bytes(body[18:22], "little") - int.from_bytes(body[26:30], "little")
        if 0 <= index < count and 30 + 7 * index + 7 <= len(body):
            at = 30 + 7 * index
    if at is None:
        return data, False
    body[at] ^= 1
    flipped[0] += 1
    return seal(bytes(body)), True


def mutate(data, rng):
    """One random bit of the body flipped, the checksum recomputed."""
    body = bytearray(data[:-4])
    i = rng.randrange(len(body) * 8)
    body[i // 8] ^= 1 << (i % 8)
    return seal(bytes(body))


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
    ap.add_argument("--flip-tick", type=int, default=-1, help="flip the input row of this tick in every copy")
    ap.add_argument("--flip-dir", choices=["ab", "ba"], default="ab")
    ap.add_argument("--flip-hold-ms", type=float, default=0,
                    help="hold datagrams carrying the flipped row this long, so later ones overtake them")
    ap.add_argument("--mutate", type=float, default=0, help="share of datagrams with one bit flipped, 0..1")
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
    counts = {"in": 0, "lost": 0, "dup": 0, "out": 0, "mutated": 0}
    print("ready", flush=True)
    end = time.monotonic() + args.duration

    flipped = [0]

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
        hold = 0.0
        if args.flip_tick >= 0 and direction == args.flip_dir:
            data, changed = flip_row(data, args.flip_tick, flipped)
            if changed:
                hold = args.flip_hold_ms
        if args.mutate > 0 and rng.random() < args.mutate and len(data) > 4:
            data = mutate(data, rng)
            counts["mutated"] += 1
        copies = 2 if rng.random() < args.dup else 1
        counts["dup"] += copies - 1
        for _ in range(copies):
            delay = args.delay_ms + hold + rng.uniform(-args.jitter_ms, args.jitter_ms)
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
    print("udp_impair: in=%d lost=%d dup=%d out=%d mutated=%d flipped=%d" % (
        counts["in"], counts["lost"], counts["dup"], counts["out"], counts["mutated"], flipped[0]),
          file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
