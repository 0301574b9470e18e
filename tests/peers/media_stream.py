"""Real media for the session peers: a moving test pattern in H.264 and a tone in AAC, made by the
`ffmpeg` command in advance, or the tone in CELT (libopus's custom mode, through ctypes), and the
stream that sends them to a client in real time, looped. A second, visibly different moving pattern
is the picture of every page after the first (see Stream).

On the wire (server to client):
  - video: one picture message (type 0, or 1 for the units of a key picture) per H.264 NAL unit, its
    payload the unit preceded by its length as 4 bytes big-endian; the stream's parameter sets
    travel as such units before the first slice of every key picture; a codec configuration message
    (type 2) carrying the AVC decoder configuration record opens the stream;
  - audio: one audio configuration message (type 4) carrying the two-byte AudioSpecificConfig, then
    one audio packet message (type 3) per raw AAC frame (ADTS headers stripped); in CELT, the
    configuration is the 16-byte header "OPUS", rate, channels and frame size (32-bit little-endian)
    and each packet one encoded frame;
  - keep-alives (type 7) with the server's time in microseconds, every few seconds;
  - server messages (type 6) at given moments.
Standard library only; the ffmpeg command makes the files.
"""

import ctypes
import ctypes.util
import functools
import math
import os
import struct
import subprocess
import time

import wire

# What the test pattern and the tone are made of, unless told otherwise.
WIDTH, HEIGHT, FPS, SECONDS = 320, 240, 25, 4
SAMPLE_RATE = 44100
AAC_FRAME_SAMPLES = 1024


# The lavfi sources of the first page's pattern and of the other pages' one.
PATTERNS = {"video": ("pattern", "testsrc2"), "video2": ("pattern2", "testsrc")}


def make_media(folder, width=WIDTH, height=HEIGHT, fps=FPS, seconds=SECONDS, sample_rate=SAMPLE_RATE):
    """Makes (once; later calls find the files) the two test patterns as H.264 Annex B streams and the
    tone as AAC in ADTS. Returns a dict of the three paths ("video", "video2", "audio")."""
    os.makedirs(folder, exist_ok=True)
    paths = {"audio": os.path.join(folder, "tone-%d-%ds.aac" % (sample_rate, seconds))}
    made = []
    for key, (name, source) in PATTERNS.items():
        paths[key] = os.path.join(folder, "%s-%dx%d-%d-%ds.h264" % (name, width, height, fps, seconds))
        # One slice per picture (no sliced threads), no B pictures, a key picture every second.
        made.append((key, ["-f", "lavfi", "-i", "%s=size=%dx%d:rate=%d:duration=%d" % (source, width, height, fps,
                                                                                   seconds),
                           "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-bf", "0",
                           "-g", str(fps), "-threads", "1", "-x264-params", "sliced-threads=0:slices=1",
                           "-f", "h264"]))
    made.append(("audio", ["-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=%d:duration=%d" % (sample_rate, seconds),
                           "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts"]))
    for key, arguments in made:
        path = paths[key]
        if os.path.exists(path):
            continue
        temporary = "%s.tmp-%d" % (path, os.getpid())
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + arguments
                       + [temporary], check=True)
        os.replace(temporary, path)
    return paths


def with_exif_orientation(jpeg, orientation):
    """The JPEG with an APP1 EXIF block right after its start marker, giving `orientation` (1..8; 6: the
    stored pixels show upright turned a quarter clockwise, a camera's portrait photo), big-endian."""
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) + \
        struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0)
    segment = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:]


# The photo library the demo and the tests show in the photo picker: (file name, lavfi source, EXIF
# orientation or None), oldest first. The portrait photo is stored sideways as a camera stores it.
PHOTOS = (("harbour.jpg", "mandelbrot=size=640x480:end_pts=20", None),
          ("portrait.jpg", "testsrc=size=640x480", 6))


