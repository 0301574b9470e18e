#!/usr/bin/env python3
"""The broker's request signature, written from the wire description (standard library only).

A request is a POST of a query to a bare address (scheme, host, port, path). The query holds the
request's own parameters and the fixed ones, sorted by key in byte order, then "signature" last:

  timestamp  whole seconds since 1970          key      the product key
  sdk        "1.1.0" (a request's own "sdk" wins) prod     the product identifier
  version    the product version               uid      the device UID, when one is stored
  email, password   the address's user information, decoded and escaped again

A request's own parameters travel exactly as they stand in its address. The signature is Base64 of
HMAC-SHA1, keyed with the product secret, over four lines: the method in upper case, the host (no
port), the path (decoded) and the sorted query; it travels escaped. Escaping keeps ASCII letters,
digits and -_.!~*'() and writes every other byte as "%" and two upper-case hexadecimal digits.

Run as a program, it signs the cases of a JSON list on standard input and writes a JSON list of
{"url": bare address, "body": signed query, "canonical": the signed text} to standard output. A case
has "method", "url", "key", "secret", "prod", "version", "timestamp" and, optionally, "uid".
"""

import base64
import hashlib
import hmac
import json
import sys
import urllib.parse


def escape(text):
    """Percent-escape of one URL component."""
    data = text.encode("utf-8") if isinstance(text, str) else text
    return urllib.parse.quote(data, safe="!*'()")


def signature(canonical, secret):
    """Base64 of HMAC-SHA1 of the canonical text, keyed with the secret's bytes."""
    digest = hmac.new(secret.encode("utf-8"), canonical.encode("utf-8"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


def sorted_query(params):
    """"key=value" pairs joined by "&", keys in byte order."""
    keys = sorted(params, key=lambda k: k.encode("utf-8"))
    return "&".join("%s=%s" % (k, params[k]) for k in keys)


def canonical_text(method, host, path, query):
    return "%s\n%s\n%s\n%s" % (method.upper(), host, path, query)


def split_authority(netloc):
    """(user, password, host, port) of an authority; user and password still escaped, or None."""
    user = password = None
    userinfo, at, hostport = netloc.rpartition("@")
    if at:
        user, colon, rest = userinfo.partition(":")
        password = rest if colon else ""
    port = None
    if hostport.startswith("["):
        host, _, after = hostport[1:].partition("]")
        if after.startswith(":"):
            port = int(after[1:])
    else:
        host, colon, port_text = hostport.partition(":")
        if colon:
            port = int(port_text)
    return user, password, host, port


def sign(case):
    """Signs one request; returns the bare address, the body and the canonical text."""
    scheme, netloc, path, query, _ = urllib.parse.urlsplit(case["url"])
    user, password, host, port = split_authority(netloc)
    params = {
        "timestamp": str(case["timestamp"]),
        "key": case["key"],
        "sdk": "1.1.0",
        "prod": case["prod"],
        "version": case["version"],
    }
    if case.get("uid"):
        params["uid"] = case["uid"]
    if query:
        for piece in query.split("&"):
            fields = piece.split("=")
            params[fields[0]] = fields[1] if len(fields) > 1 else ""
    if user:
        params["email"] = escape(urllib.parse.unquote_to_bytes(user))
        params["password"] = escape(urllib.parse.unquote_to_bytes(password))
    text = sorted_query(params)
    canonical = canonical_text(case["method"], host, urllib.parse.unquote(path), text)
    body = text + "&signature=" + escape(signature(canonical, case["secret"]))
    bare_host = "[%s]" % host if ":" in host else host
    bare = "%s://%s%s%s" % (scheme, bare_host, ":%d" % port if port is not None else "", urllib.parse.unquote(path))
    return {"url": bare, "body": body, "canonical": canonical}


def main():
    json.dump([sign(case) for case in json.load(sys.stdin)], sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
