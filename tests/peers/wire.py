"""Wire encoding of the Farview session protocol, for test peers.

Integers are big-endian, signed ones two's complement. A string travels as its length n, counting the
terminating NUL, in one byte when n <= 255, otherwise as a zero byte followed by n as a big-endian
uint32; then its n bytes, the NUL included.

This module knows the layout of every message in both directions:
  client to server: the login token (a string), the handshake ('i') and the input messages
      's', 'm', 'v', 'k', 'u', 'c', 'l', 'p', 'f';
  server to client: the login reply (two uint32: display width and height), the handshake reply (a
      string), and the typed messages 0 to 7.
"""

import struct

# ---------------------------------------------------------------------------------------------------
# Encoding

_FORMATS = {
    "u8": ">B", "i8": ">b", "u16": ">H", "i16": ">h",
    "u32": ">I", "i32": ">i", "u64": ">Q", "i64": ">q",
}


def integer(kind, value):
    return struct.pack(_FORMATS[kind], value)


def u8(value): return integer("u8", value)
def i8(value): return integer("i8", value)
def u16(value): return integer("u16", value)
def i16(value): return integer("i16", value)
def u32(value): return integer("u32", value)
def i32(value): return integer("i32", value)
def u64(value): return integer("u64", value)
def i64(value): return integer("i64", value)


