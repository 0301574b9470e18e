"""What the image scripts share (python3 standard library only): straight-alpha compositing, edge
coverage from a signed distance, and writing an 8-bit RGBA PNG sampled at pixel centres."""
import struct
import zlib


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def over(top, bottom):
    """Straight-alpha "over" of two (r, g, b, a) colours with components in 0..1."""
    alpha = top[3] + bottom[3] * (1.0 - top[3])
    if alpha <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    colour = [(top[i] * top[3] + bottom[i] * bottom[3] * (1.0 - top[3])) / alpha for i in range(3)]
    return (colour[0], colour[1], colour[2], alpha)


def write_png(path, width, height, pixel):
    """Writes `pixel(x, y)` -> (r, g, b, a) in 0..1, sampled at pixel centres, as an RGBA PNG."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            row.extend(int(round(min(max(c, 0.0), 1.0) * 255)) for c in (r, g, b, a))
        rows.append(bytes(row))
    write_png_rows(path, width, height, 6, rows)


def write_png_rows(path, width, height, colour_type, rows):
    """Writes 8-bit rows (bytes each) as a PNG of the given colour type (0 grey, 6 RGBA)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))
