"""The window as a screen reader reads it, from another process through Active Accessibility, in
English, Chinese and Russian: the client area's children with their roles, names, values and
states; the dialog's message and buttons in their place; default actions that answer the dialog
and start a collection; and every status text of a whole run in the window's language, apart
from paths and product names. At the end of a run the status line names the archive, a link
child opens its folder, and Ctrl+C puts the archive's path on the clipboard. Screenshots of the
end state are kept."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_session import WindowSession, check, run

build, artefacts = sys.argv[1], sys.argv[2]

# Active Accessibility's roles and state bits.
CLIENT, STATIC_TEXT, PUSH_BUTTON, PROGRESS_BAR, LINK = 0x0A, 0x29, 0x2B, 0x30, 0x1E
UNAVAILABLE, FOCUSED, INVISIBLE, FOCUSABLE = 0x1, 0x4, 0x8000, 0x100000
PACKAGE = "VKT_sample.zip"

LANGUAGES = {
    "en": {"locale": "en_US.UTF-8", "title": "VKT ZavIreze", "ready": "Ready to collect logs",
           "button": "Collect Logs", "progress": "Progress", "confirm": "Confirm Collection", "yes": "Yes",
           "no": "No", "saved": "Logs saved to: ", "masked": "Personal data masked: ", "link": "Show in folder"},
    "zh": {"locale": "zh_CN.UTF-8", "title": "VKT 日志工具", "ready": "准备就绪", "button": "收集日志",
           "progress": "进度", "confirm": "确认收集", "yes": "是", "no": "否"},
    "ru": {"locale": "ru_RU.UTF-8", "title": "VKT ZavIreze", "ready": "Готов к сбору", "button": "Сбор логов",
           "progress": "Ход сбора", "confirm": "Подтвердить сбор", "yes": "Да", "no": "Нет",
           "saved": "Логи сохранены в: ", "masked": "Скрыто персональных данных (значений): ",
           "link": "Показать в папке"},
}


def has_han(text):
    return any(0x4E00 <= ord(c) <= 0x9FFF for c in text)


def has_cyrillic(text):
    return any(0x0400 <= ord(c) <= 0x04FF for c in text)


def dump(session):
    code, out = session.probe("dump")
    check(code == 0, "the probe could not read the window: %r" % out)
    return json.loads(out)


def wait_for(session, what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        tree = dump(session)
        if condition(tree):
            return tree
        check(time.monotonic() < deadline, "%s: the tree stayed %s" % (what, json.dumps(tree, ensure_ascii=False)))
        time.sleep(0.3)


def press(session, child):
    code, out = session.probe("press", str(child))
    check(code == 0, "the default action of child %d failed: %s" % (child, out))


def check_panel(tree, texts, collecting):
    check(tree["self"]["role"] == CLIENT and tree["self"]["name"] == texts["title"], "client area: %s" % tree["self"])
    children = tree["children"]
    check([c["role"] for c in children[:4]] == [STATIC_TEXT, PROGRESS_BAR, STATIC_TEXT, PUSH_BUTTON],
          "panel roles: %s" % children)
    heading, bar, status, button = children[:4]
    check(heading["name"] == texts["title"], "heading: %s" % heading)
    check(bar["name"] == texts["progress"] and bar["value"].endswith("%"), "progress bar: %s" % bar)
    check(button["name"] == texts["button"] and button["action"] == "Press", "button: %s" % button)
    hidden = bool(button["state"] & UNAVAILABLE) and bool(button["state"] & INVISIBLE)
    check(hidden == collecting and bool(button["state"] & FOCUSABLE) != collecting, "button state: %s" % button)
    check(all(c["location"] for c in children if not c["state"] & INVISIBLE), "every shown part has a place")
    return status


def check_dialog(session, texts):
    tree = wait_for(session, "the dialog", lambda t: t["self"]["name"] == texts["confirm"])
    children = tree["children"]
    check([c["role"] for c in children] == [STATIC_TEXT, PUSH_BUTTON, PUSH_BUTTON], "dialog roles: %s" % children)
    check(PACKAGE in children[0]["name"], "the dialog's message names the package: %s" % children[0])
    check([c["name"] for c in children[1:]] == [texts["yes"], texts["no"]], "dialog buttons: %s" % children)
    check(tree["focus"] == 2 and children[1]["state"] & FOCUSED, "the focus is on yes: %s" % tree)


def whole_run(session, language, texts, desktop):
    """Starts a collection with the button's default action and reads every status text."""
    press(session, 4)
    # Stops at the first name with the archive's name in it (ASCII: arguments pass the host's locale).
    code, out = session.probe("watch", "3", "400", "VKT_", timeout=460)
    statuses = [json.loads(line) for line in out.splitlines() if line]
    check(code == 0, "the run did not end at %r: %s" % (texts["saved"], statuses))
    archives = [n for n in os.listdir(desktop) if n.startswith("VKT_") and n.endswith(".zip")]
    check(len(archives) == 1, "archives on the desktop: %s" % archives)
    # The result's line; the masking's line may follow it.
    path = [s for s in statuses if s.startswith(texts["saved"])][0][len(texts["saved"]):].split("\n")[0]
    check(path.endswith(archives[0]), "the status names %r" % path)
    for status in statuses:
        words = status.replace(path, "").replace("Kelvorne", "").replace("ORVYN", "")
        check(not has_han(words), "%s status with Chinese: %r" % (language, status))
        check(has_cyrillic(words) == (language == "ru"), "%s status in another language: %r" % (language, status))
    # Polling reads most of a run's statuses, not every one on a loaded machine; the collector's
    # tests check the wording of every step in each language.
    check(len(statuses) >= 3, "only %d status texts were read: %s" % (len(statuses), statuses))
    return path


