#!/usr/bin/env python3
"""Reads a CTest JUnit result file (ctest --output-junit) and fails for the tests that did not run whole.

CTest counts a test as skipped when its output holds GoogleTest's "[  SKIPPED ]", whatever its exit
status: a test that skipped and then failed at its exit (a sanitizer's report, exit(1)) is a skip to
CTest, not a failure. So:
  - in CI (CI=true) every test that CTest reports skipped, not run or disabled fails, named on standard
    error: CI installs all the tests need (scripts/install-deps), and a skip there hides what it skips;
  - elsewhere each such test is named with its reason, and only a skipped test whose output shows a
    failure (a sanitizer's report, a failed check, a crash: ctest_results.FATAL_LINE) fails.

Usage: ctest-not-run.py RESULTS.xml
  exit 0: nothing fails; exit 1: some test did (each named on standard error)
"""
import os
import sys

import ctest_results


def verdicts(results, in_ci):
    """(failures, notes): one line a test that did not run whole; failures fail the run."""
    failures, notes = [], []
    for result in results:
        if result.status not in ("notrun", "disabled"):
            continue
        what = "skipped" if result.skipped() else "not run"
        line = "%s %s: %s" % (what, result.name, result.skip_reason())
        fatal = result.fatal_lines()
        if fatal:
            failures.append("%s; then failed: %s" % (line, fatal[0].strip()))
        elif in_ci:
            failures.append("%s (CI=true: every test must run)" % line)
        else:
            notes.append(line)
    return failures, notes


def main():
    results, _ = ctest_results.from_command_line(__doc__, 0)
    failures, notes = verdicts(results, os.environ.get("CI") == "true")
    for line in notes:
        print(line)
    for line in failures:
        print(line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
