"""Russian texts in the light scheme; closing the window ends the program with exit code 0."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import LIGHT, FontMetrics, expect_bar, expect_panel
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))


def main():
    with WindowSession(build, artefacts, "russian_texts", "ru_RU.UTF-8") as session:
        session.set_theme("light")
        session.set_desktop("Desktop")
        session.start_app()
        session.move_mouse_away()
        time.sleep(0.5)
        shot = session.screenshot("panel")
        expect_panel(session, shot, metrics, LIGHT, "VKT ZavIreze", "Готов к сбору", "Сбор логов")
        expect_bar(session, shot, LIGHT, 0.0)
        code = session.close_window()
        check(code == 0, "exit code %s after closing the window" % code)


run(main)
