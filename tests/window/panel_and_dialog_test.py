"""The English panel in the light scheme, then the question about an earlier package: "No" leaves
the panel exactly as it was, "Yes" starts the collection, and closing the window during it ends
the program at once."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import (BODY, LIGHT, FontMetrics, button_box, expect_bar, expect_colour, expect_line, expect_panel,
                          ink_columns)
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))

# The dialog: 400 x 200 content in a 6-point frame under a 20-point title bar, centred on the
# 350 x 220 window, so its content starts 25 points left of the window and 20 points down.
CONTENT_LEFT, CONTENT_TOP = -25.0, 20.0
MESSAGE_TOP = CONTENT_TOP + 10.0 + 2.0
YES_TOP = CONTENT_TOP + 10.0 + (4 * BODY + 4.0) + 3.0 + 20.0
NO_TOP = YES_TOP + 30.0 + 10.0
DARK_BUTTON, DARK_CAPTION_BACKGROUND = (60,) * 3, (60,) * 3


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
        # Frame and title bar in the light scheme, content in the dark one.
        expect_colour(session, dialog, 3, 3, LIGHT["fill"], "dialog title bar")
        expect_colour(session, dialog, 175, NO_TOP + 30.0 + 8.0, LIGHT["fill"], "dialog content background")
        expect_colour(session, dialog, 10, YES_TOP + 2.0, DARK_BUTTON, "Yes button")
        expect_colour(session, dialog, 10, NO_TOP + 2.0, DARK_BUTTON, "No button")
        caption_top = (30.0 - BODY) / 2
        for label, button_top in (("Yes", YES_TOP), ("No", NO_TOP)):
            x0 = CONTENT_LEFT + (400.0 - metrics.width(label, BODY)) / 2
            expect_line(session, dialog, metrics, label, BODY, button_top + caption_top, x0, DARK_CAPTION_BACKGROUND,
                        label + " caption")
        # The message: the known text, an empty line, then the fixed label with the package name.
        # Its left edge lies beyond the window's edge, so only the right edges are compared.
        message = "VKT diagnostic data already exists. Continue collection?\n\n发现的日志包: VKT_sample.zip"
        text_left = CONTENT_LEFT + 10.0 + 4.0
        lines = metrics.wrap(message, BODY, 372.0)
        check(lines[-1] == "发现的日志包: VKT_sample.zip", "unexpected message lines %r" % lines)
        for i, line in (0, lines[0]), (len(lines) - 1, lines[-1]):
            line_top = MESSAGE_TOP + i * BODY
            expected_right = metrics.ink(line, BODY, text_left)[1]
            measured = ink_columns(session, dialog, line_top + 1, line_top + BODY, 0, 350, LIGHT["fill"])
            check(measured and abs(measured[1] - expected_right) <= 2.5,
                  "message line %d ends at %s, %r needs %.1f" % (i + 1, measured, line, expected_right))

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
