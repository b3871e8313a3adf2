#!/usr/bin/env python3
"""Stand-in lobby server for the lobby client's tests (stdlib only).

Listens on 127.0.0.1 only: a WebSocket port (plain or TLS) and a control
port that takes one JSON command per line and answers one JSON line.
Prints "READY ws=<port> ctl=<port>" once both listen.
"""
import argparse
import base64
import hashlib
import json
import os
import socket
import ssl
import struct
import sys
import threading

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class Client:
    def __init__(self, sock, server):
        self.sock = sock
        self.server = server
        self.lock = threading.Lock()
        self.keys = set()
        self.reading = True
        self.alive = True
        self.player_id = None
        # Set once the upgrade is answered (or the client is gone): bytes the
        # control port sends must not reach the client ahead of that answer.
        self.settled = threading.Event()

    def send_raw(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.alive = False

    def send_text(self, text):
        self.send_raw(frame(0x1, text.encode()))


def frame(opcode, payload, mask=False, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    mbit = 0x80 if mask else 0
    if n <= 125:
        head += bytes([mbit | n])
    elif n <= 65535:
        head += bytes([mbit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([mbit | 127]) + struct.pack(">Q", n)
    if mask:
        key = os.urandom(4)
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        head += key
    return head + payload


def recv_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise EOFError
        out += chunk
    return out


class Rooms:
    """Rooms, seats, chat, signals and launch, enough for the client's tests."""

    def __init__(self, room_prefix="L"):
        self.lock = threading.RLock()
        self.next_player = 1
        self.next_room = 1
        self.room_prefix = room_prefix
        self.rooms = {}

    def welcome(self, server, client):
        with self.lock:
            client.player_id = "p%d" % self.next_player
            self.next_player += 1
        client.send_text(json.dumps({"op": "welcome", "player_id": client.player_id}))

    def room_of(self, client):
        for room in self.rooms.values():
            if client in room["members"]:
                return room
        return None

    def slots(self, room):
        rows = []
        for i, c in enumerate(room["members"]):
            row = {"slot": room["seat"][c.player_id], "player_id": c.player_id,
                   "display_name": room["names"].get(c.player_id, ""),
                   "ready": room["ready"].get(c.player_id, False)}
            offer = room["offers"].get(c.player_id)
            if offer is not None:
                row["mod_offer"] = offer
            rows.append(row)
        return rows

    def room_fields(self, room):
        fields = {"lobby_id": room["id"], "host_player_id": room["host"].player_id,
                  "player_count": len(room["members"]), "max_slots": room["max_slots"],
                  "session_id": room["session"],
                  "slots": self.slots(room)}
        if room["caps"] is not None:
            fields["match_caps"] = room["caps"]
        return fields

    def update(self, room, to=None):
        msg = dict(self.room_fields(room), op="lobby_update",
                   all_ready=all(room["ready"].get(c.player_id) for c in room["members"]))
        for c in room["members"]:
            if to is None or c is to:
                c.send_text(json.dumps(msg))

    def handle(self, server, client, opcode, payload):
        if opcode != 0x1:
            return
        try:
            msg = json.loads(payload.decode())
        except ValueError:
            return
        op = msg.get("op")
        with self.lock:
            room = self.room_of(client)
            if op == "list":
                lobbies = [{"lobby_id": r["id"], "name": r["name"], "game_name": r["game"],
                            "game_version": r["version"], "player_count": len(r["members"]),
                            "max_slots": r["max_slots"]} for r in self.rooms.values()]
                client.send_text(json.dumps({"op": "lobby_list", "lobbies": lobbies, "players": []}))
            elif op == "create":
                rid = "%s%d" % (self.room_prefix, self.next_room)
                self.next_room += 1
                room = {"id": rid, "name": msg.get("name"), "game": msg.get("game_name"),
                        "version": msg.get("game_version"), "password": msg.get("password", ""),
                        "max_slots": msg.get("max_slots", 2), "host": client, "members": [client],
                        "seat": {client.player_id: 0}, "names": {client.player_id: msg.get("display_name")},
                        "ready": {}, "offers": {}, "caps": msg.get("match_caps"), "session": 1, "starts": 0,
                        "binds": {client.player_id: msg.get("host_bind", "")}}
                self.rooms[rid] = room
                client.send_text(json.dumps(dict(self.room_fields(room), op="created", local_slot=0)))
            elif op == "join":
                room = self.rooms.get(msg.get("lobby_id"))
                if room is None:
                    client.send_text(json.dumps({"op": "error", "code": "no_such_lobby"}))
                elif room["password"] != msg.get("password", ""):
                    client.send_text(json.dumps({"op": "error", "code": "bad_password"}))
                else:
                    room["members"].append(client)
                    used = set(room["seat"].values())
                    room["seat"][client.player_id] = min(s for s in range(12) if s not in used)
                    room["names"][client.player_id] = msg.get("display_name")
                    room["binds"][client.player_id] = msg.get("guest_bind", "")
                    if "mod_offer" in msg:
                        room["offers"][client.player_id] = msg["mod_offer"]
                    client.send_text(json.dumps(dict(self.room_fields(room), op="joined",
                                                     local_slot=room["seat"][client.player_id])))
                    self.update(room, to=room["host"])
            elif room is None:
                return
            elif op == "set_ready":
                room["ready"][client.player_id] = bool(msg.get("ready"))
                if "mod_offer" in msg:
                    room["offers"][client.player_id] = msg["mod_offer"]
                self.update(room)
            elif op == "set_match_caps" and client is room["host"]:
                room["caps"] = msg.get("match_caps")
                self.update(room)
            elif op == "start" and client is room["host"]:
                if "match_caps" in msg:
                    room["caps"] = msg["match_caps"]
                # Each start is a new session, so late datagrams of the last
                # match cannot pass for the next one's.
                room["starts"] += 1
                room["session"] = room["starts"]
                port = lambda pid: room["binds"].get(pid, "").rsplit(":", 1)[-1]
                guest = next((c for c in room["members"] if c is not room["host"]), None)
                launch = dict(self.room_fields(room), op="launch",
                              host_endpoint="127.0.0.1:" + port(room["host"].player_id),
                              guest_endpoint="127.0.0.1:" + (port(guest.player_id) if guest else "0"))
                for c in room["members"]:
                    c.send_text(json.dumps(launch))
            elif op == "chat":
                for c in room["members"]:
                    c.send_text(json.dumps({"op": "chat", "text": msg.get("text", ""), "from": room["names"].get(
                        client.player_id, ""), "from_player_id": client.player_id, "mid": "m1"}))
            elif op == "signal":
                out = {"op": "signal", "type": msg.get("type", 0), "flag": msg.get("flag", 0),
                       "text": msg.get("text", ""), "from_player_id": client.player_id}
                for c in room["members"]:
                    if c is not client and msg.get("to_player_id") in ("", None, c.player_id):
                        c.send_text(json.dumps(out))
            elif op == "seat_swap_request":
                for c in room["members"]:
                    if room["seat"].get(c.player_id) == msg.get("target_slot") and c is not client:
                        c.send_text(json.dumps({"op": "seat_swap_ask", "asker_player_id": client.player_id,
                                                "asker_name": room["names"].get(client.player_id, ""),
                                                "from_slot": room["seat"][client.player_id]}))
            elif op == "seat_swap_answer":
                asker = next((c for c in room["members"] if c.player_id == msg.get("asker_player_id")), None)
                if asker is not None:
                    if msg.get("accept"):
                        a, b = room["seat"][asker.player_id], room["seat"][client.player_id]
                        room["seat"][asker.player_id], room["seat"][client.player_id] = b, a
                    asker.send_text(json.dumps({"op": "seat_swap_result", "accept": bool(msg.get("accept"))}))
                    self.update(room)
            elif op == "kick" and client is room["host"]:
                for c in list(room["members"]):
                    if room["seat"].get(c.player_id) == msg.get("slot") and c is not client:
                        room["members"].remove(c)
                        c.send_text(json.dumps({"op": "kicked"}))
                self.update(room)
            elif op == "leave":
                room["members"].remove(client)
                client.send_text(json.dumps({"op": "left"}))
                if client is room["host"]:
                    for c in room["members"]:
                        c.send_text(json.dumps({"op": "lobby_closed"}))
                    del self.rooms[room["id"]]
                else:
                    self.update(room)


class Server:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.clients = []
        self.messages = []
        self.frames = []
        self.violations = []
        self.handshake_mode = "ok"
        self.rooms = Rooms(args.room_prefix)
        self.handlers = [self.rooms.handle] if args.rooms else []

    def record(self, client, opcode, payload, masked):
        with self.lock:
            self.frames.append({"opcode": opcode, "length": len(payload), "masked": masked})
            if opcode == 0x1:
                self.messages.append(payload.decode("utf-8", "replace"))
        for handler in self.handlers:
            handler(self, client, opcode, payload)

    def handshake(self, client):
        sock = client.sock
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                raise EOFError
            data += chunk
            if len(data) > 65536:
                raise EOFError
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        key = headers.get("sec-websocket-key", "")
        with self.lock:
            self.requests_seen = getattr(self, "requests_seen", [])
            self.requests_seen.append(head.decode("latin-1"))
            mode = self.handshake_mode
            self.handshake_mode = "ok"
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        if mode == "no101":
            reply = "HTTP/1.1 200 OK\r\nX-Note: 101\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept
        elif mode == "bad_accept":
            reply = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: %s\r\n\r\n" % base64.b64encode(b"x" * 20).decode())
        elif mode == "huge":
            reply = ("HTTP/1.1 101 Switching Protocols\r\nX-Pad: %s\r\nSec-WebSocket-Accept: %s\r\n\r\n"
                     % ("p" * 4200, accept))
        else:
            reply = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: %s\r\n\r\n" % accept)
        if mode == "frame_first":
            # A frame (its length field holds a zero byte) ahead of the answer.
            client.send_raw(frame(0x1, b"f" * 200))
        client.send_raw(reply.encode())
        client.settled.set()
        return mode in ("ok", "frame_first"), rest

    def serve_client(self, client):
        try:
            ok, rest = self.handshake(client)
            if not ok:
                return
            if self.args.rooms:
                self.rooms.welcome(self, client)
            buf = rest
            while client.alive:
                while not client.reading and client.alive:
                    threading.Event().wait(0.05)
                if not client.alive:
                    break
                if len(buf) < 2:
                    buf += self.read_some(client)
                    continue
                b0, b1 = buf[0], buf[1]
                masked = bool(b1 & 0x80)
                n = b1 & 0x7F
                pos = 2
                if n == 126:
                    while len(buf) < 4:
                        buf += self.read_some(client)
                    n = struct.unpack(">H", buf[2:4])[0]
                    pos = 4
                elif n == 127:
                    while len(buf) < 10:
                        buf += self.read_some(client)
                    n = struct.unpack(">Q", buf[2:10])[0]
                    pos = 10
                need = pos + (4 if masked else 0) + n
                while len(buf) < need:
                    buf += self.read_some(client)
                key = buf[pos:pos + 4] if masked else b""
                payload = buf[pos + (4 if masked else 0):need]
                buf = buf[need:]
                if not masked:
                    self.violations.append("unmasked frame")
                else:
                    if key in client.keys:
                        self.violations.append("masking key reused")
                    client.keys.add(key)
                    payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
                if not (b0 & 0x80):
                    self.violations.append("fragmented client frame")
                self.record(client, b0 & 0x0F, payload, masked)
                if (b0 & 0x0F) == 0x8:
                    break
        except (EOFError, OSError, ssl.SSLError):
            pass
        finally:
            client.alive = False
            client.settled.set()
            try:
                client.sock.close()
            except OSError:
                pass

    def read_some(self, client):
        chunk = client.sock.recv(65536)
        if not chunk:
            raise EOFError
        return chunk

    def accept_loop(self, listener, tls_ctx):
        while True:
            sock, _ = listener.accept()
            if tls_ctx:
                try:
                    sock = tls_ctx.wrap_socket(sock, server_side=True)
                except (ssl.SSLError, OSError):
                    sock.close()
                    continue
            client = Client(sock, self)
            with self.lock:
                self.clients.append(client)
            threading.Thread(target=self.serve_client, args=(client,), daemon=True).start()

    def latest(self):
        with self.lock:
            live = [c for c in self.clients if c.alive]
        return live[-1] if live else None

    def command(self, cmd):
        op = cmd.get("cmd")
        if op == "messages":
            with self.lock:
                return {"messages": list(self.messages), "frames": list(self.frames),
                        "violations": list(self.violations), "clients": len(self.clients),
                        "requests": list(getattr(self, "requests_seen", []))}
        if op == "handshake":
            with self.lock:
                self.handshake_mode = cmd.get("mode", "ok")
            return {"ok": True}
        if op == "send_to":
            with self.lock:
                targets = [c for c in self.clients if c.alive and c.player_id == cmd.get("player")]
            for c in targets:
                c.send_text(cmd["text"])
            return {"ok": bool(targets)}
        client = self.latest()
        if client is None:
            return {"ok": False, "error": "no client"}
        if not client.settled.wait(5):
            return {"ok": False, "error": "upgrade not answered"}
        if op == "send":
            client.send_text(cmd["text"])
        elif op == "send_size":
            size = int(cmd["size"])
            pad = max(0, size - len('{"op":"pad","pad":""}'))
            client.send_text('{"op":"pad","pad":"%s"}' % ("a" * pad))
        elif op == "send_raw":
            client.send_raw(bytes.fromhex(cmd["hex"]))
        elif op == "send_frame":
            payload = bytes.fromhex(cmd.get("hex", "")) if "hex" in cmd else b"x" * int(cmd.get("size", 0))
            client.send_raw(frame(int(cmd["opcode"]), payload, mask=bool(cmd.get("mask")),
                                  fin=bool(cmd.get("fin", True))))
        elif op == "stop_reading":
            client.reading = False
        elif op == "resume_reading":
            client.reading = True
        elif op == "close":
            if cmd.get("reset"):
                client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            client.alive = False
            try:
                client.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            client.sock.close()
        else:
            return {"ok": False, "error": "unknown command"}
        return {"ok": True}

    def control_loop(self, listener):
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=self.control_client, args=(sock,), daemon=True).start()

    def control_client(self, sock):
        f = sock.makefile("rwb")
        try:
            for line in f:
                try:
                    reply = self.command(json.loads(line))
                except (ValueError, KeyError) as e:
                    reply = {"ok": False, "error": str(e)}
                f.write((json.dumps(reply) + "\n").encode())
                f.flush()
        except OSError:
            pass
        finally:
            sock.close()


def listen(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--rcvbuf", type=int, default=0)
    ap.add_argument("--rooms", action="store_true", help="answer as a lobby (welcome, rooms, chat, launch)")
    ap.add_argument("--room-prefix", default="L", help="room ids are this text and a number")
    args = ap.parse_args()
    server = Server(args)
    tls_ctx = None
    if args.tls_cert:
        tls_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_ctx.load_cert_chain(args.tls_cert, args.tls_key)
    ws = listen(args.port, args.rcvbuf)
    ctl = listen(0)
    threading.Thread(target=server.accept_loop, args=(ws, tls_ctx), daemon=True).start()
    threading.Thread(target=server.control_loop, args=(ctl,), daemon=True).start()
    print("READY ws=%d ctl=%d" % (ws.getsockname()[1], ctl.getsockname()[1]), flush=True)
    try:
        threading.Event().wait()  # the test ends us by our process id
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
