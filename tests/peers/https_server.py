#!/usr/bin/env python3
"""A small HTTPS server for client tests (standard library only).

Usage: https_server.py --serve NAME CERT KEY [--serve NAME CERT KEY ...] --log FILE

Listens on 127.0.0.1 with one port per --serve (each with its own certificate), logs
{"event": "listening", "name", "port"} for each, prints "PORT <n>" with the first one's port, and
serves until killed. Each request is logged as {"event": "request", "server", "method", "path"} when
it arrives and {"event": "done", "server", "path"} when its handling ended (the answer written, or the
client gone). The log has one JSON object a line.

Paths:
  /ok                 200, body "hello"
  /echo               200, JSON: method, path, headers (list of [name, value]), body as hex
  /status/<code>      that status, body "status <code>"
  /auth               401 with a Basic challenge, body "who are you"
  /digest             401 with a Digest challenge only, body "digest only"
  /redirect?to=<url>  302 to <url>, body "first body"
  /chain/<n>          302 to /chain/<n-1> while n > 0; /chain/0 is 200 "end of chain"
  /slow?after=<s>     waits <s> seconds, then 200 "slow"
  /drip?every=<s>&bytes=<n>  200 with "Content-Length: <n>" at once, then the body ("d" repeated) one
                      byte every <s> seconds; logs {"event": "drip_end", "server", "path", "sent"} once
                      the body is out or the client has gone
  /upload/<code>      keeps the request: logs {"event": "upload", "server", "path", "headers", "body" (hex)},
                      then answers that status, body "upload <code>" (a crash-report service)
  /write_log          the service's remote log: logs {"event": "write_log", "server", "method", "headers",
                      "body" (as sent), "fields" (the form decoded as UTF-8: name to list of values)},
                      then answers 200, body "logged"
"""

import argparse
import http.server
import json
import socketserver
import ssl
import threading
import time
import urllib.parse

import dripping
import lifeline

log_lock = threading.Lock()
log_file = None


def log(**event):
    if log_file is None:
        return
    with log_lock:
        with open(log_file, "a") as f:
            f.write(json.dumps(event) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        self.wfile.flush()

    def handle_any(self):
        name = self.server.peer_name
        log(event="request", server=name, method=self.command, path=self.path)
        try:
            self.answer()
        finally:
            log(event="done", server=name, path=self.path)

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/ok":
            self.reply(200, "hello")
        elif path == "/echo":
            self.reply(200, json.dumps({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
            }), [("Content-Type", "application/json")])
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, "status %d" % code)
        elif path == "/auth":
            self.reply(401, "who are you", [("WWW-Authenticate", 'Basic realm="farview"')])
        elif path == "/digest":
            self.reply(401, "digest only",
                       [("WWW-Authenticate", 'Digest realm="farview", nonce="abc", qop="auth"')])
        elif path == "/redirect":
            self.reply(302, "first body", [("Location", query["to"][0])])
        elif path.startswith("/chain/"):
            n = int(path[len("/chain/"):])
            if n > 0:
                self.reply(302, "chain %d" % n, [("Location", "/chain/%d" % (n - 1))])
            else:
                self.reply(200, "end of chain")
        elif path.startswith("/upload/"):
            code = int(path[len("/upload/"):])
            log(event="upload", server=self.server.peer_name, path=self.path,
                headers=[[k, v] for k, v in self.headers.items()], body=body.hex())
            self.reply(code, "upload %d" % code)
        elif path == "/write_log":
            text = body.decode("ascii", errors="replace")
            fields = urllib.parse.parse_qs(text, keep_blank_values=True, encoding="utf-8", errors="replace")
            log(event="write_log", server=self.server.peer_name, method=self.command,
                headers=[[k, v] for k, v in self.headers.items()], body=text, fields=fields)
            self.reply(200, "logged")
        elif path == "/drip":
            every = float(query.get("every", ["1"])[0])
            length = int(query.get("bytes", ["10"])[0])
            sent = dripping.send(self, 200, b"d" * length, (), every)
            log(event="drip_end", server=self.server.peer_name, path=self.path, sent=sent)
        elif path == "/slow":
            time.sleep(float(query.get("after", ["1"])[0]))  # a slow server on purpose
            self.reply(200, "slow")
        else:
            self.reply(404, "no such path")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, cert, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.peer_name = name
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        return sock, address

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that fails it stalls nobody.
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", nargs=3, action="append", metavar=("NAME", "CERT", "KEY"), required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    lifeline.exit_when_stdin_ends()
    log_file = args.log
    servers = [Server(name, cert, key) for name, cert, key in args.serve]
    for server in servers:
        log(event="listening", name=server.peer_name, port=server.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % servers[0].server_address[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
