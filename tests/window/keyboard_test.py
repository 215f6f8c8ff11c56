"""The window without a mouse: a key marks the focused button, Enter on the panel presses the
collect button, and in the dialog Escape means no, Tab and Space press the other button, and
Enter means yes. Screenshots of the focus marks are kept."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_checks import DARK_BUTTON, button_tops
from panel_checks import LIGHT, FontMetrics, button_box, expect_colour
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))
PACKAGE = "VKT_sample.zip"


def main():
    with WindowSession(build, artefacts, "keyboard", "en_US.UTF-8") as session:
        session.set_theme("light")
        _, desktop = session.set_desktop("Desktop")
        with open(os.path.join(desktop, PACKAGE), "wb") as f:
            f.write(b"earlier package")
        # A collection that goes on until the window is closed.
        session.start_app(**session.never_ending_dxdiag())
        session.xdotool("windowfocus", "--sync", session.window)
        session.move_mouse_away()

        def key(name, label):
            session.xdotool("key", name)
            time.sleep(0.8)
            return session.screenshot(label)

        left, top, right, bottom = button_box(metrics, "Collect Logs", 1)
        shot = key("Tab", "panel-focus")
        # The focus ring: two points outside the button, in the caption's colour.
        ring = session.inner(shot, (left + right) / 2, top - 2.0)
        check(ring != LIGHT["fill"], "no focus mark above the collect button: %s" % (ring,))

        yes_top, no_top = button_tops(3)

        def dialog_shown(shot):
            return session.inner(shot, 20, yes_top + 15) == DARK_BUTTON

        check(dialog_shown(key("Return", "dialog")), "Enter on the panel did not bring the dialog")
        shot = key("Escape", "escape")
        check(not dialog_shown(shot), "Escape did not close the dialog")
        expect_colour(session, shot, (left + right) / 2, top + 1.5, LIGHT["button"], "the button back after no")

        check(dialog_shown(key("Return", "dialog-again")), "Enter did not bring the dialog again")
        key("Tab", "dialog-focus-on-no")
        check(not dialog_shown(key("space", "space-on-no")), "Space on No did not close the dialog")
        check(os.listdir(desktop) == [PACKAGE], "no answered with a collection: %s" % os.listdir(desktop))

        key("Return", "dialog-third")
        shot = key("Return", "yes")
        check(not dialog_shown(shot), "Enter in the dialog did not answer yes")
        expect_colour(session, shot, (left + right) / 2, top + 1.5, LIGHT["fill"], "no button while collecting")
        session.close_window()


run(main)
