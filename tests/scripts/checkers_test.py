#!/usr/bin/python3
"""The checkers of scripts/test against small CTest projects made here (a CTestTestfile.cmake of shell
scripts, each printing what a test binary would and ending as it would), so that what they read is
CTest's own JUnit for the case:
  NotRun           ctest-not-run.py: in CI any skipped or unrun test fails, a skip that then failed too;
  SanitizerStops   scripts/sanitizer-options: a report after a skip fails the test in CTest itself;
  LeakCheckerRerun leak-checker-crashes.py: only a passed test whose one failure is the tracer's crash
                   is run again.
Usage: checkers_test.py C++COMPILER [unittest arguments, e.g. a class name]"""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import types
import unittest
import unittest.mock
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(SOURCE, "scripts")
COMPILER = None
CHECKERS = {}
sys.path.insert(0, SCRIPTS)

SKIP = "\\[  SKIPPED \\]"  # what gtest_discover_tests gives every test as SKIP_REGULAR_EXPRESSION
GTEST_SKIP = "Case.cpp:12: Skipped\nthe reason it skips\n\n[  SKIPPED ] Case.Test (0 ms)\n"
PASSED = "[       OK ] Case.Test (3 ms)\n[  PASSED  ] 1 test.\n"
TRACER = ("Tracer caught signal 11: addr=0x0 pc=0x7f00 sp=0x7f10\n"
          "==41==LeakSanitizer has encountered a fatal error.\n"
          "==41==HINT: For debugging purposes you can try to rerun the process with \"LSAN_OPTIONS=verbosity=1\"\n"
          "==41==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n")


def ctest_project(folder, tests):
    """Writes a CTest project of tests {name: (output, ending shell command, {property: value})}, runs
    it and returns (CTest's exit status, its JUnit file)."""
    lines = []
    for name, (output, ending, properties) in tests.items():
        script = os.path.join(folder, name + ".sh")
        with open(script, "w") as file:
            file.write("cat <<'OUTPUT'\n%sOUTPUT\n%s\n" % (output, ending))
        lines.append("add_test([==[%s]==] /bin/sh [==[%s]==])" % (name, script))
        for key, value in properties.items():
            lines.append("set_tests_properties([==[%s]==] PROPERTIES %s [==[%s]==])" % (name, key, value))
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as file:
        file.write("\n".join(lines) + "\n")
    junit = os.path.join(folder, "results.xml")
    ran = subprocess.run(["ctest", "--test-dir", folder, "-j", "8", "--output-junit", junit],
                         capture_output=True, text=True)
    return ran.returncode, junit


def checker(script, *args, ci):
    """Runs the checker script of scripts/ in this process (a Python start is slow on a loaded machine):
    its exit status, standard output and error."""
    if script not in CHECKERS:
        spec = importlib.util.spec_from_file_location(script.replace("-", "_")[:-3], os.path.join(SCRIPTS, script))
        CHECKERS[script] = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(CHECKERS[script])
    out, err = io.StringIO(), io.StringIO()
    with unittest.mock.patch.object(sys, "argv", [script, *args]), \
         unittest.mock.patch.dict(os.environ, {"CI": "true" if ci else "false"}), \
         contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = CHECKERS[script].main()
        except SystemExit as stop:
            status = stop.code
    return types.SimpleNamespace(returncode=status, stdout=out.getvalue(), stderr=err.getvalue())


class NotRun(unittest.TestCase):
    # name: (output, ending, properties, fails in CI, fails elsewhere)
    CASES = {
        "SkipsCleanly": (GTEST_SKIP, "exit 0", {"SKIP_REGULAR_EXPRESSION": SKIP}, True, False),
        "SkipsThenExits1": (GTEST_SKIP, "exit 1", {"SKIP_REGULAR_EXPRESSION": SKIP}, True, False),
        "SkipsThenUbsanReport": (GTEST_SKIP + "Case.cpp:40:7: runtime error: signed integer overflow\n", "exit 1",
                                 {"SKIP_REGULAR_EXPRESSION": SKIP}, True, True),
        "SkipCode": ("", "exit 77", {"SKIP_RETURN_CODE": "77"}, True, False),
        "Disabled": ("", "exit 0", {"DISABLED": "TRUE"}, True, False),
        "RunsWhole": (PASSED, "exit 0", {}, False, False),
    }

    def test_each_test_that_did_not_run_whole(self):
        for name, (output, ending, properties, in_ci, elsewhere) in self.CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                ctest_status, junit = ctest_project(folder, {name: (output, ending, properties)})
                if name.startswith("Skips"):
                    self.assertEqual(ctest_status, 0, "CTest itself counts a skip as no failure")
                for ci, fails in ((True, in_ci), (False, elsewhere)):
                    verdict = checker("ctest-not-run.py", junit, ci=ci)
                    self.assertEqual(verdict.returncode, 1 if fails else 0, (ci, verdict.stderr))
                    if fails:
                        self.assertIn(name, verdict.stderr)
                    if not fails and name != "RunsWhole":
                        self.assertIn(name, verdict.stdout)
                if name.startswith("Skips"):
                    self.assertIn("the reason it skips", checker("ctest-not-run.py", junit, ci=True).stderr)

    def test_missing_results_fail(self):
        self.assertEqual(checker("ctest-not-run.py", "/nonexistent/results.xml", ci=False).returncode, 1)


