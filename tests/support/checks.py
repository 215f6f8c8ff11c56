"""Checks for the script-run tests: a failed check is printed and counted, and the script goes
on, so one run shows every fault."""
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def outcome(passed_text):
    """The script's exit status: 1 after any failed check, else 0 with `passed_text` printed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print(passed_text)
    return 0
