"""Console programs that the tool starts open no window of their own: the process runner's
console-window test, run on this session's display, the only place such a window can appear."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import WindowSession, check, run

build, artefacts, tests_program = sys.argv[1], sys.argv[2], sys.argv[3]


def main():
    with WindowSession(build, artefacts, "console_window") as session:
        # Output into a file: Wine's background processes would hold a pipe open.
        log = os.path.join(session.artefacts, "test-output.txt")
        with open(log, "wb") as out:
            result = subprocess.run(["wine", tests_program, "--gtest_filter=ConsoleWindow.*"], env=session.env(),
                                    stdout=out, stderr=subprocess.STDOUT, timeout=300)
        with open(log, "rb") as out:
            output = out.read().decode("utf-8", "replace")
        check(result.returncode == 0, "exit code %s:\n%s" % (result.returncode, output))
        check("[  PASSED  ] 1 test." in output and "[  SKIPPED ]" not in output, "the test did not run:\n" + output)


run(main)
