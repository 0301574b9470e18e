#!/usr/bin/env python3
"""A local reference service for Farview clients: the broker over HTTPS and a session server that
streams real video and sound, in one process, on 127.0.0.1 (standard library only, plus the openssl
and ffmpeg commands to make certificates and media the first time they are needed).

Usage: reference_service.py --state DIR [--certs DIR] [--media DIR] [--log FILE] [--seconds S]
                            [--drop-after S] [--drop-after-shown N] [--keep-alive-every S]
                            [--retry-first N]
                            [--session-cert good|wrong-host] [--run-failed DETAIL] [--size WxH] [--fps N]
                            [--account EMAIL] [--answer-commands] [--ad-networks] [--scenario FILE]
                            [--photos DIR]
The product key and secret come from FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET.

It prints "PORT <n>" (the broker's port) as its first line; the service base URL is then
https://localhost:<n> (or https://127.0.0.1:<n>), trusted through <certs>/ca.crt.

The broker (broker_server.py, which checks every request's signature):
  POST /register  {"uid": a new 36-character UID}
  POST /run       "retry" for the first --retry-first requests; then {"message": "<host>\\n<port>\\n
                  <token>", "config": {"url": ..., "ad_networks": ...}} pointing at the session server
                  (with --ad-networks, both ad networks with their weights and a refresh period;
                  otherwise none);
                  with --run-failed, {"status": "failed", "detail": DETAIL} instead (no session)
                  with --account, a request naming another account (an "email" that is not it, or
                  the wrong password) is refused: 401 with a Basic challenge
  GET  /stop      200 (or the scenario's "stop_status"); logged as event "stop_address"; with the
                  scenario's "stop_account", event "stop" with the user of the Basic credentials and
                  whether they match (never the password), and 401 with a Basic challenge when not
  POST /crash_report  a crash report's upload: event "crash_report" with its first line, size and
                  frame count; 200 (400 when the body is not a report)
  POST /write_log the remote log: event "write_log" with its form fields (unsigned, answered 200)
  GET  /app_review the rating prompt's review: event "app_review" with rating, country_code, version
  GET  /login     the account page: event "login_page" with the e-mail it names
  GET  /ad_banner, /ad_shown, /ad_click: banners and ad metrics (ad_service.py)
The session server (session_server.py) takes the token, answers the login with the size of the test
pattern and the handshake with it as "hostInfo", switches to TLS when asked (certificate of
--session-cert), then streams (media_stream.py): H.264 pictures of a moving test pattern (of --size
at --fps pictures a second; default 320x240 at 25) and AAC audio, looped, keep-alives (every 3 s unless told) and a few server messages, for --seconds
(default: until the client closes) or until --drop-after (or until the client has shown
--drop-after-shown pictures), when it resets the connection. Every
client message is logged decoded (a file the client uploads also as event "upload"). With
--answer-commands, the commands "go", "search", "backward", "forward", "window", "show N" and "close N"
are answered as a browser would
(media_stream.command_answers), logged as "answered"; a new page streams a second, visibly different
looped pattern once the client shows it ("show N", logged as "stream_switch"), the first page the
first pattern again. Whatever the options, "pause video" holds the pictures back, "pause all" the
pictures and the sound, "pause none" resumes them (event "paused").

With --answer-commands, "go photo.example" also asks for a photo ('m') and "go alert.example" shows
an alert with an address ('a'), as pages do. --photos DIR makes (afresh) the pictures of a device's
photo library there (media_stream.PHOTOS: two JPEGs, the newer one a sideways camera photo with its EXIF
orientation), for the picker that 'm' opens.

A scenario (--scenario FILE, JSON) scripts the service per test; every entry is optional and the
last reply of a list repeats:
  "register": [reply, ...]   replies to /register in turn (broker_server.py's replies; one without
                             "json" and status 200 answers a new UID)
  "run": [reply, ...]        replies to /run in turn; {"session": true} (with an optional "config",
                             which replaces the default one, null for none) points at the session
                             server; any other reply is sent as it stands ("retry", "failed", 401 with
                             or without "challenge", 404, 500, "delay", "drip")
  "sessions": [session, ...] per session connection in turn: "stream" (entries that replace the
                             default stream's: "server_messages", "seconds", "drop_after",
                             "audio": null for none, "audio_codec": "celt" for CELT sound instead of
                             AAC, "answers": {command: [server message, ...]} sent when the client
                             sends that command, ...), "before" and "after" (session_server.py
                             script steps around the stream, e.g. a server message after a client
                             message), "after_script" ("hold": keep the connection silent)
  "stop_account": {"user": ..., "password": ...}   the credentials /stop expects
  "stop_status": N           /stop answers with this HTTP status instead of 200 (after the credentials)
  "refuse_other_accounts": true   /run refuses an account other than stop_account (--account sets it)

Certificates: <certs> holds ca.crt/ca.key, good.crt/good.key (localhost, 127.0.0.1, ::1) and
wrong-host.crt/wrong-host.key (wrong.example), made with openssl when ca.crt is missing.
"""

