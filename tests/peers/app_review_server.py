#!/usr/bin/env python3
"""The service's rating endpoint for the rating prompt's tests (standard library only).

Usage: app_review_server.py --cert CERT --key KEY --log FILE

Listens with TLS on 127.0.0.1, prints "PORT <n>", and serves until killed (or until the test that
started it ends, see lifeline.py). One JSON object a line in the log:
  GET /app_review?rating=R&country_code=C&version=V
      200 "ok"; logged {"event": "app_review", "rating", "country_code", "version", "query"} with the
      three values decoded (each must appear exactly once, rating a whole number; otherwise the
      request is answered 400 and logged {"event": "bad_app_review", "query"})
  GET /probe[?QUERY]
      200 "ok"; logged {"event": "probe", "query"}
  anything else
      404; logged {"event": "unknown", "method", "path"}
"""

import argparse
import http.server
import json
import threading
import urllib.parse

import https_server
import lifeline

log_lock = threading.Lock()
log_file = None


def log(**event):
    with log_lock:
        with open(log_file, "a") as f:
            f.write(json.dumps(event) + "\n")


def decode_review(query):
    try:
        fields = urllib.parse.parse_qs(query, keep_blank_values=True, strict_parsing=True, errors="strict")
    except (ValueError, UnicodeDecodeError):
        return None
    if sorted(fields) != ["country_code", "rating", "version"] or any(len(v) != 1 for v in fields.values()):
        return None
    rating = fields["rating"][0]
    if not rating.lstrip("-").isdigit():
        return None
    return {"rating": int(rating), "country_code": fields["country_code"][0], "version": fields["version"][0]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/app_review":
            review = decode_review(url.query)
            if review is None:
                log(event="bad_app_review", query=url.query)
                self.reply(400, "bad review")
                return
            log(event="app_review", query=url.query, **review)
            self.reply(200, "ok")
        elif url.path == "/probe":
            log(event="probe", query=url.query)
            self.reply(200, "ok")
        else:
            log(event="unknown", method=self.command, path=self.path)
            self.reply(404, "no such path")

    def do_POST(self):
        log(event="unknown", method=self.command, path=self.path)
        self.reply(404, "no such path")


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    lifeline.exit_when_stdin_ends()
    log_file = args.log
    # The TLS server of https_server.py (a handshake per request thread), with this endpoint's handler.
    server = https_server.Server("app_review", args.cert, args.key)
    server.RequestHandlerClass = Handler
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
