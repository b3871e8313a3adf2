#!/usr/bin/env python3
"""Test-only fan-out for sessions of three or more seats: every peer sends to
the hub's loopback port, and the hub forwards each datagram unchanged to
every other peer it has heard from. Prints "ready" when bound and stops
after --duration seconds.
"""
import argparse
import select
import socket
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--duration", type=float, default=60)
    args = ap.parse_args()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", args.port))
    peers = []
    print("ready", flush=True)
    end = time.monotonic() + args.duration
    while time.monotonic() < end:
        readable, _, _ = select.select([s], [], [], 0.05)
        if not readable:
            continue
        data, addr = s.recvfrom(2048)
        if addr not in peers and len(peers) < 8:
            peers.append(addr)
        for p in peers:
            if p != addr:
                s.sendto(data, p)


if __name__ == "__main__":
    main()