import argparse
import base64
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import threading
import urllib.parse
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ad_service  # noqa: E402
import broker_server  # noqa: E402
import lifeline  # noqa: E402
import media_stream  # noqa: E402
import session_server  # noqa: E402

# Where the application uploads the crash report of a run that crashed.
CRASH_REPORT_PATH = "/crash_report"

# The test CA's OpenSSL configuration, shared with the C++ tests' certificates.
OPENSSL_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test-ca.cnf")


# The demo's ad mediation: both networks the client knows, chosen by weight, refreshed every 20 s.
# The keys are the networks' public publisher names; the banners come from /ad_banner.
AD_NETWORKS = {
    "networks": [
        {"name": "AdMobAdNetwork", "key": "reference-admob", "weight": 60},
        {"name": "GreyStripeAdNetwork", "key": "reference-greystripe", "weight": 40},
    ],
    "refresh": 20,
}


def picture_size(text):
    """'WxH' as (W, H): even sizes from 16 to 4096 (what the encoder takes for 4:2:0)."""
    try:
        width, height = (int(part) for part in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError("expected WxH, e.g. 1920x1080")
    if not all(16 <= side <= 4096 and side % 2 == 0 for side in (width, height)):
        raise argparse.ArgumentTypeError("each side must be even, from 16 to 4096")
    return width, height


def make_certificates(folder):
    """A test CA and two server certificates signed by it, made once into folder."""
    # OpenSSL runs in the folder: every path it is given is the folder's own or absolute.
    folder = os.path.abspath(folder)
    if os.path.exists(os.path.join(folder, "ca.crt")):
        return
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o700)
    config = os.path.join(folder, "openssl.cnf")
    shutil.copyfile(OPENSSL_CONFIG, config)

    def openssl(*arguments):
        subprocess.run(["openssl"] + list(arguments), cwd=folder, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def key(name):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key")

    key("ca")
    openssl("req", "-config", config, "-new", "-x509", "-sha256", "-key", "ca.key", "-subj", "/CN=Farview Reference CA",
            "-days", "3650", "-extensions", "ca_ext", "-out", "ca.crt.tmp")
    for name, common_name, extensions, serial in (("good", "localhost", "localhost_ext", "2"),
                                                  ("wrong-host", "wrong.example", "wrong_host_ext", "3")):
        key(name)
        openssl("req", "-config", config, "-new", "-key", name + ".key", "-subj", "/CN=" + common_name,
                "-out", name + ".csr")
        openssl("x509", "-req", "-sha256", "-in", name + ".csr", "-CA", "ca.crt.tmp", "-CAkey", "ca.key",
                "-set_serial", serial, "-days", "3650", "-extfile", config, "-extensions", extensions,
                "-out", name + ".crt")
    # ca.crt last: its presence says the whole set is there.
    os.replace(os.path.join(folder, "ca.crt.tmp"), os.path.join(folder, "ca.crt"))


class ServiceBroker(broker_server.Broker):
    """The test broker with the replies of a working service, or those its scenario scripts."""

    def __init__(self, product_key, product_secret, log_path, session_port, token, config, retry_first,
                 run_failed=None, scenario=None):
        super().__init__(product_key, product_secret, {}, log_path)
        self.session_port = session_port
        self.token = token
        self.config = config
        self.retry_first = retry_first
        self.run_failed = run_failed
        self.scenario = scenario or {}

    def log(self, record):
        """With a demo account, a request's password is logged only as whether it matches the
        account's, never as it stands (in the body, the parameters or the signed text)."""
        account = self.scenario.get("stop_account") if self.scenario.get("redact_passwords") else None
        if account is not None and record.get("event") == "request":
            record = dict(record)
            password = urllib.parse.quote(account["password"], safe="")
            for pair in record.get("params") or []:
                if len(pair) > 1 and pair[0] == "password" and pair[1]:
                    pair[1] = "(matched)" if pair[1] == password else "(not matched)"
            for key in ("body", "canonical"):
                text = record.get(key) or ""
                record[key] = "&".join(
                    "password=(redacted)" if part.startswith("password=") and part != "password=" else part
                    for part in text.split("&"))
        super().log(record)

    def session_reply(self, config):
        return {"json": {"message": "127.0.0.1\n%d\n%s" % (self.session_port, self.token), "config": config}}

    def refused_account(self, params):
        """Whether a session request names an account other than the demo account (when one is set):
        a request without an e-mail (the device's own login) is not refused."""
        account = self.scenario.get("stop_account") if self.scenario.get("refuse_other_accounts") else None
        email = (params or {}).get("email")
        if account is None or not email:
            return False
        return email != account["user"] or (params or {}).get("password") != account["password"]

    def next_reply(self, path, params=None):
        if path == "/run" and self.refused_account(params):
            return {"status": 401, "json": {"status": "unauthorized"}}
        with self.lock:
            index = self.served.get(path, 0)
            self.served[path] = index + 1
        scripted = self.scenario.get(path[1:])
        if scripted:
            reply = scripted[min(index, len(scripted) - 1)]
            if path == "/register" and "json" not in reply and reply.get("status", 200) == 200:
                return dict(reply, json={"uid": str(uuid.uuid4())})
            if path == "/run" and reply.get("session"):
                return dict(self.session_reply(reply.get("config", self.config)), delay=reply.get("delay"),
                            drip=reply.get("drip"))
            return reply
        if path == "/register":
            return {"json": {"uid": str(uuid.uuid4())}}
        if index < self.retry_first:
            return {"json": {"action": "retry"}}
        if self.run_failed is not None:
            return {"json": {"status": "failed", "detail": self.run_failed}}
        return self.session_reply(self.config)


def basic_credentials(header):
    """(user, password) of a Basic Authorization header, or (None, None)."""
    scheme, _, encoded = (header or "").partition(" ")
    if scheme.lower() != "basic":
        return None, None
    try:
        user, colon, password = base64.b64decode(encoded.strip(), validate=True).decode("utf-8").partition(":")
    except (ValueError, UnicodeDecodeError):
        return None, None
    return (user, password) if colon else (None, None)


class ServiceHandler(broker_server.Handler):
    def do_GET(self):
        path = self.path.partition("?")[0]
        if path in ad_service.PATHS:
            ad_service.handle(self, path, self.server.broker.log)
            return
        if path in ("/app_review", "/login"):
            self.public_page(path)
            return
        if path != "/stop":
            self.answer(404, "not here")
            return
        broker = self.server.broker
        # The stop address carries the account in its user information, which reaches us (if at all)
        # as an Authorization header; only whether one came is logged, and with a scripted account the
        # user and whether the credentials match (never the password).
        broker.log({"event": "stop_address", "authorization": "Authorization" in self.headers})
        expected = broker.scenario.get("stop_account")
        if expected is not None:
            user, password = basic_credentials(self.headers.get("Authorization"))
            match = user == expected.get("user") and password == expected.get("password")
            broker.log({"event": "stop", "user": user, "match": match})
            if not match:
                self.answer(401, "who", [("WWW-Authenticate", 'Basic realm="stop"')])
                return
        status = broker.scenario.get("stop_status", 200)
        if status != 200:
            self.answer(status, "not stopped")
            return
        self.answer(200, json.dumps({"status": "stopped"}))

    def public_page(self, path):
        """The rating prompt's review (its query decoded) and the account page opened outside the
        application (whether an e-mail came): logged as the path's name, answered 200."""
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))
        if path == "/app_review":
            record = {"event": "app_review", **{k: query.get(k) for k in ("rating", "country_code", "version")}}
        else:
            record = {"event": "login_page", "email": query.get("email")}
        self.server.broker.log(record)
        self.answer(200, "ok")

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == CRASH_REPORT_PATH:
            self.crash_report()
            return
        if path != "/write_log":
            super().do_POST()
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("ascii", "replace")
        # The form's fields in order, decoded; a body that is not a form is logged as one field "".
        fields = urllib.parse.parse_qsl(body, keep_blank_values=True)
        self.server.broker.log({"event": "write_log", "fields": fields,
                                "content_type": self.headers.get("Content-Type")})
        self.answer(200, "logged")


    def crash_report(self):
        """A crash report's upload: logged by its first line, size and frame count, answered 200 (or
        400 when it is not a report's text)."""
        length = int(self.headers.get("Content-Length", "0"))
        text = self.rfile.read(length).decode("utf-8", "replace")
        lines = text.splitlines()
        well_formed = bool(lines) and lines[0].startswith("farview crash report ")
        self.server.broker.log({"event": "crash_report", "app": self.headers.get("X-Crash-Report-App"),
                                "content_type": self.headers.get("Content-Type"), "bytes": length,
                                "first_line": lines[0] if lines else "",
                                "frames": sum(1 for line in lines if line.startswith("frame "))})
        if well_formed:
            self.answer(200, json.dumps({"status": "received"}))
        else:
            self.answer(400, "not a crash report")