def make_photos(folder):
    """Makes (afresh) the photo library's JPEG files in `folder`, the later one newer. Returns their
    paths in the order of PHOTOS."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for age, (name, source, orientation) in enumerate(reversed(PHOTOS)):
        path = os.path.join(folder, name)
        temporary = "%s.tmp-%d.jpg" % (path, os.getpid())
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        source, "-frames:v", "1", "-q:v", "3", temporary], check=True)
        data = read_file(temporary)
        os.remove(temporary)
        if orientation is not None:
            data = with_exif_orientation(data, orientation)
        with open(path, "wb") as out:
            out.write(data)
        # Newest first in the picker: the first of PHOTOS is the oldest.
        stamp = 1700000000 + 60 * (len(PHOTOS) - age)
        os.utime(path, (stamp, stamp))
        paths.insert(0, path)
    return paths


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------------------------------
# H.264

NAL_SLICE, NAL_IDR, NAL_SEI, NAL_SPS, NAL_PPS = 1, 5, 6, 7, 8


def nal_units(stream):
    """The NAL units of an Annex B stream, start codes removed."""
    starts = []
    i = stream.find(b"\0\0\1")
    while i >= 0:
        starts.append(i + 3)
        i = stream.find(b"\0\0\1", i + 3)
    units = []
    for k, start in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        unit = stream[start:end].rstrip(b"\0")  # a four-byte start code's zero belongs to the next one
        if unit:
            units.append(unit)
    return units


def pictures(units):
    """Groups the units into pictures: each slice with the units that came before it. Returns a list
    of (key, [unit, ...])."""
    out, pending = [], []
    for unit in units:
        pending.append(unit)
        kind = unit[0] & 0x1F
        if kind in (NAL_SLICE, NAL_IDR):
            out.append((kind == NAL_IDR, pending))
            pending = []
    return out


def avc_configuration(units):
    """The AVC decoder configuration record of the stream's first SPS and PPS."""
    sps = next(u for u in units if u[0] & 0x1F == NAL_SPS)
    pps = next(u for u in units if u[0] & 0x1F == NAL_PPS)
    return (bytes([1, sps[1], sps[2], sps[3], 0xFF, 0xE1]) + struct.pack(">H", len(sps)) + sps
            + bytes([1]) + struct.pack(">H", len(pps)) + pps)


# ---------------------------------------------------------------------------------------------------
# AAC

ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def adts_frames(data):
    """Returns (AudioSpecificConfig, sample rate, [raw frame, ...]) of an ADTS stream."""
    frames, config, rate = [], None, None
    at = 0
    while at + 7 <= len(data):
        header = data[at:at + 9]
        if header[0] != 0xFF or header[1] & 0xF0 != 0xF0:
            raise ValueError("ADTS sync lost at byte %d" % at)
        protection_absent = header[1] & 1
        profile = header[2] >> 6
        index = (header[2] >> 2) & 0x0F
        channels = ((header[2] & 1) << 2) | (header[3] >> 6)
        length = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5)
        header_length = 7 if protection_absent else 9
        if length < header_length or at + length > len(data):
            raise ValueError("ADTS frame of %d bytes at byte %d" % (length, at))
        if config is None:
            object_type = profile + 1
            config = bytes([(object_type << 3) | (index >> 1), ((index & 1) << 7) | (channels << 3)])
            rate = ADTS_RATES[index]
        frames.append(data[at + header_length:at + length])
        at += length
    if config is None:
        raise ValueError("no ADTS frame")
    return config, rate, frames


# ---------------------------------------------------------------------------------------------------
# CELT

CELT_RATE, CELT_CHANNELS, CELT_FRAME_SAMPLES = 48000, 2, 960


@functools.lru_cache(maxsize=None)
def celt_packets(rate, channels, frame_size, count, bytes_per_packet):
    """A tone in CELT through libopus's custom mode, as the service encodes it: a tuple of packets."""
    opus = ctypes.CDLL(ctypes.util.find_library("opus") or "libopus.so.0")
    opus.opus_custom_mode_create.restype = ctypes.c_void_p
    opus.opus_custom_encoder_create.restype = ctypes.c_void_p
    opus.opus_custom_encoder_create.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    opus.opus_custom_encode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
    opus.opus_custom_encoder_destroy.argtypes = [ctypes.c_void_p]
    opus.opus_custom_mode_destroy.argtypes = [ctypes.c_void_p]
    error = ctypes.c_int(0)
    mode = opus.opus_custom_mode_create(rate, frame_size, ctypes.byref(error))
    encoder = opus.opus_custom_encoder_create(mode, channels, ctypes.byref(error))
    packets = []
    for p in range(count):
        pcm = (ctypes.c_int16 * (frame_size * channels))()
        for i in range(frame_size):
            sample = int(8000 * math.sin(2 * math.pi * 440 * (p * frame_size + i) / rate))
            for c in range(channels):
                pcm[i * channels + c] = sample
        out = ctypes.create_string_buffer(bytes_per_packet)
        n = opus.opus_custom_encode(encoder, pcm, frame_size, out, bytes_per_packet)
        if n <= 0:
            raise RuntimeError("opus_custom_encode: %d" % n)
        packets.append(out.raw[:n])
    opus.opus_custom_encoder_destroy(encoder)
    opus.opus_custom_mode_destroy(mode)
    return tuple(packets)


