"""What a CTest run's JUnit result file (ctest --output-junit) says of each test, read once for the checkers
of scripts/test (ctest-not-run.py, leak-checker-crashes.py).

CTest's JUnit names a test's status ("run", "fail", "notrun", "disabled"), the reason of a skip or a
failure (the "message" of <skipped> or <failure>), the test's time and its output, but not its exit
status, and not always a timeout: the CTest of Debian 12 writes an empty message for a test it stopped
at its TIMEOUT. timeouts() reads the TIMEOUT of each test from the test directory for that.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass

# A line that shows a program or its test failed: a fatal line of the program, a failed check
# (FARVIEW_CHECK, Tessera's assertion, the C library's assert), an uncaught exception, any sanitizer's
# report or runtime error, a crash, a failed GoogleTest test.
FATAL_LINE = re.compile(r"farview: fatal|Assertion failed: |Assertion `|terminate called|Sanitizer|runtime error:"
                        r"|ERROR:|Segmentation fault|DEADLYSIGNAL|\[  FAILED  \]")

# The lines LeakSanitizer prints when its own stop-the-world thread crashes at the process's exit.
TRACER_CRASH = "Tracer caught signal"
TRACER_FATAL = "LeakSanitizer has encountered a fatal error"
TRACER_LINE = re.compile(r"Tracer caught signal|LeakSanitizer has encountered a fatal error|^==\d+==HINT: ")

# CTest's own default when a test has no TIMEOUT (DART_TESTING_TIMEOUT).
DEFAULT_TIMEOUT = 1500.0


@dataclass
class Result:
    name: str
    status: str   # "run", "fail", "notrun" or "disabled"
    message: str  # why it was skipped or failed, in CTest's words ("" when CTest gives none)
    seconds: float
    output: str

    def skipped(self):
        """A test that chose to skip (GoogleTest's skip, CTest's skip code), not one that could not run."""
        return self.status == "notrun" and self.message.startswith(("SKIP_REGULAR_EXPRESSION_MATCHED",
                                                                    "SKIP_RETURN_CODE"))

    def fatal_lines(self, ignore=None):
        """The lines of the output that show a failure (see FATAL_LINE), but those `ignore` matches."""
        return [line for line in self.output.splitlines()
                if FATAL_LINE.search(line) and not (ignore and ignore.search(line))]

    def skip_reason(self):
        """GoogleTest's words for the skip ("...: Skipped" then the reason), else CTest's."""
        found = re.search(r": Skipped\n(.*?)\n*\[  SKIPPED \]", self.output, re.DOTALL)
        reason = found.group(1).strip() if found else ""
        return reason or self.message or self.status


class Unreadable(Exception):
    """A result file that is missing or not XML."""


def read(path):
    """The results of the JUnit file at path, in the order of the file."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        raise Unreadable("%s: %s" % (path, error)) from error
    results = []
    for case in root.iter("testcase"):
        reason = case.find("skipped")
        if reason is None:
            reason = case.find("failure")
        results.append(Result(name=case.get("name", ""), status=case.get("status", ""),
                              message=reason.get("message", "") if reason is not None else "",
                              seconds=float(case.get("time") or 0), output=case.findtext("system-out") or ""))
    return results


def from_command_line(usage, more):
    """The results of the file named first on a checker's command line and the `more` arguments that
    follow it; exits with the usage (2) when the count differs, with why (1) when the file is unreadable."""
    if len(sys.argv) != 2 + more:
        print(usage, file=sys.stderr)
        sys.exit(2)
    try:
        return read(sys.argv[1]), sys.argv[2:]
    except Unreadable as error:
        print("%s: no results to read: %s" % (os.path.basename(sys.argv[0]), error), file=sys.stderr)
        sys.exit(1)


def timeouts(test_dir):
    """Each test's TIMEOUT in seconds, by name, as the CTest of test_dir sets it (ctest --show-only)."""
    shown = subprocess.run(["ctest", "--test-dir", test_dir, "--show-only=json-v1"], check=True,
                           capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(shown).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "TIMEOUT":
                found[test["name"]] = float(prop["value"])
    return found


def timed_out(result, timeouts_by_name):
    """Whether CTest stopped the test at its TIMEOUT (a message of newer CTest, else the time it ran)."""
    if result.status != "fail":
        return False
    if "timeout" in result.message.lower():
        return True
    # CTest ends the test at its TIMEOUT, but the time it writes may be short of it on a loaded machine
    # (a tenth of a second seen): a failure in the last second (or twentieth) of the TIMEOUT counts.
    timeout = timeouts_by_name.get(result.name, DEFAULT_TIMEOUT)
    return result.seconds >= timeout - max(1.0, timeout / 20)