class SanitizerStops(unittest.TestCase):
    def options(self):
        shown = subprocess.run(["bash", "-c", ". %s/sanitizer-options && echo $farview_asan_options "
                                "$farview_ubsan_options $farview_tsan_options" % SCRIPTS],
                               check=True, capture_output=True, text=True).stdout.split()
        return dict(zip(("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"), shown))

    def test_every_sanitizer_ends_with_a_signal(self):
        for variable, value in self.options().items():
            with self.subTest(variable):
                self.assertIn("abort_on_error=1", value.split(":"))

    def test_undefined_behaviour_after_a_skip_fails_the_test(self):
        # Built to recover (no -fno-sanitize-recover): the options alone must stop it, with a signal.
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "overflow")
            source = os.path.join(folder, "overflow.cpp")
            with open(source, "w") as file:
                file.write('#include <climits>\n#include <cstdio>\nint main() {\n'
                           '  std::printf("[  SKIPPED ] Case.Test\\n"); std::fflush(stdout);\n'
                           '  volatile int big = INT_MAX; int sum = big + 1; return sum == 0;\n}\n')
            subprocess.run([COMPILER, "-fsanitize=undefined", "-o", program, source], check=True)
            options = self.options()["UBSAN_OPTIONS"]
            status, junit = ctest_project(folder, {"Overflow": ("", "exec env UBSAN_OPTIONS=%s %s" % (options, program),
                                                                {"SKIP_REGULAR_EXPRESSION": SKIP})})
            self.assertNotEqual(status, 0)
            verdict = checker("ctest-not-run.py", junit, ci=False)
            self.assertEqual(verdict.returncode, 0, "a failure, not a skip: " + verdict.stdout)


class LeakCheckerRerun(unittest.TestCase):
    ABORT = "kill -ABRT $$"
    RERUN = {"TracerCrashAfterPass": (PASSED + TRACER, ABORT, {})}
    # Each fails on its own: the stage must fail, naming it, and run nothing again.
    OWN = {
        "TimedOut": (PASSED + TRACER, "exec sleep 60", {"TIMEOUT": "2"}),
        "FatalLine": ("farview: fatal: the session ended\n" + PASSED + TRACER, ABORT, {}),
        "FailedCheck": ("Assertion failed: run, file Session.cpp, line 9: open\n" + PASSED + TRACER, ABORT, {}),
        "Terminate": (PASSED + "terminate called after throwing an instance of 'std::logic_error'\n" + TRACER,
                      ABORT, {}),
        "AsanReport": (PASSED + "==41==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n" + TRACER,
                       ABORT, {}),
        "Leak": (PASSED + "==41==ERROR: LeakSanitizer: detected memory leaks\n" + TRACER, ABORT, {}),
        "UbsanReport": ("Case.cpp:40:7: runtime error: signed integer overflow\n" + PASSED + TRACER, ABORT, {}),
        "SegfaultBeforePass": ("Segmentation fault\n" + PASSED + TRACER, ABORT, {}),
        "FailedTest": ("[  FAILED  ] Case.Test (3 ms)\n" + PASSED + TRACER, ABORT, {}),
        "CrashBeforePass": (TRACER + PASSED, ABORT, {}),
        "NotRun": ("", "exit 0", {"REQUIRED_FILES": "/nonexistent/file"}),
    }

    def test_only_the_tracer_crash_is_run_again(self):
        with tempfile.TemporaryDirectory() as folder:
            _, junit = ctest_project(folder, {**self.RERUN, **self.OWN})
            alone = os.path.join(folder, "alone.xml")
            for name in [None, *self.OWN]:
                with self.subTest(name or "TracerCrashAfterPass alone"):
                    keep_only(junit, alone, ["TracerCrashAfterPass"] + ([name] if name else []))
                    verdict = checker("leak-checker-crashes.py", alone, folder, ci=True)
                    if name is None:
                        self.assertEqual((verdict.returncode, verdict.stdout), (0, "^(TracerCrashAfterPass)$\n"),
                                         verdict.stderr)
                    else:
                        self.assertEqual(verdict.returncode, 1, verdict.stdout)
                        self.assertIn("failed on its own: " + name, verdict.stderr)


def keep_only(junit, path, names):
    """A copy of the JUnit file at path with only the test cases named."""
    tree = ElementTree.parse(junit)
    suite = tree.getroot()
    for case in list(suite.iter("testcase")):
        if case.get("name") not in names:
            suite.remove(case)
    tree.write(path)


if __name__ == "__main__":
    COMPILER = sys.argv.pop(1)
    unittest.main()
