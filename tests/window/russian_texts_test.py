"""Russian texts in the light scheme; closing the window ends the program with exit code 0."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_checks import LIGHT, check_first_panel
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]


def main():
    with WindowSession(build, artefacts, "russian_texts", "ru_RU.UTF-8") as session:
        check_first_panel(session, build, "light", LIGHT, "VKT ZavIreze", "Готов к сбору", "Сбор логов")
        code = session.close_window()
        check(code == 0, "exit code %s after closing the window" % code)


run(main)
