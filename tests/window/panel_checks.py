"""What the panel should look like: text widths from the embedded font's metrics, the line breaks
the window makes, and the places of the panel's items, to compare with a screenshot."""
import math
import os
import time

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

from window_session import check

HEADING, BODY = 18.0, 12.5
PANEL_MARGIN, PANEL_WIDTH = 8.0, 334.0
HEADING_TOP = 28.0
BAR = (50.0, 69.0, 300.0, 87.0)
STATUS_TOP = 100.0
BUTTON_GAP = 3.0 + 20.0

DARK = {"name": "dark", "fill": (27,) * 3, "text": (140,) * 3, "button": (60,) * 3, "track": (10,) * 3,
        "bar": (0, 92, 128)}
LIGHT = {"name": "light", "fill": (248,) * 3, "text": (80,) * 3, "button": (230,) * 3, "track": (255,) * 3,
         "bar": (144, 209, 255)}


class FontMetrics:
    def __init__(self, path):
        self.font = TTFont(path, lazy=True)
        self.cmap = self.font.getBestCmap()
        self.hmtx = self.font["hmtx"]
        hhea = self.font["hhea"]
        self.height_units = hhea.ascent - hhea.descent
        self.glyphs = self.font.getGlyphSet()
        self.bounds_cache = {}

    def glyph(self, ch):
        # The window draws a character the font lacks with its fallback glyph, "?".
        return self.cmap.get(ord(ch)) or self.cmap[ord("?")]

    def advance(self, ch, size):
        return self.hmtx[self.glyph(ch)][0] * size / self.height_units

    def width(self, text, size):
        return sum(self.advance(ch, size) for ch in text)

    def bounds(self, ch, size):
        name = self.glyph(ch)
        if name not in self.bounds_cache:
            pen = BoundsPen(self.glyphs)
            self.glyphs[name].draw(pen)
            self.bounds_cache[name] = pen.bounds
        b = self.bounds_cache[name]
        return None if b is None else (b[0] * size / self.height_units, b[2] * size / self.height_units)

    def ink(self, text, size, x):
        """Left and right ink edge of a line drawn from x (the window floors the start)."""
        x = math.floor(x)
        left = right = None
        for ch in text:
            b = self.bounds(ch, size)
            if b:
                left = x + b[0] if left is None else left
                right = x + b[1]
            x += self.advance(ch, size)
        return left, right

    def wrap(self, text, size, wrap_width):
        """The window's line breaks: at line feeds, after blanks or . , ; ! ? ", and anywhere in a
        word longer than a line."""
        lines = []
        for paragraph in text.split("\n"):
            if paragraph == "":
                lines.append("")
            s = 0
            while s < len(paragraph):
                brk = self._break(paragraph, s, size, wrap_width)
                if brk <= s:
                    brk = s + 1
                lines.append(paragraph[s:brk].rstrip(" \t"))
                s = brk
                while s < len(paragraph) and paragraph[s] in " \t":
                    s += 1
        return lines

    def _break(self, text, start, size, wrap_width):
        line_width = word_width = blank_width = 0.0
        word_end, prev_word_end, inside_word = start, None, True
        s = start
        while s < len(text):
            c = text[s]
            w = self.advance(c, size)
            if c in " \t":
                if inside_word:
                    line_width += blank_width
                    blank_width = 0.0
                    word_end = s
                blank_width += w
                inside_word = False
            else:
                word_width += w
                if inside_word:
                    word_end = s + 1
                else:
                    prev_word_end = word_end
                    line_width += word_width + blank_width
                    word_width = blank_width = 0.0
                inside_word = c not in ".,;!?\""
            if line_width + word_width > wrap_width:
                if word_width < wrap_width:
                    s = prev_word_end if prev_word_end is not None else word_end
                break
            s += 1
        return s


def ink_columns(session, shot, top, bottom, left, right, background, threshold=40):
    """Leftmost and rightmost column of the band whose pixels differ from the background."""
    found = []
    for x in range(int(left), int(right)):
        for y in range(int(top), int(bottom)):
            p = session.inner(shot, x, y)
            if max(abs(p[i] - background[i]) for i in range(3)) > threshold:
                found.append(x)
                break
    return (found[0], found[-1] + 1) if found else None


