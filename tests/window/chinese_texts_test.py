"""Chinese texts in the dark scheme, every glyph from the embedded font."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import DARK, check_first_panel
from window_session import WindowSession, run

build, artefacts = sys.argv[1], sys.argv[2]


def main():
    with WindowSession(build, artefacts, "chinese_texts", "zh_CN.UTF-8") as session:
        check_first_panel(session, build, "dark", DARK, "VKT 日志工具", "准备就绪", "收集日志")


run(main)
