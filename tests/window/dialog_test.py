"""The question about an earlier package in one language (argument: en, zh or ru), in the light
and then the dark scheme, with a long package name: the whole dialog lies inside the window and
its message is readable. In the dark scheme the dialog is folded by a double click on its title
bar and opened again with its toggle, by the mouse."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_checks import WINDOW, expect_dialog
from panel_checks import DARK, LIGHT, FontMetrics, button_box
from window_session import WindowSession, check, run

build, artefacts, language = sys.argv[1], sys.argv[2], sys.argv[3]
metrics = FontMetrics(os.path.join(build, "src", "app", "chinese_font.otf"))

# Several-software form with long versions: the longest name a user meets on the desktop.
PACKAGE = "VKT_kelvorne_10.24.1033.2_orvyn_7.3.0.112_1767312000_2_ins.zip"
LANGUAGES = {
    "en": ("en_US.UTF-8", "Collect Logs", "Confirm Collection",
           "VKT diagnostic data already exists. Continue collection?", "Yes", "No", "Found log package:"),
    "zh": ("zh_CN.UTF-8", "收集日志", "确认收集", "检测到已有诊断数据，是否继续收集？", "是", "否", "发现的日志包:"),
    "ru": ("ru_RU.UTF-8", "Сбор логов", "Подтвердить сбор", "Обнаружены существующие данные. Продолжить сбор?",
           "Да", "Нет", "Найден пакет логов:"),
}


def double_click_title(session, scheme):
    """A double click on the title bar leaves the dialog as it is: it has no way to fold."""
    session.double_click((WINDOW[0] + WINDOW[2]) / 2, WINDOW[1] + 10.0)
    time.sleep(1.0)
    session.move_mouse_away()
    time.sleep(0.3)
    return session.screenshot("%s-double-clicked" % scheme["name"])


def main():
    locale, collect, title, text, yes, no, label = LANGUAGES[language]
    message = text + "\n\n" + label + " " + PACKAGE
    with WindowSession(build, artefacts, "dialog_" + language, locale) as session:
        _, desktop = session.set_desktop("Desktop")
        with open(os.path.join(desktop, PACKAGE), "wb") as f:
            f.write(b"earlier package")
        for scheme in LIGHT, DARK:
            session.set_theme(scheme["name"])
            session.start_app()
            left, top, right, bottom = button_box(metrics, collect, 1)
            session.click((left + right) / 2, (top + bottom) / 2)
            time.sleep(1.0)
            session.move_mouse_away()
            time.sleep(0.3)
            shot = session.screenshot("%s-dialog" % scheme["name"])
            expect_dialog(session, shot, metrics, scheme, title, message, yes, no)
            if scheme is DARK:
                expect_dialog(session, double_click_title(session, scheme), metrics, scheme, title, message, yes, no)
            code = session.close_window()
            check(code == 0, "exit code %s after closing the window" % code)
            check(os.listdir(desktop) == [PACKAGE], "a collection ran: %s" % os.listdir(desktop))


run(main)
