#!/usr/bin/env python3
"""Reads a CTest JUnit result file (ctest --output-junit) of the ASan+UBSan build and tells whether
every failed test failed only because LeakSanitizer's own stop-the-world thread crashed at the
process's exit, after GoogleTest had reported the test passed ("Tracer caught signal ...",
"LeakSanitizer has encountered a fatal error"): a fault of the leak checker, now and then seen under
load, not of the code under test.

Usage: leak-checker-crashes.py RESULTS.xml
  exit 0: every failed test is such a crash; prints a CTest -R expression naming exactly them
  exit 1: some test failed otherwise or did not run (each named on standard error), or there were no failures
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def tracer_crash_only(output):
    """The output of a test whose run passed and whose leak check alone crashed, with no report."""
    passed = output.rfind("[  PASSED  ]")
    tracer = output.find("Tracer caught signal")
    return (passed >= 0 and tracer > passed and "LeakSanitizer has encountered a fatal error" in output
            and "[  FAILED  ]" not in output and "ERROR: AddressSanitizer" not in output
            and "ERROR: LeakSanitizer: detected memory leaks" not in output and "runtime error:" not in output)


def is_skip(case):
    """A test that chose to skip (GoogleTest's skip, CTest's skip code), not one that could not run."""
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message.startswith(("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE"))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = ElementTree.parse(sys.argv[1]).getroot()
    crashed, other = [], []
    for case in root.iter("testcase"):
        status = case.get("status")
        if status == "run" or (status == "notrun" and is_skip(case)):
            continue
        output = case.findtext("system-out") or ""
        (crashed if tracer_crash_only(output) else other).append(case.get("name"))
    for name in other:
        print("failed on its own: %s" % name, file=sys.stderr)
    if other or not crashed:
        return 1
    print("^(%s)$" % "|".join(re.escape(name) for name in crashed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
