"""The ad part of the reference service (standard library only): banners for the demo's HTTPS banner
client and the ad metrics the application reports.

  GET /ad_banner?network=N&key=K&size=WxH
      200 with a PNG of W x H pixels (1..2048 each): the left half in the network's colour, the right
      half in its second colour, a text chunk "farview:click" naming https://ads.example/click?network=N;
      the key chooses another answer: "no-fill" 204, "server-error" 503, "silent" no answer at all (the
      connection is held until the client gives up); a bad size 400.
  GET /ad_shown?..., GET /ad_click?...   200 "ok"
Each request is logged as event "ad_banner" or "ad_metric" with its path and its decoded parameters
("params", an object; a name given twice keeps the last value) and the raw query ("query").
"""

import struct
import urllib.parse
import zlib

PATHS = ("/ad_banner", "/ad_shown", "/ad_click")

# The banner colours (R, G, B) of each network: left half, right half.
COLOURS = {
    "AdMobAdNetwork": ((0x1E, 0x88, 0xE5), (0xFB, 0xC0, 0x2D)),
    "GreyStripeAdNetwork": ((0x55, 0x8B, 0x2F), (0xEE, 0xEE, 0xEE)),
}
OTHER_COLOURS = ((0x80, 0x00, 0x80), (0x00, 0x80, 0x80))


def png(width, height, left, right, text):
    """An RGB PNG: the left half (width // 2 columns) in left, the rest in right; one tEXt chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    half = width // 2
    row = b"\x00" + bytes(left) * half + bytes(right) * (width - half)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    keyword, value = text
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"tEXt", keyword.encode("latin-1") + b"\x00" + value.encode("latin-1"))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def handle(handler, path, log):
    """Answers one GET of PATHS on the http.server handler; log(record) writes an event."""
    query = urllib.parse.urlsplit(handler.path).query
    params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
    event = "ad_banner" if path == "/ad_banner" else "ad_metric"
    log({"event": event, "path": path, "params": params, "query": query})
    if path != "/ad_banner":
        handler.answer(200, "ok")
        return
    key = params.get("key", "")
    if key == "no-fill":
        handler.answer(204, b"")
        return
    if key == "server-error":
        handler.answer(503, "busy")
        return
    if key == "silent":
        handler.rfile.read(1)  # returns when the client closes the connection
        handler.close_connection = True
        return
    try:
        width, height = (int(side) for side in params.get("size", "").split("x"))
    except ValueError:
        width = height = 0
    if not (1 <= width <= 2048 and 1 <= height <= 2048):
        handler.answer(400, "bad size")
        return
    network = params.get("network", "")
    left, right = COLOURS.get(network, OTHER_COLOURS)
    target = "https://ads.example/click?network=" + urllib.parse.quote(network, safe="")
    handler.answer(200, png(width, height, left, right, ("farview:click", target)),
                   headers=[("Cache-Control", "no-store")])
