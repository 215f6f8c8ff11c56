"""What the confirmation dialog should look like on a screenshot: its place in the window, the
title, every line of the message, both buttons, and the message's contrast against its fill."""
from panel_checks import BODY, HEADING, expect_colour, expect_line
from window_session import check

# 330 x 180 content in a 6-point frame under a 20-point title bar (342 x 212 in all), centred on
# the 350 x 220 window.
WINDOW = (4.0, 4.0, 346.0, 216.0)
TITLE_BAR = 20.0
CONTENT_LEFT, CONTENT_TOP, CONTENT_WIDTH = 10.0, 30.0, 330.0
MESSAGE_TOP = CONTENT_TOP + 10.0 + 2.0
MESSAGE_LEFT = CONTENT_LEFT + 10.0 + 4.0  # inside the 310-point box, 4 points in
MESSAGE_WRAP = 310.0 - 2 * 4.0
# Left of the title, where the library would put a collapse toggle: the dialog has none.
TOGGLE_CENTRE = (WINDOW[0] + 13.0, WINDOW[1] + 10.0)
DARK_BUTTON = (60,) * 3


def button_tops(message_rows):
    yes = CONTENT_TOP + 10.0 + (max(4, message_rows) * BODY + 4.0) + 3.0 + 20.0
    return yes, yes + 30.0 + 10.0


def luminance(colour):
    def linear(v):
        s = v / 255.0
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(colour[0]) + 0.7152 * linear(colour[1]) + 0.0722 * linear(colour[2])


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def strongest_contrast(session, shot, top, bottom, left, right, background):
    """The contrast of the band's pixel that stands out most from the background: where a stroke
    covers a whole pixel, that is the text colour itself."""
    best = 1.0
    for y in range(int(top), int(bottom)):
        for x in range(int(left), int(right)):
            best = max(best, contrast(session.inner(shot, x, y), background))
    return best


def expect_dialog(session, shot, metrics, scheme, title, message, yes, no):
    """The whole dialog inside the window: frame, title (searched between where a collapse toggle
    would be and the rounded corner), every message line with both edges and a readable colour, both buttons
    with their captions.
    Returns the message lines."""
    fill = scheme["fill"]
    expect_colour(session, shot, WINDOW[0] + 30.0, WINDOW[1] + 2.0, fill, "title bar")
    expect_colour(session, shot, TOGGLE_CENTRE[0], TOGGLE_CENTRE[1], fill, "title bar without a collapse toggle")
    title_x = WINDOW[0] + (WINDOW[2] - WINDOW[0] - metrics.width(title, HEADING)) / 2
    expect_line(session, shot, metrics, title, HEADING, WINDOW[1] + 1.0, title_x, fill, "title",
                columns=(WINDOW[0] + 26.0, WINDOW[2] - 8.0))

    lines = metrics.wrap(message, BODY, MESSAGE_WRAP)
    for i, line in enumerate(lines):
        if not line:
            continue
        top = MESSAGE_TOP + i * BODY
        expect_line(session, shot, metrics, line, BODY, top, MESSAGE_LEFT, fill, "message line %d" % (i + 1),
                    columns=(CONTENT_LEFT, CONTENT_LEFT + CONTENT_WIDTH))
        ratio = strongest_contrast(session, shot, top + 1, top + BODY, MESSAGE_LEFT - 2, WINDOW[2] - 6, fill)
        check(ratio >= 4.5, "message line %d stands out from its fill by %.2f : 1 only" % (i + 1, ratio))

    yes_top, no_top = button_tops(len(lines))
    check(no_top + 30.0 <= WINDOW[3] - 6.0, "the buttons need %d message rows: too many" % len(lines))
    expect_colour(session, shot, 175, min(no_top + 30.0 + 5.0, WINDOW[3] - 3.0), fill, "content below the buttons")
    caption_top = (30.0 - BODY) / 2
    for label, top in ((yes, yes_top), (no, no_top)):
        for x in (CONTENT_LEFT + 2, CONTENT_LEFT + CONTENT_WIDTH - 3):
            for y in (top + 2, top + 28):
                expect_colour(session, shot, x, y, DARK_BUTTON, "%s button" % label)
        x0 = CONTENT_LEFT + (CONTENT_WIDTH - metrics.width(label, BODY)) / 2
        expect_line(session, shot, metrics, label, BODY, top + caption_top, x0, DARK_BUTTON, label + " caption",
                    columns=(CONTENT_LEFT + 4, CONTENT_LEFT + CONTENT_WIDTH - 4))
    return lines
