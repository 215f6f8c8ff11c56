"""The English panel in the light scheme, then the question about an earlier package: "No" leaves
the panel exactly as it was, "Yes" starts the collection, and closing the window during it ends
the program at once."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_checks import button_tops, expect_dialog
from panel_checks import LIGHT, FontMetrics, button_box, expect_bar, expect_colour, expect_panel
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))

MESSAGE = "VKT diagnostic data already exists. Continue collection?\n\nFound log package: VKT_sample.zip"


def inner_area(session, shot):
    return [session.inner(shot, x, y) for y in range(220) for x in range(350)]


def main():
    with WindowSession(build, artefacts, "panel_and_dialog", "en_US.UTF-8") as session:
        session.set_theme(None)
        _, desktop = session.set_desktop("Desktop")
        # A collection that is still running when the window is closed, however fast the rest is.
        session.start_app(**session.never_ending_dxdiag())
        x, y = session.origin
        # Centred on the 1366 x 768 screen: the outer frame at (508, 274), the inner area just
        # inside it, below the title bar.
        check(508 <= x <= 516 and 274 <= y <= 310, "inner area at (%s, %s)" % (x, y))

        session.move_mouse_away()
        time.sleep(0.5)
        before = session.screenshot("panel")
        expect_panel(session, before, metrics, LIGHT, "VKT ZavIreze", "Ready to collect logs", "Collect Logs")
        expect_bar(session, before, LIGHT, 0.0)

        with open(os.path.join(desktop, "VKT_sample.zip"), "wb") as f:
            f.write(b"earlier package")
        button = button_box(metrics, "Collect Logs", 1)
        collect = ((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
        session.click(*collect)
        time.sleep(1.0)
        session.move_mouse_away()
        time.sleep(0.3)
        dialog = session.screenshot("dialog")
        # Frame and title bar in the light scheme, the buttons in the dark one; the message ends
        # with the fixed label and the package name.
        lines = expect_dialog(session, dialog, metrics, LIGHT, "Confirm Collection", MESSAGE, "Yes", "No")
        check(lines[-1] == "Found log package: VKT_sample.zip", "unexpected message lines %r" % lines)
        YES_TOP, NO_TOP = button_tops(len(lines))

        session.click(175, NO_TOP + 15.0)
        time.sleep(1.0)
        session.move_mouse_away()
        time.sleep(0.3)
        after = session.screenshot("after-no")
        check(inner_area(session, after) == inner_area(session, before), "the panel changed after \"No\"")
        check(os.listdir(desktop) == ["VKT_sample.zip"], "a collection ran: %s" % os.listdir(desktop))

        session.click(*collect)
        time.sleep(1.0)
        session.click(175, YES_TOP + 15.0)
        time.sleep(1.0)
        session.move_mouse_away()
        collecting = session.screenshot("collecting")
        expect_colour(session, collecting, button[0] + 2, button[3] - 2, LIGHT["fill"], "hidden button's place")
        check(inner_area(session, collecting) != inner_area(session, before), "no collection started")
        code = session.close_window()
        check(code == 0, "exit code %s after closing the window during a collection" % code)
        time.sleep(3)
        check(os.listdir(desktop) == ["VKT_sample.zip"], "the collection went on: %s" % os.listdir(desktop))


run(main)
