"""A unittest base class for window tests: each test in a process of its own
with a fresh session, and on a failure a screenshot, the accessibility tree and
the program's output kept under the failures folder."""

import os
import re
import subprocess
import sys
import unittest

from .session import Session


def failures_folder():
    """Where failure reports go: $QV_HARNESS_ARTIFACTS, else
    build/tests/harness-failures."""
    base = os.environ.get("QV_HARNESS_ARTIFACTS")
    if not base:
        here = os.path.dirname(os.path.abspath(__file__))
        base = os.path.join(here, "..", "..", "..", "build", "tests", "harness-failures")
    return os.path.normpath(base)


# Set in the process that runs one test.
CHILD_ENV = "QV_HARNESS_CHILD"
# How long one test may run in its own process.
CHILD_TIMEOUT_S = 600


class WindowTestCase(unittest.TestCase):
    """self.session(**options) starts a Session that ends with the test. Each test
    runs in a process of its own (the accessibility client binds a process to one
    session's buses), so a whole file runs with `python3 -m unittest test_x`;
    ctest starts every test on its own already."""

    def run(self, result=None):
        if os.environ.get(CHILD_ENV) == "1":
            return super().run(result)
        result = result if result is not None else self.defaultTestResult()
        result.startTest(self)
        module = sys.modules[type(self).__module__]
        folder = os.path.dirname(os.path.abspath(module.__file__))
        env = dict(os.environ, **{CHILD_ENV: "1"})
        try:
            child = subprocess.run([sys.executable, "-m", "unittest", "-q", self.id()], cwd=folder, env=env,
                                   capture_output=True, text=True, timeout=CHILD_TIMEOUT_S)
            output, status = child.stderr + child.stdout, child.returncode
        except subprocess.TimeoutExpired as expired:
            output, status = f"{expired}", -1
        if status == 0 and "skipped" in output:
            result.addSkip(self, output.strip().splitlines()[-1])
        elif status == 0:
            result.addSuccess(self)
        else:
            sys.stderr.write(output)
            result.addFailure(self, (AssertionError, AssertionError(output[-6000:]), None))
        result.stopTest(self)
        return result

    def session(self, **options):
        s = Session(**options)
        s.start()
        self._sessions.append(s)
        self.addCleanup(self._end, s)
        return s

    def setUp(self):
        self._sessions = []
        # A report of an earlier run of this test would mislead.
        stem = re.sub(r"[^A-Za-z0-9_.-]", "_", self.id())
        for ending in (".png", ".txt"):
            try:
                os.remove(os.path.join(failures_folder(), stem + ending))
            except FileNotFoundError:
                pass

    def _failed(self):
        # Whether the running test has failed so far: its outcome says so, or
        # its result already lists it (Python 3.11 adds failures at once).
        outcome = getattr(self, "_outcome", None)
        if outcome is None:
            return False
        if not outcome.success:
            return True
        result = getattr(outcome, "result", None)
        listed = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self for test, _ in listed)

    def _end(self, s):
        try:
            if self._failed():
                self.keep_report(s)
        finally:
            s.stop()

    def keep_report(self, s, tag="failure"):
        folder = failures_folder()
        os.makedirs(folder, exist_ok=True)
        stem = re.sub(r"[^A-Za-z0-9_.-]", "_", self.id())
        try:
            s.screenshot().save_png(os.path.join(folder, f"{stem}.png"))
        except Exception as error:
            print(f"no screenshot: {error}", file=sys.stderr)
        with open(os.path.join(folder, f"{stem}.txt"), "w") as f:
            f.write(s.dump())
            f.write("\n\n--- program output ---\n")
            f.write(s.program_log())
        print(f"window harness: failure report in {folder}/{stem}.*", file=sys.stderr)
