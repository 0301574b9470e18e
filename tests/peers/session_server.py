#!/usr/bin/env python3
"""A Farview session server for tests, written from the wire description.

It listens on 127.0.0.1 at an ephemeral port and prints "PORT <n>" as its first line on standard
output (nothing else goes there). For each connection it:
  1. reads the login token (a string) and answers the host display size (two uint32);
  2. reads the handshake ('i', version, length, flags, width, height, description), checks it and
     answers the reply (a string);
  3. when the handshake's flag bit 0 asks for TLS and the scenario gives a certificate, switches the
     connection to TLS as the server;
  4. runs the scenario's script (send messages, wait for client messages, pause, close);
  5. reads and decodes every client message until the client closes the connection.
Everything it receives is written, decoded, to a log of JSON lines (one event per line).

The behaviour comes from a JSON scenario (--scenario FILE); the options below override its entries.
Scenario entries, all optional:
  "display": [w, h]          login reply (default [1024, 768]); null: never answer the token
  "login_reply_hex": "..."   raw login reply bytes instead
  "drip": seconds            send the login reply one byte at a time, this far apart
  "end_after": "login"       close the connection right after the login reply (also "handshake":
                             after reading the handshake, before any reply)
  "token": "text"            the login token expected; another one closes the connection
  "reply": "text"            handshake reply string (default "{}"); null: never answer
  "reply_hex": "..."         raw handshake reply bytes instead (e.g. a broken string)
  "tls": {"cert": path, "key": path}   TLS after the reply when the client asks for it
  "clear_after_reply_hex": "..."   bytes sent in clear right after the reply, where the client
                             expects TLS (a peer that tampers with the switch)
  "script": [step, ...]      after the handshake; steps:
       {"send": message}                 a server message (see wire.server_message)
       {"send_many": [message, ...]}     several, in one socket write
       {"sleep": seconds}
       {"stream": spec}                  real media in real time (see media_stream.Stream); a
                                         "drop_after" or "drop_after_shown" in it ends
                                         with a reset
       {"wait_for": {"type": "p", "count": 1}, "timeout": seconds}   client messages seen so far
       {"close": true}                   close the connection (the client sees the end of stream)
       {"reset": true}                   close with a reset (RST)
       {"log": "text"}                   a marker in the log
  "after_script": "read" (default: decode client messages until the client closes), "close",
                  "hold" (keep the connection open, discarding what comes, until the client closes),
                  or "stall" (stop reading altogether and keep the connection open until we exit)
  "connections": n           serve n connections one after the other (default 1)
  "lifetime": seconds        exit after this long whatever happens (default 120)

Log events: accepted, token, login_reply, handshake (with "problems": a list, empty when the handshake
is well formed), reply, clear_after_reply, tls, message (one per client message), upload (a file
message decoded: name, size, format, picture size, SHA-256), marker, closed, error, done.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lifeline  # noqa: E402
import wire  # noqa: E402


class EventLog:
    """Appends one JSON object per line; safe from several threads."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()

    def write(self, event, **fields):
        record = {"event": event, "time": time.time()}
        record.update(fields)
        line = json.dumps(record, sort_keys=True)
        with self._lock:
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()
            else:
                print(line, file=sys.stderr, flush=True)


def canonical_json(text):
    """The rendering the client must produce: compact, keys ascending, ASCII with \\u escapes, newline."""
    return json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"), ensure_ascii=True) + "\n"


def check_handshake(fields):
    """Problems of a handshake message, as readable strings; empty when it is well formed."""
    problems = []
    if fields["version"] != wire.PROTOCOL_VERSION:
        problems.append("version %d" % fields["version"])
    if fields["length"] != fields["actual_length"]:
        problems.append("length field %d, message %d bytes" % (fields["length"], fields["actual_length"]))
    if fields["flags"] & ~(wire.FLAG_TLS | wire.FLAG_THEORA | wire.FLAG_CELT):
        problems.append("unknown flag bits 0x%02x" % fields["flags"])
    text = fields["description"]
    if not text.endswith("\n"):
        problems.append("description does not end in a newline")
    try:
        document = json.loads(text)
    except ValueError as error:
        problems.append("description is not JSON: %s" % error)
        return problems
    if not isinstance(document, dict):
        problems.append("description is not an object")
    elif canonical_json(text) != text:
        problems.append("description is not in canonical form")
    fields["description_json"] = document
    return problems


