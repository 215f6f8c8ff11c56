"""Chinese texts in the dark scheme, every glyph from the embedded font."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import DARK, FontMetrics, expect_bar, expect_panel
from window_session import WindowSession, run

build, artefacts = sys.argv[1], sys.argv[2]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))


def main():
    with WindowSession(build, artefacts, "chinese_texts", "zh_CN.UTF-8") as session:
        session.set_theme("dark")
        session.set_desktop("Desktop")
        session.start_app()
        session.move_mouse_away()
        time.sleep(0.5)
        shot = session.screenshot("panel")
        expect_panel(session, shot, metrics, DARK, "VKT 日志工具", "准备就绪", "收集日志")
        expect_bar(session, shot, DARK, 0.0)


run(main)
