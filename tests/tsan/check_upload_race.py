#!/usr/bin/python3
"""Runs the upload race program (the argument) under ThreadSanitizer and passes only when the program
uploaded (its line "uploaded", the sanitizer's exit status for a run with reports) and the one report
is the data race of its writer thread's writePlane with the driver's read of the plane inside
glTexSubImage2D on the main thread. ThreadSanitizer's stacks hold only instrumented code and the
intercepted calls: the driver's read is its memcpy, called from a frame in the driver's module, and
the GL entry points themselves (glTexSubImage2D, in libraries built without the sanitizer) have no
frame of their own. Prints what is missing and the program's output otherwise, and exits 1."""

import os
import re
import subprocess
import sys

# The driver that draws on the surfaceless platform (Mesa's llvmpipe).
DRIVER_FRAME = re.compile(r"\(swrast_dri\.so\+0x[0-9a-f]+\)")
# ThreadSanitizer's exit status when it reported something (set below, whatever the caller's options).
REPORTED = 66

env = dict(os.environ)
# Every report to the end of the run, not only the first (the stage halts on the first), and the exit
# status above rather than the abort the stage asks for, on the standard error read below whatever
# log_path the caller set.
env["TSAN_OPTIONS"] = (env.get("TSAN_OPTIONS", "") +
                       f":halt_on_error=0:abort_on_error=0:exitcode={REPORTED}:log_path=stderr")
run = subprocess.run([sys.argv[1]], env=env, capture_output=True, text=True, check=False)

reports = [block for block in run.stderr.split("==================") if "WARNING: ThreadSanitizer:" in block]
# The parts of a report are separated by blank lines; an access part has the access's line.
ACCESS = re.compile(r"^\s*(Previous )?(atomic )?(read|write) of size", re.IGNORECASE | re.MULTILINE)
accesses = [part for report in reports for part in report.split("\n\n") if ACCESS.search(part)]

faults = []
if run.returncode != REPORTED:
    faults.append(f"exit status {run.returncode}, not {REPORTED} (a run that uploaded and was reported)")
if "uploaded" not in run.stdout.splitlines():
    faults.append("no line \"uploaded\" from the program")
if len(reports) != 1 or "WARNING: ThreadSanitizer: data race" not in reports[0]:
    faults.append(f"{len(reports)} reports, not one data race")
if not any("by main thread" in part and "memcpy" in part and DRIVER_FRAME.search(part) for part in accesses):
    faults.append("no access by the main thread through the driver's memcpy (glTexSubImage2D's copy)")
if not any("writePlane" in part and "by thread T" in part for part in accesses):
    faults.append("no access by the writer thread in writePlane")

if faults:
    for fault in faults:
        print(f"check_upload_race: {fault}")
    print("--- program's output ---")
    print(run.stdout, end="")
    print(run.stderr, end="")
    sys.exit(1)
print("check_upload_race: the upload's race with the writer thread was reported")