def string(text):
    """A string field: text (str or bytes) without its NUL; the NUL is added here."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    body = text + b"\0"
    n = len(body)
    prefix = u8(n) if n <= 255 else u8(0) + u32(n)
    return prefix + body


# ---------------------------------------------------------------------------------------------------
# Decoding

class ConnectionEnded(Exception):
    """The other end closed the connection (or reset it) before a whole field arrived."""

    def __init__(self, partial=b"", reason="eof"):
        super().__init__(reason)
        self.partial = partial
        self.reason = reason


class ProtocolError(Exception):
    """The bytes broke the protocol; the stream is out of step from here on."""


class Reader:
    """Reads fields from a socket. `captured` holds the raw bytes read since the last `capture()`."""

    def __init__(self, sock):
        self.sock = sock
        self.captured = bytearray()

    def capture(self):
        self.captured = bytearray()

    def exact(self, n):
        data = bytearray()
        while len(data) < n:
            try:
                chunk = self.sock.recv(min(n - len(data), 65536))
            except ConnectionResetError:
                self.captured += data
                raise ConnectionEnded(bytes(data), "reset")
            if not chunk:
                self.captured += data
                raise ConnectionEnded(bytes(data), "eof")
            data += chunk
        self.captured += data
        return bytes(data)

    def integer(self, kind):
        fmt = _FORMATS[kind]
        return struct.unpack(fmt, self.exact(struct.calcsize(fmt)))[0]

    def string(self):
        """Returns (text bytes without the NUL, length form "short" or "long")."""
        n = self.integer("u8")
        form = "short"
        if n == 0:
            n = self.integer("u32")
            form = "long"
            if n <= 255:
                raise ProtocolError("long string form for length %d" % n)
        if n == 0:
            raise ProtocolError("string of length 0")
        body = self.exact(n)
        if body[-1] != 0:
            raise ProtocolError("string not terminated by its NUL")
        return body[:-1], form


def text_of(raw):
    """A JSON-safe rendering of string bytes (UTF-8, undecodable bytes replaced)."""
    return raw.decode("utf-8", errors="replace")


# ---------------------------------------------------------------------------------------------------
# Client to server

HANDSHAKE_TYPE = ord("i")
PROTOCOL_VERSION = 4
FLAG_TLS, FLAG_THEORA, FLAG_CELT = 0x01, 0x02, 0x04

# Fields after the type byte, in order. "string" is a string field; "content" is `size` raw bytes.
CLIENT_MESSAGES = {
    "s": [("dx", "i8"), ("dy", "i8")],
    "m": [("x", "i32"), ("y", "i32"), ("reserved1", "i32"), ("buttons", "i32"), ("reserved2", "i32"),
          ("refresh_stamp", "u64")],
    "v": [("src_x", "i32"), ("src_y", "i32"), ("src_width", "i32"), ("src_height", "i32"),
          ("view_width", "i32"), ("view_height", "i32")],
    "k": [("scancode", "i32"), ("refresh_stamp", "u64")],
    "u": [("character", "u32")],
    "c": [("text", "string")],
    "l": [("name", "string"), ("size", "i32"), ("content", "content")],
    "p": [("timestamp", "u64")],
    "f": [("server_timestamp", "u64"), ("latency", "u64"), ("decode_start", "u64")],
}

# A file message larger than this is taken for a broken stream.
MAX_FILE_SIZE = 64 * 1024 * 1024


def read_client_message(reader):
    """Reads one input message (type byte first). Returns a dict with "type" and the fields; string
    fields come as text plus "<name>_hex" and "<name>_form"."""
    reader.capture()
    code = chr(reader.integer("u8"))
    layout = CLIENT_MESSAGES.get(code)
    if layout is None:
        raise ProtocolError("unknown client message type 0x%02x" % ord(code))
    message = {"type": code}
    for name, kind in layout:
        if kind == "string":
            raw, form = reader.string()
            message[name] = text_of(raw)
            message[name + "_hex"] = raw.hex()
            message[name + "_form"] = form
        elif kind == "content":
            size = message["size"]
            if size < 0 or size > MAX_FILE_SIZE:
                raise ProtocolError("file size %d" % size)
            message[name + "_hex"] = reader.exact(size).hex()
        else:
            message[name] = reader.integer(kind)
    return message


def read_handshake(reader):
    """Reads the handshake message, type byte included. Returns its fields, the number of bytes it
    really took, and the description text."""
    reader.capture()
    fields = {
        "type": reader.integer("u8"),
        "version": reader.integer("u8"),
        "length": reader.integer("u16"),
        "flags": reader.integer("u8"),
        "width": reader.integer("i32"),
        "height": reader.integer("i32"),
    }
    if fields["type"] != HANDSHAKE_TYPE:
        raise ProtocolError("handshake type 0x%02x" % fields["type"])
    raw, form = reader.string()
    fields["description"] = text_of(raw)
    fields["description_bytes"] = len(raw)
    fields["description_form"] = form
    fields["actual_length"] = len(reader.captured)
    return fields


# ---------------------------------------------------------------------------------------------------
# Server to client

PICTURE, KEY_PICTURE, CODEC_CONFIG, AUDIO_PACKET, AUDIO_CONFIG = 0, 1, 2, 3, 4
SERVER_MESSAGE, KEEP_ALIVE = 6, 7


def login_reply(width, height):
    return u32(width) + u32(height)


def with_payload(kind, payload, length=None):
    """The type byte, the payload length (or the given length announced instead), the payload."""
    return u8(kind) + u32(len(payload) if length is None else length) + payload


def picture(payload, key=False, top_window=0, src_x=0, src_y=0, src_width=0, src_height=0,
            dest_width=0, dest_height=0, timestamp=0, length=None):
    return (u8(KEY_PICTURE if key else PICTURE) + i32(top_window) + i16(src_x) + i16(src_y)
            + u16(src_width) + u16(src_height) + u16(dest_width) + u16(dest_height) + u64(timestamp)
            + u32(len(payload) if length is None else length) + payload)


def keep_alive(timestamp):
    return u8(KEEP_ALIVE) + u64(timestamp)


def payload_of(entry):
    """Payload bytes from a scenario entry: "hex", "text" (UTF-8) or "size" zero bytes."""
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    if "text" in entry:
        return entry["text"].encode("utf-8")
    return bytes(entry.get("size", 0))


def server_message(entry):
    """Bytes of one server-to-client message described by a scenario entry:
      {"kind": "keep_alive", "timestamp": T}
      {"kind": "picture", "key": bool, "top_window", "src_x", ..., "timestamp", payload}
      {"kind": "codec_config" | "audio_packet" | "audio_config" | "server_message", payload}
      {"kind": "other", "type": N, payload}
      {"kind": "raw", "hex": "..."}   (any bytes, e.g. a message cut short)
    where payload is "hex", "text" or "size" (see payload_of). A message with a payload may carry
    "length": the payload length it announces instead of its own (an oversized announcement, or more
    than follows before the connection ends)."""
    kind = entry["kind"]
    if kind == "keep_alive":
        return keep_alive(entry.get("timestamp", 0))
    if kind == "raw":
        return bytes.fromhex(entry["hex"])
    payload = payload_of(entry)
    length = entry.get("length")
    if kind == "picture":
        fields = {k: entry[k] for k in ("key", "top_window", "src_x", "src_y", "src_width", "src_height",
                                       "dest_width", "dest_height", "timestamp") if k in entry}
        return picture(payload, length=length, **fields)
    types = {"codec_config": CODEC_CONFIG, "audio_packet": AUDIO_PACKET, "audio_config": AUDIO_CONFIG,
             "server_message": SERVER_MESSAGE}
    if kind == "other":
        return with_payload(entry["type"], payload, length)
    return with_payload(types[kind], payload, length)