class ServiceServer(broker_server.Server):
    def __init__(self, cert, key, broker):
        super().__init__(cert, key, broker)
        self.RequestHandlerClass = ServiceHandler


def session_scenario(scenario, sessions, index):
    """The scenario of the index-th session connection: the default one with the scripted session's
    changes (the last scripted session repeats)."""
    if not sessions:
        return scenario
    scripted = sessions[min(index, len(sessions) - 1)]
    stream = dict(scenario["script"][-1]["stream"])
    for key, value in scripted.get("stream", {}).items():
        if value is None:
            stream.pop(key, None)
        else:
            stream[key] = value
    result = dict(scenario, script=scripted.get("before", []) + [{"stream": stream}] + scripted.get("after", []))
    if "after_script" in scripted:
        result["after_script"] = scripted["after_script"]
    return result


def serve_sessions(listener, scenario, log, sessions=None):
    """Accepts session connections for as long as the process lives; each runs on its own thread.
    Every message leaves at once (no Nagle delay): pictures are sent when they are due."""
    index = 0
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        this = session_scenario(scenario, sessions, index)
        log.write("session_connection", index=index)
        index += 1
        threading.Thread(target=session_server.Session(conn, this, log).run, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state", required=True, help="folder for certificates and media")
    parser.add_argument("--certs", help="certificate folder (default <state>/certs)")
    parser.add_argument("--media", help="media folder (default <state>/media)")
    parser.add_argument("--log", help="file to append the events to (default <state>/service.log)")
    parser.add_argument("--seconds", type=float, help="stream this long per session")
    parser.add_argument("--drop-after", type=float, help="reset each session's connection after this long")
    parser.add_argument("--drop-after-shown", type=int,
                        help="reset each session's connection once the client has shown this many pictures")
    parser.add_argument("--keep-alive-every", type=float, default=3.0, help="seconds between keep-alives")
    parser.add_argument("--retry-first", type=int, default=0, help="answer this many session requests 'retry'")
    parser.add_argument("--session-cert", choices=("good", "wrong-host"), default="good")
    parser.add_argument("--run-failed", metavar="DETAIL", help="answer every session request 'failed' with DETAIL")
    parser.add_argument("--lifetime", type=float, default=3600, help="exit after this long whatever happens")
    parser.add_argument("--size", type=picture_size, default=(media_stream.WIDTH, media_stream.HEIGHT),
                        help="size of the streamed pictures, WxH")
    parser.add_argument("--fps", type=int, default=media_stream.FPS, choices=range(1, 241), metavar="N",
                        help="pictures a second of the stream (1 to 240)")
    parser.add_argument("--account", metavar="EMAIL",
                        help="the stop address must carry this account, with the password that "
                             "FARVIEW_ACCOUNT_PASSWORD holds (the scenario's stop_account)")
    parser.add_argument("--answer-commands", action="store_true",
                        help="answer the client's go, window, show and close commands while streaming")
    parser.add_argument("--ad-networks", action="store_true",
                        help="name both ad networks (with weights and a refresh) in the session's config")
    parser.add_argument("--scenario", help="a JSON file scripting the replies and sessions (see above)")
    parser.add_argument("--photos", metavar="DIR", help="make a device's photo library's pictures in DIR")
    args = parser.parse_args()
    service_scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            service_scenario = json.load(f)

    if args.account:
        password = os.environ.get("FARVIEW_ACCOUNT_PASSWORD")
        if not password:
            parser.error("--account needs FARVIEW_ACCOUNT_PASSWORD")
        service_scenario["stop_account"] = {"user": args.account, "password": password}
        service_scenario["redact_passwords"] = True
        service_scenario["refuse_other_accounts"] = True

    product_key = os.environ.get("FARVIEW_PRODUCT_KEY")
    product_secret = os.environ.get("FARVIEW_PRODUCT_SECRET")
    if not product_key or not product_secret:
        parser.error("FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET must be set")

    certs = args.certs or os.path.join(args.state, "certs")
    make_certificates(certs)
    width, height = args.size
    media = media_stream.make_media(args.media or os.path.join(args.state, "media"), width, height, args.fps)
    if args.photos:
        media_stream.make_photos(args.photos)
    log_path = args.log or os.path.join(args.state, "service.log")
    log = session_server.EventLog(log_path)

    lifeline.exit_when_stdin_ends()
    lifetime = threading.Timer(args.lifetime, lambda: os._exit(3))
    lifetime.daemon = True
    lifetime.start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    session_port = listener.getsockname()[1]
    token = secrets.token_hex(16)
    stream = {"video": media["video"], "audio": media["audio"], "width": width, "height": height, "fps": args.fps,
              "keep_alive_every": args.keep_alive_every,
              "server_messages": [
                  {"at": 0.2, "kind": "n", "x": 0, "y": 0, "width": width, "height": height, "name": "Test pattern"},
                  {"at": 0.5, "kind": "v", "page": 0, "src_x": 0, "src_y": 0, "src_width": width},
                  {"at": 1.0, "kind": "r", "page": 0, "name": "Test pattern, moving"},
                  {"at": 1.5, "kind": "p", "text": "hello from the reference service"},
              ]}
    if args.answer_commands:
        stream["answer_commands"] = True
        stream["video2"] = media["video2"]
    if args.seconds is not None:
        stream["seconds"] = args.seconds
    if args.drop_after is not None:
        stream["drop_after"] = args.drop_after
    if args.drop_after_shown is not None:
        stream["drop_after_shown"] = args.drop_after_shown
    scenario = {
        "token": token,
        "display": [width, height],
        "reply": json.dumps({"hostInfo": {"displayWidth": str(width), "displayHeight": str(height)}}),
        "tls": {"cert": os.path.join(certs, args.session_cert + ".crt"),
                "key": os.path.join(certs, args.session_cert + ".key")},
        "script": [{"stream": stream}],
    }
    threading.Thread(target=serve_sessions, args=(listener, scenario, log, service_scenario.get("sessions")),
                     daemon=True).start()

    config = {"url": "https://www.example.com/", "ad_networks": {"networks": [], "refresh": 30}}
    if args.ad_networks:
        config["ad_networks"] = AD_NETWORKS
    broker = ServiceBroker(product_key, product_secret, log_path, session_port, token, config, args.retry_first,
                           args.run_failed, service_scenario)
    server = ServiceServer(os.path.join(certs, "good.crt"), os.path.join(certs, "good.key"), broker)
    log.write("listening", broker_port=server.server_address[1], session_port=session_port,
              ca=os.path.join(certs, "ca.crt"), video=media["video"], video2=media["video2"], audio=media["audio"])
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