def celt_header(rate=CELT_RATE, channels=CELT_CHANNELS, frame_size=CELT_FRAME_SAMPLES):
    return b"OPUS" + struct.pack("<iii", rate, channels, frame_size)


# ---------------------------------------------------------------------------------------------------
# Server messages (the kind byte and its fields)

def _text(value):
    return value.encode("utf-8") + b"\0"


def page_message(fields):
    """Bytes of one server message from a description:
      {"kind": "n", "x", "y", "width", "height", "name"}   new page
      {"kind": "v", "page", "src_x", "src_y", "src_width"} viewport of a page
      {"kind": "r", "page", "name"}                        page renamed
      {"kind": "c", "page"}                                page closed
      {"kind": "p", "text"} / {"kind": "u", "address"}     clipboard text / address to open
      {"kind": "a", "title", "text", "address"}            alert
      {"kind": "d"} / {"kind": "k"} / {"kind": "m"}        disconnect / keyboard / photo
    """
    kind = fields["kind"]
    head = kind.encode("ascii")
    if kind == "n":
        return head + struct.pack(">iiii", fields.get("x", 0), fields.get("y", 0), fields["width"],
                                  fields["height"]) + _text(fields.get("name", ""))
    if kind == "v":
        return head + struct.pack(">BIII", fields["page"], fields["src_x"], fields["src_y"], fields["src_width"])
    if kind == "r":
        return head + struct.pack(">B", fields["page"]) + _text(fields.get("name", ""))
    if kind == "c":
        return head + struct.pack(">B", fields["page"])
    if kind == "p":
        return head + _text(fields.get("text", ""))
    if kind == "u":
        return head + _text(fields.get("address", ""))
    if kind == "a":
        return head + _text(fields.get("title", "")) + _text(fields.get("text", "")) + _text(fields.get("address", ""))
    return head


SEARCH_ADDRESS = "https://search.example.com/?q="
PHOTO_PAGE = "photo.example"
ALERT_PAGE = "alert.example"
ALERT = {"kind": "a", "title": "Offer from the page",
         "text": "This page would like to show you its offer in your own browser, where you can read it in "
                 "full and keep it for later.",
         "address": "https://alert.example/offer"}


def command_answers(text, pages, width=WIDTH, height=HEIGHT, history=None):
    """The server messages that answer a client command of a browsing session, as page_message
    descriptions; `pages` (the pages' names, in order) and `history` (per page, the addresses behind
    and ahead of it) change with them; a new page covers the stream's width x height:
      "go ADDRESS"  the current page renamed to the address     "window"    a new page
      "search WORDS" the current page renamed to the search of the (escaped) words
      "backward", "forward"  the current page renamed to the address behind or ahead of it, if any
      "show N"      page N's viewport (its top window)          "close N"   page N closed
    Two pages ask the person something once "go" opened them: PHOTO_PAGE asks for a photo ('m'), as a
    page's file field does, and ALERT_PAGE shows an alert with an address ('a').
    Anything else has no answer."""
    word, _, rest = text.partition(" ")
    history = history if history is not None else {}
    if word in ("go", "search") and rest and pages:
        behind, _ = history.setdefault(len(pages) - 1, ([], []))
        behind.append(pages[-1])
        history[len(pages) - 1] = (behind, [])
        pages[-1] = rest if word == "go" else SEARCH_ADDRESS + rest
        renamed = [{"kind": "r", "page": len(pages) - 1, "name": pages[-1]}]
        host = rest.split("://", 1)[-1].split("/", 1)[0].lower() if word == "go" else ""
        if host == PHOTO_PAGE:
            return renamed + [{"kind": "m"}]
        if host == ALERT_PAGE:
            return renamed + [ALERT]
        return renamed
    if word in ("backward", "forward") and not rest and pages:
        behind, ahead = history.setdefault(len(pages) - 1, ([], []))
        source, target = (behind, ahead) if word == "backward" else (ahead, behind)
        if not source:
            return []
        target.append(pages[-1])
        pages[-1] = source.pop()
        return [{"kind": "r", "page": len(pages) - 1, "name": pages[-1]}]
    if word == "window" and not rest and len(pages) < 8:
        pages.append("Page %d" % (len(pages) + 1))
        return [{"kind": "n", "x": 0, "y": 0, "width": width, "height": height, "name": pages[-1]}]
    if word in ("show", "close") and rest.isdigit() and int(rest) < len(pages):
        page = int(rest)
        if word == "show":
            return [{"kind": "v", "page": page, "src_x": 0, "src_y": 0, "src_width": width}]
        return [{"kind": "c", "page": page}]
    return []


