"""Benchmark (not a test): time from starting VKTTools.exe to its first painted frame, and the
processor time and memory of the idle window, under Xvfb in the window-test prefix.

    /usr/bin/python3 tests/window/benchmark_window.py <build folder> [runs]   (or scripts/bench --startup)

The window is shown only after its first frame has been drawn and presented, so the moment it
becomes visible on the X display is the first painted frame. Starting any Windows program with a
window under Wine has a cost of its own; it is measured with Wine's Notepad and reported beside it."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import TITLE, WindowSession, spawn

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def memory_kib(pid):
    """The process's peak resident memory, and now its private and its file-backed (libraries) part."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return {name: int(fields[name].split()[0]) for name in ("VmHWM", "RssAnon", "RssFile")}


def time_to_window(session, command, name):
    """Seconds from starting the program to its window being visible; the program is then ended."""
    started = time.monotonic()
    process = spawn(command, env=session.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not session.xdotool("search", "--onlyvisible", "--name", name, check_result=False):
        if process.poll() is not None:
            sys.exit("benchmark: %s ended (%d) without a window" % (command[-1], process.returncode))
        if time.monotonic() - started > 60:
            sys.exit("benchmark: %s showed no window within 60 s" % command[-1])
        time.sleep(0.02)
    took = time.monotonic() - started
    session._stop(process)
    time.sleep(1)
    return took


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    artefacts = os.path.join(build, "window-artefacts")
    with WindowSession(build, artefacts, "benchmark", "C.UTF-8") as session:
        session.set_theme(None)
        session.set_desktop("Desktop")

        # Alternating, so that a change in the machine's load meets both alike; both timed alike.
        exe = os.path.join(session.build, "VKTTools.exe")
        wine_start, first_frame = [], []
        # A warm-up of each first: the first programs of a session also wait for Wine's desktop.
        time_to_window(session, ["wine", "notepad"], "Notepad")
        time_to_window(session, ["wine", exe], "^%s$" % TITLE)
        for _ in range(runs):
            wine_start.append(time_to_window(session, ["wine", "notepad"], "Notepad"))
            first_frame.append(time_to_window(session, ["wine", exe], "^%s$" % TITLE))

        # Idle: a window stays open with nothing to do.
        session.start_app()
        time.sleep(3)
        pids = {"window": session.app.pid, "Xvfb": session.processes[0].pid, "wineserver": session.processes[1].pid}
        before = {name: cpu_seconds(pid) for name, pid in pids.items()}
        window = 20.0
        time.sleep(window)
        after = {name: cpu_seconds(pid) for name, pid in pids.items()}
        memory = memory_kib(session.app.pid)

    print("Start to visible window of Wine's Notepad: median %.2f s (%s)"
          % (statistics.median(wine_start), ", ".join("%.2f" % t for t in wine_start)))
    print("Start to first painted frame of VKTTools.exe: median %.2f s (%s)"
          % (statistics.median(first_frame), ", ".join("%.2f" % t for t in first_frame)))
    print("VKTTools.exe's first frame after Notepad's window: %+.2f s"
          % (statistics.median(first_frame) - statistics.median(wine_start)))
    for name in pids:
        print("Idle processor use, %s: %.1f %% of one core" % (name, 100.0 * (after[name] - before[name]) / window))
    print("Idle window's memory: peak %.1f MiB; now %.1f MiB private, %.1f MiB of mapped files (libraries)"
          % (memory["VmHWM"] / 1024, memory["RssAnon"] / 1024, memory["RssFile"] / 1024))


if __name__ == "__main__":
    main()
