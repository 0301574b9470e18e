#!/usr/bin/env python3
"""Reads a CTest JUnit result file (ctest --output-junit) of the ASan+UBSan build and tells whether
every failed test failed only because LeakSanitizer's own stop-the-world thread crashed at the
process's exit, after GoogleTest had reported the test passed ("Tracer caught signal ...",
"LeakSanitizer has encountered a fatal error"): a fault of the leak checker, now and then seen under
load, not of the code under test.

A test is such a crash only when that is its one failure: CTest did not stop it at its TIMEOUT (the
TIMEOUTs are read from TEST_DIR), and its output holds no failure line but the tracer's own (no failed
check, no sanitizer's report or runtime error, no crash, no uncaught exception: ctest_results.FATAL_LINE).

Usage: leak-checker-crashes.py RESULTS.xml TEST_DIR
  exit 0: every failed test is such a crash; prints a CTest -R expression naming exactly them
  exit 1: some test failed otherwise or did not run (each named on standard error with why), or there
          were no failures
"""
import re
import sys

import ctest_results


def tracer_crash_only(result, timeouts):
    """Why the failed result is not only the tracer's crash after a passed run ("" when it is)."""
    output = result.output
    passed = output.rfind("[  PASSED  ]")
    tracer = output.find(ctest_results.TRACER_CRASH)
    if ctest_results.timed_out(result, timeouts):
        return "stopped at its timeout"
    if passed < 0 or tracer < passed or ctest_results.TRACER_FATAL not in output:
        return "no crash of the leak checker after the test passed"
    fatal = result.fatal_lines(ignore=ctest_results.TRACER_LINE)
    return "failed: %s" % fatal[0].strip() if fatal else ""


def main():
    results, (test_dir,) = ctest_results.from_command_line(__doc__, 1)
    timeouts = ctest_results.timeouts(test_dir)
    crashed, other = [], []
    for result in results:
        if result.status == "run" or result.skipped():
            continue
        why = tracer_crash_only(result, timeouts) if result.status == "fail" else result.skip_reason()
        if why:
            other.append((result.name, why))
        else:
            crashed.append(result.name)
    for name, why in other:
        print("failed on its own: %s (%s)" % (name, why), file=sys.stderr)
    if other or not crashed:
        return 1
    print("^(%s)$" % "|".join(re.escape(name) for name in crashed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
