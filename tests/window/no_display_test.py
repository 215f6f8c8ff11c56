"""Without a display the window cannot be made: an error line and exit code 1, no window."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]


class NoDisplaySession(WindowSession):
    def _start_display(self):
        self.display = None


def main():
    with NoDisplaySession(build, artefacts, "no_display") as session:
        env = session.env()
        env.pop("DISPLAY", None)
        # Output into a file: Wine's background processes would hold a pipe open.
        log = os.path.join(session.artefacts, "stderr.txt")
        with open(log, "wb") as err:
            result = subprocess.run(["wine", os.path.join(session.build, "VKTTools.exe")], env=env,
                                    stdout=subprocess.DEVNULL, stderr=err, timeout=120)
        with open(log, "rb") as err:
            stderr = err.read().decode("utf-8", "replace")
        check(result.returncode == 1, "exit code %s" % result.returncode)
        check(stderr.startswith("Application error: "), "standard error: %r" % stderr)


run(main)
