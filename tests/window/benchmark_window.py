"""Benchmark (not a test): time from starting VKTTools.exe to its first painted frame, and the
processor time of the idle window, under Xvfb in the window-test prefix.

    /usr/bin/python3 tests/window/benchmark_window.py <build folder> [runs]

The window is shown only after its first frame has been drawn and presented, so the moment it
becomes visible on the X display is the first painted frame. Starting any Windows program with a
window under Wine has a cost of its own; it is measured with Wine's Notepad and reported beside it."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import WindowSession, spawn

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    artefacts = os.path.join(build, "window-artefacts")
    with WindowSession(build, artefacts, "benchmark", "C.UTF-8") as session:
        session.set_theme(None)
        session.set_desktop("Desktop")

        wine_start = []
        for _ in range(runs):
            started = time.monotonic()
            notepad = spawn(["wine", "notepad"], env=session.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
            while not session.xdotool("search", "--onlyvisible", "--name", "Notepad", check_result=False):
                time.sleep(0.02)
            wine_start.append(time.monotonic() - started)
            session._stop(notepad)
            time.sleep(1)

        first_frame = []
        for i in range(runs):
            session.start_app()
            first_frame.append(time.monotonic() - session.started_at)
            if i == runs - 1:
                break
            session._stop(session.app)
            session.processes.remove(session.app)
            time.sleep(1)

        # Idle: the last window stays open with nothing to do.
        time.sleep(3)
        pids = {"window": session.app.pid, "Xvfb": session.processes[0].pid, "wineserver": session.processes[1].pid}
        before = {name: cpu_seconds(pid) for name, pid in pids.items()}
        window = 20.0
        time.sleep(window)
        after = {name: cpu_seconds(pid) for name, pid in pids.items()}

    print("Start to visible window of Wine's Notepad: median %.2f s (%s)"
          % (statistics.median(wine_start), ", ".join("%.2f" % t for t in wine_start)))
    print("Start to first painted frame of VKTTools.exe: median %.2f s (%s)"
          % (statistics.median(first_frame), ", ".join("%.2f" % t for t in first_frame)))
    for name in pids:
        print("Idle processor use, %s: %.1f %% of one core" % (name, 100.0 * (after[name] - before[name]) / window))


if __name__ == "__main__":
    main()