def expect_line(session, shot, metrics, text, size, top, x, background, label, tolerance=1.5, columns=(0, 350)):
    """The line's ink starts and ends where the text needs it: a different text, or a character
    drawn with the fallback glyph, moves the edges or changes the width. Only the given columns
    of the window are searched for ink."""
    expected = metrics.ink(text, size, x)
    measured = ink_columns(session, shot, top + 1, top + size, columns[0], columns[1], background)
    check(measured is not None, "%s: nothing drawn where %r belongs" % (label, text))
    width_error = (measured[1] - measured[0]) - (expected[1] - expected[0])
    edges_close = all(abs(measured[i] - expected[i]) <= tolerance + 0.5 for i in (0, 1))
    check(edges_close and abs(width_error) <= tolerance,
          "%s: ink from %s to %s, %r needs %.1f to %.1f" % (label, measured[0], measured[1], text, *expected))


def centred_x(metrics, text, size):
    return PANEL_MARGIN + (PANEL_WIDTH - metrics.width(text, size)) / 2


def expect_colour(session, shot, x, y, colour, label, tolerance=2):
    p = session.inner(shot, x, y)
    check(all(abs(p[i] - colour[i]) <= tolerance for i in range(3)),
          "%s at (%s, %s) is %s, not %s" % (label, x, y, p, colour))


def status_lines(metrics, text):
    return metrics.wrap(text, BODY, PANEL_WIDTH)


def button_box(metrics, label, status_rows):
    top = STATUS_TOP + BODY * status_rows + BUTTON_GAP
    width = metrics.width(label, BODY) + 8.0
    left = PANEL_MARGIN + (PANEL_WIDTH - width) / 2
    return left, top, left + width, top + 18.0


def expect_panel(session, shot, metrics, scheme, heading, status, button):
    """The whole panel: fill, heading, bar at 0%, status lines and (unless None) the button."""
    expect_colour(session, shot, 3, 3, scheme["fill"], "window fill")
    expect_colour(session, shot, 346, 216, scheme["fill"], "window fill")
    expect_line(session, shot, metrics, heading, HEADING, HEADING_TOP, centred_x(metrics, heading, HEADING),
                scheme["fill"], "heading")
    lines = status_lines(metrics, status)
    for i, line in enumerate(lines):
        expect_line(session, shot, metrics, line, BODY, STATUS_TOP + i * BODY, centred_x(metrics, line, BODY),
                    scheme["fill"], "status line %d" % (i + 1))
    if button is not None:
        left, top, right, bottom = button_box(metrics, button, len(lines))
        expect_colour(session, shot, (left + right) / 2, top + 1.5, scheme["button"], "button fill")
        expect_colour(session, shot, left + 2, bottom - 2, scheme["button"], "button fill")
        expect_line(session, shot, metrics, button, BODY, top + 2.75, left + 4.0, scheme["button"], "button caption")
    return lines


def expect_bar(session, shot, scheme, fraction):
    """Track and fill of the progress bar; the fill is at least as wide as the bar is high."""
    left, top, right, bottom = BAR
    middle = (top + bottom) / 2
    fill_right = left + max((right - left) * fraction, bottom - top)
    expect_colour(session, shot, left + 4, middle, scheme["bar"], "bar fill")
    expect_colour(session, shot, left + 9, top + 2, scheme["bar"], "bar fill")
    expect_colour(session, shot, fill_right - 6, top + 3, scheme["bar"], "bar fill")
    if fill_right < right - 12:
        expect_colour(session, shot, fill_right + 6, top + 3, scheme["track"], "bar track")
        expect_colour(session, shot, right - 9, middle, scheme["track"], "bar track")
    else:
        expect_colour(session, shot, right - 9, top + 3, scheme["bar"], "bar fill")


def check_first_panel(session, build, theme, scheme, heading, status, button, desktop_name="Desktop"):
    """Starts the window in the session's locale and the given theme, with the desktop in a
    fresh folder of that name, and checks its first panel: the texts of that language, every
    glyph from the embedded font, the bar at 0%. Returns the desktop's Windows and host paths."""
    metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))
    session.set_theme(theme)
    desktop = session.set_desktop(desktop_name)
    session.start_app()
    session.move_mouse_away()
    time.sleep(0.5)
    shot = session.screenshot("panel")
    expect_panel(session, shot, metrics, scheme, heading, status, button)
    expect_bar(session, shot, scheme, 0.0)
    return desktop
