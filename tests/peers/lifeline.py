"""Ends a test peer together with the test process that started it.

A test that starts a peer gives it a pipe as its standard input and keeps the other end open for as
long as it wants the peer; no one writes to it. When the test process ends, however it ends (a
sanitizer stopping it, a crash, a kill), the pipe's end reaches the peer and the peer exits at once,
so it never holds the test's output open after the test is gone.

Only a pipe counts: a peer started by hand or in the background of a script (standard input a
terminal or /dev/null) keeps running until it is stopped or its lifetime ends.
"""

import os
import stat
import sys
import threading


def exit_when_stdin_ends():
    try:
        if not stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
            return
    except (OSError, ValueError):
        return

    def watch():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        os._exit(0)

    threading.Thread(target=watch, name="lifeline", daemon=True).start()
