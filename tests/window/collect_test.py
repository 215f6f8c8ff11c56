"""A click collects, and the status line ends at the saved-to text (with the masking's line under it), whose path holds the Cyrillic
and Chinese letters of the desktop folder's name (dark scheme, English texts); Explorer opens the
save location.

Wine takes the interface language from LC_ALL, but without that Linux locale installed it reads
host file names as ASCII; so this run keeps the C.UTF-8 locale (English) to reach a desktop
folder with such a name, and the Chinese texts have a test of their own."""
import glob
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import DARK, FontMetrics, button_box, check_first_panel, expect_bar, expect_colour, expect_panel
from window_session import WindowSession, TestFailure, check, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))
HEADING, READY, BUTTON = "VKT ZavIreze", "Ready to collect logs", "Collect Logs"


def main():
    with WindowSession(build, artefacts, "collect", "C.UTF-8") as session:
        for stale in glob.glob(os.path.join(session.user_folder()[1], "Desktop", "VKT_*.zip")):
            os.remove(stale)
        windows_desktop, desktop = check_first_panel(session, build, "dark", DARK, HEADING, READY, BUTTON,
                                                     "Рабочий стол 张三")

        left, top, right, bottom = button_box(metrics, BUTTON, 1)
        session.click((left + right) / 2, (top + bottom) / 2)
        time.sleep(1.0)
        session.move_mouse_away()
        shot = session.screenshot("collecting")
        expect_colour(session, shot, left + 2, bottom - 2, DARK["fill"], "hidden button's place")

        deadline = time.monotonic() + 300
        archive = None
        while time.monotonic() < deadline:
            check(session.app.poll() is None, "the window program ended during the collection")
            found = glob.glob(os.path.join(desktop, "VKT_*.zip"))
            elsewhere = glob.glob(os.path.join(session.user_folder()[1], "Desktop", "VKT_*.zip"))
            check(not elsewhere, "the archive went to the default desktop: %s" % elsewhere)
            if found:
                archive = os.path.basename(found[0])
                break
            time.sleep(2)
        check(archive, "no archive appeared on the desktop")

        # A good run opens its folder in Explorer with the archive selected: the real shell call,
        # which must not disturb the run. Its window is taken away so it hides nothing below.
        explorer = None
        while time.monotonic() < deadline and not explorer:
            time.sleep(1)
            found = session.xdotool("search", "--onlyvisible", "--classname", "explorer.exe", check_result=False)
            explorer = found.split()[0] if found else None
        check(explorer, "no Explorer window showed the save location")
        session.screenshot("explorer")
        name = session.xdotool("getwindowname", explorer)
        check(os.path.basename(desktop) in name or archive in name, "Explorer shows %r" % name)
        session.xdotool("windowunmap", "--sync", explorer)

        saved = "Logs saved to: %s\\%s" % (windows_desktop, archive)
        expected = saved
        last_error = None
        while time.monotonic() < deadline:
            time.sleep(2)
            # Under the result, how many personal values were masked: the count as the window
            # tells it to a screen reader, its drawing checked below.
            code, out = session.probe("dump")
            told = [c.get("name", "") for c in json.loads(out).get("children", [])] if code == 0 else []
            expected = next((n for n in told if n.startswith(saved + "\nPersonal data masked: ")), saved)
            shot = session.screenshot("finished")
            try:
                expect_panel(session, shot, metrics, DARK, HEADING, expected, BUTTON)
                expect_bar(session, shot, DARK, 1.0)
                check(expected != saved, "no line on the masking under the result")
                return
            except TestFailure as failure:  # the run may still be sending its last events
                last_error = failure
        raise TestFailure("the window did not end at %r: %s" % (expected, last_error))


run(main)