def end_state(session, texts, path):
    tree = wait_for(session, "the end state", lambda t: len(t["children"]) == 5)
    status = check_panel(tree, texts, collecting=False)
    check(status["name"].startswith(texts["saved"] + path + "\n" + texts["masked"]) and status["value"] == path and
          status["description"], "status line at the end: %s" % status)
    link = tree["children"][4]
    check(link["role"] == LINK and link["name"] == texts["link"] and link["value"] == path and
          link["action"] == "Jump", "link: %s" % link)
    # The run opened Explorer at the archive, which took the keyboard focus: it goes away, and a
    # click on a blank spot of the window brings the focus back, as a user would.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        found = session.xdotool("search", "--onlyvisible", "--classname", "explorer.exe", check_result=False)
        if found:
            for explorer in found.split():
                session.xdotool("windowunmap", "--sync", explorer)
            break
        time.sleep(0.5)
    session.click(20, 20)
    time.sleep(0.5)
    session.xdotool("key", "ctrl+c")
    time.sleep(1.0)
    code, out = session.probe("clipboard")
    check(code == 0 and json.loads(out) == path, "Ctrl+C put %r on the clipboard, not %r" % (out, path))
    session.screenshot("end-state")


def main():
    for language, texts in LANGUAGES.items():
        with WindowSession(build, artefacts, "accessibility-" + language, texts["locale"]) as session:
            session.set_theme("light")
            _, desktop = session.set_desktop("Desktop")
            with open(os.path.join(desktop, PACKAGE), "wb") as f:
                f.write(b"earlier package")
            session.start_app()
            session.move_mouse_away()
            status = check_panel(wait_for(session, "the panel", lambda t: len(t["children"]) >= 4), texts, False)
            check(status["name"] == texts["ready"], "%s ready status: %s" % (language, status))

            press(session, 4)  # an earlier package: the dialog asks first
            check_dialog(session, texts)
            press(session, 3)  # no
            wait_for(session, "the panel after no", lambda t: t["self"]["name"] == texts["title"])
            check(os.listdir(desktop) == [PACKAGE], "no started a collection: %s" % os.listdir(desktop))
            os.remove(os.path.join(desktop, PACKAGE))

            if "saved" in texts:
                path = whole_run(session, language, texts, desktop)
                end_state(session, texts, path)
            session.close_window()


run(main)