# ---------------------------------------------------------------------------------------------------
# The stream

class Stream:
    """Sends the media of `spec` over a session's connection in real time until the time given runs
    out, the client closes, or the server is told to drop the connection. spec:
      "video", "audio": paths made by make_media (either may be absent); "video2": the pictures of
      every page after the first (absent: "video" for every page); the stream starts with the first
      page's, and an answered "show N" switches to page N's from its first (key) picture on, its
      pictures naming page N as their top window
      "audio_codec": "celt" sends a second of the tone in CELT, looped, instead of the AAC file
      "fps": pictures per second (default FPS); "width", "height": the pictures' size (default WIDTH,
      HEIGHT), sent as their source and destination rectangle
      "seconds": how long to stream (default: until the client closes)
      "keep_alive_every": seconds between keep-alives (default 3)
      "server_messages": [{"at": seconds, ...page_message fields}, ...]
      "drop_after": seconds, then the connection is reset (the client sees its socket fail)
      "drop_after_shown": N, the connection is reset once the client has told of N pictures shown
      "answers": {"command text": [page_message fields, ...]}   server messages sent when the client
      sends that command (any message kind on request: 'a' with or without an address, 'u', 'm',
      'd', 'k', ...), after the command's own effect
    Whatever `spec` holds, the client's "pause video" holds the pictures back, "pause all" the pictures
    and the sound, and "pause none" resumes both (pictures from the next key picture on); each is
    logged as event "paused" with what is held.
    `session` is a session_server.Session: its connection, log and reader state are used."""

    def __init__(self, session, spec):
        self.session = session
        self.spec = spec
        self.counts = {"pictures": 0, "units": 0, "audio_packets": 0, "keep_alives": 0, "server_messages": 0,
                       "held_pictures": 0, "held_audio_packets": 0}
        self.seen = 0  # client messages looked at for commands
        self.pages = ["Test pattern"]
        self.shown_page = 0
        self.history = {}  # per page, the addresses behind and ahead of it
        self.held = set()  # what the client's pause holds back: "video", "audio"
        self.wait_for_key = False  # resumed pictures start at a key picture

    PAUSES = {"pause video": {"video"}, "pause all": {"video", "audio"}, "pause none": set()}

    def answer_commands(self):
        """Acts on the client's commands that came since the last call: the pauses, `spec`'s
        scripted "answers" and, with "answer_commands", a browser's answers. False when the client
        has gone."""
        with self.session.changed:
            new = self.session.messages[self.seen:]
            self.seen = len(self.session.messages)
        for message in new:
            if message.get("type") != "c":
                continue
            text = message.get("text", "")
            if text in self.PAUSES:
                if "video" in self.held and "video" not in self.PAUSES[text]:
                    self.wait_for_key = True
                self.held = set(self.PAUSES[text])
                self.session.log.write("paused", held=sorted(self.held))
            answers = list(self.spec.get("answers", {}).get(text, []))
            if self.spec.get("answer_commands"):
                width, height = self.spec.get("width", WIDTH), self.spec.get("height", HEIGHT)
                answers += command_answers(text, self.pages, width, height, self.history)
            for answer in answers:
                if not self.send(wire.with_payload(wire.SERVER_MESSAGE, page_message(answer))):
                    return False
                if answer["kind"] == "v" and text.startswith("show "):
                    self.shown_page = answer["page"]
                self.counts["server_messages"] += 1
                self.session.log.write("answered", command=text, kind=answer["kind"])
        return True

    def pictures_shown(self):
        """How many pictures the client has told of showing so far (its "f" messages)."""
        with self.session.changed:
            return sum(1 for message in self.session.messages if message.get("type") == "f")

    def send(self, data):
        """False when the client has gone (it closed, or reset the connection)."""
        try:
            self.session.conn.sendall(data)
            return True
        except OSError:
            return False

    def run(self):
        spec = self.spec
        video = pictures(nal_units(read_file(spec["video"]))) if spec.get("video") else []
        # The pictures of each page: the first page's, then the other pages' (the same without video2).
        videos = [video, pictures(nal_units(read_file(spec["video2"]))) if video and spec.get("video2") else video]
        playing, first_picture = 0, 0  # which of videos is sent, and the picture count at its start
        config, rate, audio = adts_frames(read_file(spec["audio"])) if spec.get("audio") else (None, SAMPLE_RATE, [])
        frame_samples = AAC_FRAME_SAMPLES
        if spec.get("audio_codec") == "celt":
            frame_samples, rate = CELT_FRAME_SAMPLES, CELT_RATE
            config = celt_header()
            audio = celt_packets(CELT_RATE, CELT_CHANNELS, CELT_FRAME_SAMPLES, CELT_RATE // CELT_FRAME_SAMPLES, 120)
        fps = spec.get("fps", FPS)
        width, height = spec.get("width", WIDTH), spec.get("height", HEIGHT)
        messages = sorted(spec.get("server_messages", []), key=lambda m: m["at"])
        keep_alive_every = spec.get("keep_alive_every", 3.0)
        limit = spec.get("seconds")
        drop_after = spec.get("drop_after")
        drop_after_shown = spec.get("drop_after_shown")

        if video:
            self.send(wire.with_payload(wire.CODEC_CONFIG, avc_configuration([u for _, us in video for u in us])))
        if config is not None:
            self.send(wire.with_payload(wire.AUDIO_CONFIG, config))
        start = time.monotonic()
        next_picture, next_audio, next_keep_alive, next_message = 0, 0, 1, 0
        reason = "time"
        while True:
            if self.session.reader_done.is_set():
                reason = "client closed"
                break
            times = []
            if video:
                times.append(next_picture / fps)
            if audio:
                times.append(next_audio * frame_samples / rate)
            times.append(next_keep_alive * keep_alive_every)
            if next_message < len(messages):
                times.append(messages[next_message]["at"])
            due = min(times)
            if drop_after is not None and due >= drop_after:
                self.wait_until(start + drop_after)
                reason = "dropped"
                break
            if limit is not None and due >= limit:
                self.wait_until(start + limit)
                break
            self.wait_until(start + due)
            if self.session.reader_done.is_set():
                continue
            if drop_after_shown is not None and self.pictures_shown() >= drop_after_shown:
                reason = "dropped"
                break
            if not self.answer_commands():
                reason = "client closed"
                break
            if video and next_picture / fps == due:
                wanted = 0 if self.shown_page == 0 else 1
                if wanted != playing:
                    # Another page shows: its pictures from the first, a key picture with its
                    # parameter sets, so that the decoder starts afresh.
                    playing, first_picture = wanted, next_picture
                    self.session.log.write("stream_switch", page=self.shown_page)
                pages_video = videos[playing]
                key, units = pages_video[(next_picture - first_picture) % len(pages_video)]
                self.wait_for_key = self.wait_for_key and not key
                if "video" in self.held or self.wait_for_key:
                    sent = True
                    self.counts["held_pictures"] += 1
                else:
                    stamp = int(time.time() * 1e6)
                    sent = self.send(b"".join(
                        wire.picture(struct.pack(">I", len(u)) + u, key=key, top_window=self.shown_page,
                                     src_width=width, src_height=height, dest_width=width, dest_height=height,
                                     timestamp=stamp)
                        for u in units))
                    self.counts["pictures"] += 1
                    self.counts["units"] += len(units)
                next_picture += 1
            elif audio and next_audio * frame_samples / rate == due:
                if "audio" in self.held:
                    sent = True
                    self.counts["held_audio_packets"] += 1
                else:
                    sent = self.send(wire.with_payload(wire.AUDIO_PACKET, audio[next_audio % len(audio)]))
                    self.counts["audio_packets"] += 1
                next_audio += 1
            elif next_keep_alive * keep_alive_every == due:
                sent = self.send(wire.keep_alive(int(time.time() * 1e6)))
                self.counts["keep_alives"] += 1
                next_keep_alive += 1
            else:
                message = messages[next_message]
                sent = self.send(wire.with_payload(wire.SERVER_MESSAGE, page_message(message)))
                self.counts["server_messages"] += 1
                next_message += 1
            if not sent:
                reason = "client closed"
                break
        self.session.log.write("stream_end", reason=reason, **self.counts)
        return reason

    def wait_until(self, moment):
        while True:
            left = moment - time.monotonic()
            if left <= 0 or self.session.reader_done.wait(min(left, 0.05)):
                return
