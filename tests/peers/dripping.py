"""A reply whose body trickles in, as a stalling link or server sends it (standard library only).

The status line and the headers (with the whole Content-Length) go at once, then the body one byte at
a time, `every` seconds apart (no `every`: the whole body at once). Shared by the test HTTPS server and
the broker.
"""

import time


def send(handler, status, data, headers, every):
    """Sends the reply through `handler` (a BaseHTTPRequestHandler); returns how many of the body's
    bytes went out before the body ended or the client went."""
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    if not every:
        handler.wfile.write(data)
        handler.wfile.flush()
        return len(data)
    handler.wfile.flush()
    sent = 0
    try:
        for i in range(len(data)):
            time.sleep(every)  # a body that trickles in on purpose
            handler.wfile.write(data[i:i + 1])
            handler.wfile.flush()
            sent += 1
    except OSError:
        pass  # the client gave up
    return sent
