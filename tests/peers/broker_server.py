#!/usr/bin/env python3
"""A Farview broker for tests, over HTTPS (standard library only), written from the wire description.

Usage: broker_server.py --cert CERT --key KEY --product-key KEY [--product-secret SECRET]
                        [--scenario FILE] [--log FILE]
The product secret may come from the environment (FARVIEW_BROKER_SECRET) instead of the command line.

It listens on 127.0.0.1 at an ephemeral port and prints "PORT <n>" as its first line. Every request
must be a POST of a signed query (see broker_signer.py) to "/register" or "/run"; the broker
recomputes the signature itself and answers a request whose signature, key or fixed parameters are
wrong with 403 "bad signature", whatever the scenario says. A request to another path gets 404.

The scenario (a JSON file) gives the replies of each path in turn; the last one repeats:
  {"register": [reply, ...], "run": [reply, ...]}
A reply, every entry optional:
  "status": HTTP status (default 200); 401 comes with a Basic challenge unless "challenge" is false
  "json": a value sent as the JSON body
  "body": a text sent as the body as it stands (for bodies that are not JSON)
  "delay": seconds to wait before answering
  "drip": seconds between the body's bytes: the status line and the headers (with the whole
           Content-Length) go at once, then the body one byte at a time, as a stalling link or
           server sends it; logged as {"event": "drip_end", "path", "sent", "length"} once the
           body is out or the client has gone
Without a scenario entry, "/register" answers {"uid": "<36 characters>"} and "/run" answers
{"status": "failed", "detail": "no session"}.

Each request is logged as one JSON line: event "request" with time, method, path, headers (a list of
[name, value] in the order received), body, params (the pairs of the body in order, as [key, value]),
canonical (the text the broker signed over), signature_ok (bool) and problem (why it was refused).
"""

import argparse
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import broker_signer  # noqa: E402
import dripping  # noqa: E402
import https_server  # noqa: E402
import lifeline  # noqa: E402

DEFAULT_UID = "00000000-1111-2222-3333-444444444444"
DEFAULT_REPLIES = {
    "/register": {"json": {"uid": DEFAULT_UID}},
    "/run": {"json": {"status": "failed", "detail": "no session"}},
}
FIXED_KEYS = ("timestamp", "key", "sdk", "prod", "version")


class Broker:
    def __init__(self, product_key, product_secret, scenario, log_path):
        self.product_key = product_key
        self.product_secret = product_secret
        self.replies = {"/" + name: list(replies) for name, replies in scenario.items()}
        self.served = {}
        self.lock = threading.Lock()
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None

    def log(self, record):
        record = dict(record, time=time.time())
        line = json.dumps(record, sort_keys=True)
        with self.lock:
            if self.log_file:
                self.log_file.write(line + "\n")
                self.log_file.flush()

    def next_reply(self, path, params=None):
        """The reply to a signed request to path; params are its pairs, decoded (unused here)."""
        with self.lock:
            replies = self.replies.get(path)
            if not replies:
                return DEFAULT_REPLIES[path]
            index = self.served.get(path, 0)
            self.served[path] = index + 1
            return replies[min(index, len(replies) - 1)]

    def check(self, method, host, path, body):
        """(canonical text, problem); problem is None when the request is signed right."""
        pairs = body.split("&")
        if not pairs or not pairs[-1].startswith("signature="):
            return "", "the last pair is not the signature"
        received = urllib.parse.unquote(pairs[-1][len("signature="):])
        params = {}
        for pair in pairs[:-1]:
            key, equals, value = pair.partition("=")
            if not equals:
                return "", "a pair without '=': %r" % pair
            if key in params:
                return "", "key %r twice" % key
            params[key] = value
        query = broker_signer.sorted_query(params)
        canonical = broker_signer.canonical_text(method, host, path, query)
        if query != "&".join(pairs[:-1]):
            return canonical, "the pairs are not sorted by key"
        for key in FIXED_KEYS:
            if key not in params:
                return canonical, "no %r" % key
        if params["key"] != self.product_key:
            return canonical, "unknown product key"
        if not params["timestamp"].lstrip("-").isdigit():
            return canonical, "timestamp is not a number"
        if received != broker_signer.signature(canonical, self.product_secret):
            return canonical, "bad signature"
        return canonical, None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestBroker/1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body, headers=(), drip=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        # With "drip", one byte now and then, as the scenario asks.
        sent = dripping.send(self, status, data, list(headers) + [("Content-Type", "application/json")], drip)
        if drip:
            self.server.broker.log({"event": "drip_end", "path": urllib.parse.urlsplit(self.path).path,
                                    "sent": sent, "length": len(data)})

    def do_GET(self):
        self.answer(404, "not here")

    def do_POST(self):
        broker = self.server.broker
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        host = self.headers.get("Host", "")
        host = host[1:].partition("]")[0] if host.startswith("[") else host.partition(":")[0]
        canonical, problem = broker.check(self.command, host, path, body)
        # The reply is taken before the request is logged, so a test that saw the request logged knows
        # which reply it got.
        known = path in DEFAULT_REPLIES
        reply = broker.next_reply(path, dict(urllib.parse.parse_qsl(body, keep_blank_values=True))) \
            if known and problem is None else None
        broker.log({
            "event": "request",
            "method": self.command,
            "path": path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body,
            "params": [pair.split("=", 1) for pair in body.split("&")],
            "canonical": canonical,
            "signature_ok": problem is None,
            "problem": problem,
        })
        if not known:
            self.answer(404, "not here")
            return
        if problem is not None:
            self.answer(403, "bad signature")
            return
        if reply.get("delay"):
            time.sleep(reply["delay"])  # a late answer, as the scenario asks: paces the peer on purpose
        status = reply.get("status", 200)
        if "body" in reply:
            body = reply["body"]
        elif "json" in reply:
            body = json.dumps(reply["json"])
        else:
            body = "status %d" % status
        challenge = status == 401 and reply.get("challenge", True)
        headers = [("WWW-Authenticate", 'Basic realm="broker"')] if challenge else []
        self.answer(status, body, headers, reply.get("drip"))


class Server(https_server.Server):
    """The test HTTPS server (TLS handshake on each request's own thread) serving the broker."""

    def __init__(self, cert, key, broker):
        super().__init__("broker", cert, key)
        self.RequestHandlerClass = Handler
        self.broker = broker


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--product-key", required=True)
    parser.add_argument("--product-secret", default=os.environ.get("FARVIEW_BROKER_SECRET"))
    parser.add_argument("--scenario")
    parser.add_argument("--log")
    args = parser.parse_args()
    lifeline.exit_when_stdin_ends()
    if args.product_secret is None:
        parser.error("no product secret")
    scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            scenario = json.load(f)

    server = Server(args.cert, args.key, Broker(args.product_key, args.product_secret, scenario, args.log))
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