def describe_upload(message):
    """A file the client sent ('l', the answer to the photo request 'm'), decoded: its name, size,
    format (by its first bytes), picture size where the format tells it, and SHA-256."""
    import hashlib
    data = bytes.fromhex(message.get("content_hex", ""))
    described = {"name": message.get("name", ""), "size": len(data), "declared_size": message.get("size"),
                 "sha256": hashlib.sha256(data).hexdigest(), "format": "other"}
    if data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) >= 24:
        described["format"] = "png"
        described["width"], described["height"] = struct.unpack(">II", data[16:24])
    elif data.startswith(b"\xff\xd8"):
        described["format"] = "jpeg"
        at = 2
        while at + 9 <= len(data) and data[at] == 0xFF:
            marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
            if marker in (0xC0, 0xC1, 0xC2):
                described["height"], described["width"] = struct.unpack(">HH", data[at + 5:at + 9])
                break
            at += 2 + length
    return described


class Session:
    """One client connection, from the login to the end of the stream."""

    def __init__(self, conn, scenario, log):
        self.conn = conn
        self.scenario = scenario
        self.log = log
        self.messages = []  # decoded client messages after the handshake
        self.changed = threading.Condition()
        self.reader_done = threading.Event()
        self.closed_by_us = False

    # -- stages -----------------------------------------------------------------------------------

    def run(self):
        self.log.write("accepted")
        try:
            if not self.login():
                return
            if self.scenario.get("end_after") == "login":
                self.close()
                return
            flags = self.handshake()
            if flags is None:
                return
            self.send_clear_after_reply()
            if flags & wire.FLAG_TLS and self.scenario.get("tls"):
                if not self.start_tls():
                    return
            self.stream()
        except wire.ConnectionEnded as ended:
            self.log.write("closed", reason=ended.reason, partial_hex=ended.partial.hex())
        except wire.ProtocolError as error:
            self.log.write("error", detail=str(error))
        except OSError as error:
            self.log.write("error", detail="socket: %s" % error)
        finally:
            try:
                self.conn.close()
            except OSError:
                pass
            self.log.write("done")

    def login(self):
        reader = wire.Reader(self.conn)
        reader.capture()
        token, form = reader.string()
        self.log.write("token", text=wire.text_of(token), hex=bytes(reader.captured).hex(), form=form)
        if "token" in self.scenario and wire.text_of(token) != self.scenario["token"]:
            self.log.write("error", detail="unknown login token")
            self.close()
            return False
        if "login_reply_hex" in self.scenario:
            reply = bytes.fromhex(self.scenario["login_reply_hex"])
        else:
            display = self.scenario.get("display", [1024, 768])
            if display is None:
                self.hold()
                return False
            reply = wire.login_reply(display[0], display[1])
        drip = self.scenario.get("drip")
        if drip:
            for byte in reply:
                self.conn.sendall(bytes([byte]))
                time.sleep(drip)  # a byte at a time, slowly, on purpose
        else:
            self.conn.sendall(reply)
        self.log.write("login_reply", hex=reply.hex())
        return True

    def handshake(self):
        reader = wire.Reader(self.conn)
        fields = wire.read_handshake(reader)
        fields["problems"] = check_handshake(fields)
        fields["hex"] = bytes(reader.captured).hex()
        self.log.write("handshake", **fields)
        if self.scenario.get("end_after") == "handshake":
            self.close()
            return None
        if "reply_hex" in self.scenario:
            reply = bytes.fromhex(self.scenario["reply_hex"])
        else:
            text = self.scenario.get("reply", "{}")
            if text is None:
                self.hold()
                return None
            reply = wire.string(text)
        self.conn.sendall(reply)
        self.log.write("reply", hex=reply.hex())
        return fields["flags"]

    def send_clear_after_reply(self):
        clear = self.scenario.get("clear_after_reply_hex")
        if clear:
            self.conn.sendall(bytes.fromhex(clear))
            self.log.write("clear_after_reply", hex=clear)

    def start_tls(self):
        import ssl  # only sessions that switch to TLS pay for loading it
        tls = self.scenario["tls"]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls["cert"], tls["key"])
        try:
            self.conn = context.wrap_socket(self.conn, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log.write("tls", ok=False, error=str(error))
            return False
        self.log.write("tls", ok=True, version=self.conn.version())
        return True

    def stream(self):
        reader = threading.Thread(target=self.read_messages, daemon=True)
        reader.start()
        for step in self.scenario.get("script", []):
            if not self.run_step(step):
                break
        after = self.scenario.get("after_script", "read")
        if after == "close" and not self.closed_by_us:
            self.close()
        reader.join()

    def hold(self):
        """Reads and ignores whatever comes until the client closes: a server that never answers."""
        while True:
            try:
                if not self.conn.recv(65536):
                    break
            except OSError:
                break
        self.log.write("closed", reason="eof", partial_hex="")

    # -- script -----------------------------------------------------------------------------------

    def run_step(self, step):
        if "send" in step:
            self.conn.sendall(wire.server_message(step["send"]))
            self.log.write("sent", message=step["send"])
        elif "send_many" in step:
            self.conn.sendall(b"".join(wire.server_message(m) for m in step["send_many"]))
            self.log.write("sent", messages=step["send_many"])
        elif "sleep" in step:
            time.sleep(step["sleep"])  # the script paces the peer on purpose
        elif "stream" in step:
            import media_stream  # only streaming sessions pay for it
            reason = media_stream.Stream(self, step["stream"]).run()
            if reason == "dropped":
                self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.close()
            return reason == "time"
        elif "wait_for" in step:
            want = step["wait_for"]
            if not self.wait_for(want.get("type"), want.get("count", 1), step.get("timeout", 10)):
                self.log.write("error", detail="timed out waiting for %s" % json.dumps(want))
                return False
        elif step.get("close"):
            self.close()
        elif step.get("reset"):
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close()
        elif "log" in step:
            self.log.write("marker", text=step["log"])
        else:
            self.log.write("error", detail="unknown script step %s" % json.dumps(step))
            return False
        return True

    def wait_for(self, kind, count, timeout):
        def seen():
            return sum(1 for m in self.messages if kind is None or m["type"] == kind) >= count
        with self.changed:
            return self.changed.wait_for(lambda: seen() or self.reader_done.is_set(), timeout) and seen()

    def close(self):
        self.closed_by_us = True
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()
        self.log.write("closed", reason="server")

    # -- client messages --------------------------------------------------------------------------

    def read_messages(self):
        reader = wire.Reader(self.conn)
        try:
            if self.scenario.get("after_script") == "hold":
                self.hold()
                return
            if self.scenario.get("after_script") == "stall":
                self.log.write("marker", text="stalled")
                threading.Event().wait()
            while True:
                message = wire.read_client_message(reader)
                message["hex"] = bytes(reader.captured).hex()
                self.log.write("message", **message)
                if message["type"] == "l":
                    self.log.write("upload", **describe_upload(message))
                with self.changed:
                    self.messages.append(message)
                    self.changed.notify_all()
        except wire.ConnectionEnded as ended:
            if not self.closed_by_us:
                self.log.write("closed", reason=ended.reason, partial_hex=ended.partial.hex())
        except wire.ProtocolError as error:
            self.log.write("error", detail=str(error), hex=bytes(reader.captured).hex())
        except (OSError, ValueError):
            if not self.closed_by_us:
                self.log.write("closed", reason="reset", partial_hex="")
        finally:
            self.reader_done.set()
            with self.changed:
                self.changed.notify_all()


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", help="JSON scenario file")
    parser.add_argument("--log", help="file to append the decoded events to (default: standard error)")
    parser.add_argument("--display", nargs=2, type=int, metavar=("W", "H"), help="login reply")
    parser.add_argument("--silent-login", action="store_true", help="never answer the token")
    parser.add_argument("--reply", help="handshake reply text")
    parser.add_argument("--no-reply", action="store_true", help="never answer the handshake")
    parser.add_argument("--tls-cert", help="certificate (PEM) for TLS after the handshake")
    parser.add_argument("--tls-key", help="private key (PEM) for TLS after the handshake")
    parser.add_argument("--connections", type=int, help="connections to serve")
    return parser.parse_args(argv)


def load_scenario(arguments):
    scenario = {}
    if arguments.scenario:
        with open(arguments.scenario, encoding="utf-8") as file:
            scenario = json.load(file) or {}
    if arguments.display:
        scenario["display"] = arguments.display
    if arguments.silent_login:
        scenario["display"] = None
    if arguments.reply is not None:
        scenario["reply"] = arguments.reply
    if arguments.no_reply:
        scenario["reply"] = None
    if arguments.tls_cert:
        scenario["tls"] = {"cert": arguments.tls_cert, "key": arguments.tls_key or arguments.tls_cert}
    if arguments.connections:
        scenario["connections"] = arguments.connections
    return scenario


def main(argv):
    arguments = parse_arguments(argv)
    scenario = load_scenario(arguments)
    log = EventLog(arguments.log)

    # Never outlive a test that forgot us, nor one that ended without stopping us.
    lifeline.exit_when_stdin_ends()
    lifetime = threading.Timer(scenario.get("lifetime", 120), lambda: os._exit(3))
    lifetime.daemon = True
    lifetime.start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    for _ in range(scenario.get("connections", 1)):
        conn, _ = listener.accept()
        Session(conn, scenario, log).run()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
