#!/usr/bin/env python3
"""Runs the real vkt-collect.exe under Wine in a fresh prefix: every option and usage error,
whole runs in each output mode (the JSON lines read by Python's json), --output into a folder
and into a missing one, a failing run, and one run in a Wine console."""
import argparse
import json
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402
from manifest_checks import check_done_object, check_plain_summary, json_lines  # noqa: E402
from wine_prefix import Prefix  # noqa: E402


def run(prefix, exe, arguments):
    result = prefix.wine(exe, *arguments, capture_output=True, timeout=400)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


def archives(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("VKT_") and n.endswith(".zip"))


def usage_cases(prefix, exe, version):
    not_a_folder = os.path.join(prefix.c, "plain.txt")
    with open(not_a_folder, "w") as f:
        f.write("a file")
    missing = prefix.windows_path(os.path.join(prefix.c, "absent"))
    hint = "Try 'vkt-collect --help' for more information.\n"
    # arguments, exit code, standard output (exact, or None: the help text), standard error (exact)
    cases = [
        (["--version"], 0, f"vkt-collect {version}\n", ""),
        (["--help"], 0, None, ""),
        (["-h"], 0, None, ""),
        (["/?"], 0, None, ""),
        (["--bogus"], 2, "", "vkt-collect: unknown option '--bogus'\n" + hint),
        (["-x", "--help"], 2, "", "vkt-collect: unknown option '-x'\n" + hint),
        (["now"], 2, "", "vkt-collect: unexpected argument 'now'\n" + hint),
        (["--output"], 2, "", "vkt-collect: option '--output' needs a folder\n" + hint),
        (["--output", "a", "--output=b"], 2, "", "vkt-collect: option '--output' given more than once\n" + hint),
        (["--json", "--quiet"], 2, "", "vkt-collect: options '--json' and '--quiet' cannot be used together\n" + hint),
        (["--json", "--output", missing], 2, "", f"vkt-collect: --output: folder not found: {missing}\n" + hint),
        (["--output", prefix.windows_path(not_a_folder)], 2, "",
         f"vkt-collect: --output: not a folder: {prefix.windows_path(not_a_folder)}\n" + hint),
    ]
    help_text = None
    for arguments, code, out, err in cases:
        got_code, got_out, got_err = run(prefix, exe, arguments)
        name = " ".join(arguments)
        check(got_code == code, f"{name}: exit code {got_code}, expected {code}")
        if out is None:
            help_text = help_text or got_out
            check(got_out == help_text and got_out.startswith("Usage: vkt-collect [options]\n"), f"{name}: {got_out!r}")
            for option in ("--output DIR", "--json", "--quiet", "--version", "--help", "Exit codes:"):
                check(option in got_out, f"{name}: help lacks {option}")
        else:
            check(got_out == out, f"{name}: standard output {got_out!r}")
        check(got_err == err, f"{name}: standard error {got_err!r}")
    check(archives(prefix.desktop) == [] and not os.path.exists(os.path.join(prefix.c, "absent")),
          "usage errors collect nothing")


def json_run(prefix, exe):
    # Backslashes, an apostrophe, Chinese and Cyrillic in the path the last object names.
    folder = os.path.join(prefix.c, "输出 Выход 'q'")
    os.makedirs(folder)
    code, out, err = run(prefix, exe, ["--json", "--output", prefix.windows_path(folder)])
    check(code == 0, f"--json: exit code {code}: {err}")
    objects = json_lines(out, "--json")
    if not check(len(objects) > 10, f"--json: {len(objects)} objects"):
        return
    progress, last = objects[:-1], objects[-1]
    # The run's own words whatever the user's language, and the key beside them for scripts.
    check(all(set(o) == {"event", "fraction", "text", "key"} and o["event"] == "progress" for o in progress),
          f"--json: progress objects {progress}")
    check(progress[0] == {"event": "progress", "fraction": 0, "text": "开始收集日志...", "key": "starting_collection"},
          f"--json: {progress[0]}")
    check({"event": "progress", "fraction": 0.1, "text": "开始收集系统信息...", "key": "starting_system_info"}
          in progress, "--json: 0.1 reads as 0.1")
    names = archives(folder)
    check(len(names) == 1, f"--json: archive in the --output folder: {names}")
    check(archives(prefix.desktop) == [], "--json: nothing on the desktop")
    if names:
        path = prefix.windows_path(os.path.join(folder, names[0]))
        check_done_object(last, os.path.join(folder, names[0]), path, "--json")
        check(progress[-2] == {"event": "progress", "fraction": 1, "text": f"Logs saved to: {path}", "key": "logs_saved"},
              f"--json: result event {progress[-2]}")
        check(progress[-1] == {"event": "progress", "fraction": 1, "key": "personal_data_masked",
                               "text": f"Personal data masked: {last.get('masked_values')} values"},
              f"--json: final event {progress[-1]}")
        check_masking_map(prefix, last.get("masking_map", ""), os.path.join(folder, names[0]), "--json")
    check("INFO:" not in out, "--json: no log lines on standard output")
    check("INFO: 开始收集日志...\n" in err and "INFO: Log archive created: " in err,
          "--json: the log lines arrive on standard error")


def check_masking_map(prefix, windows_map, archive, label):
    """The map a run names: in the user's local application data, not in the package, holding
    the originals of the pseudonyms (among them the computer's name, in every report)."""
    local = prefix.windows_path(os.path.join(prefix.home, "AppData", "Local", "VKTTools", "masking"))
    if not check(windows_map.lower().startswith(local.lower() + "\\"), f"{label}: map {windows_map!r} not below {local}"):
        return
    host_map = os.path.join(prefix.home, "AppData", "Local", "VKTTools", "masking", windows_map.split("\\")[-1])
    with open(host_map, encoding="utf-8") as f:
        mapped = json.load(f)
    originals = {value["original"].lower() for value in mapped["values"]}
    check(originals, f"{label}: the map is empty")
    # A name shorter than 3 characters (a test machine's "vm") is too short to mask anywhere.
    computer = prefix.computer_name().lower()
    check(len(computer) < 3 or computer in originals, f"{label}: the map lacks the computer's name {computer}")
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
    check(not any(n.endswith(".map.json") for n in names), f"{label}: a map in the package")
    check(not any(computer in n.lower() for n in names), f"{label}: the computer's name in an entry's name")


def privacy_cases(prefix, exe):
    """A level that is no level, a word that is none, and less masking than the machine's policy
    asks for: usage errors, nothing collected."""
    hint = "Try 'vkt-collect --help' for more information.\n"
    cases = [(["--privacy", "some"], "option '--privacy' needs 'standard' or 'off'"),
             (["--privacy=off", "--privacy", "off"], "option '--privacy' given more than once"),
             (["--mask-word"], "option '--mask-word' needs a word")]
    for arguments, message in cases:
        code, out, err = run(prefix, exe, arguments)
        check(code == 2 and out == "" and err == f"vkt-collect: {message}\n" + hint, f"{arguments}: {code} {err!r}")
    policy = "HKLM\\SOFTWARE\\Policies\\VKTTools"
    prefix.wine("reg", "add", policy, "/v", "PrivacyMasking", "/t", "REG_DWORD", "/d", "1", "/f",
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    try:
        code, out, err = run(prefix, exe, ["--privacy", "off"])
        check(code == 2 and out == "" and err.startswith("vkt-collect: ") and "polic" in err and err.endswith(hint),
              f"--privacy off under the policy: {code} {err!r}")
    finally:
        prefix.reg_delete(policy, "PrivacyMasking")
    check(archives(prefix.desktop) == [], "privacy usage errors collect nothing")


def lines_and_quiet_runs(prefix, exe, password):
    folder = os.path.join(prefix.c, "lines")
    os.makedirs(folder)
    code, out, err = run(prefix, exe, ["--output", prefix.windows_path(folder)])
    names = archives(folder)
    check(code == 0 and len(names) == 1, f"lines: exit code {code}, archives {names}")
    lines = out.split("\n")
    # The worker writes the log lines and the main thread the event lines, so the two interleave
    # as they come; each kind keeps its own order.
    events = [line for line in lines if line.startswith("[")]
    # The log keeps the run's words; the events read in the user's language (English here).
    check(lines[0] == "INFO: 开始收集日志..." and
          events[:2] == ["[0.00] Starting log collection...", "[0.10] Starting system information collection..."],
          f"lines: first log line {lines[:1]}, first events {events[:2]}")
    if names:
        path = prefix.windows_path(os.path.join(folder, names[0]))
        check(lines[-1] == "", "lines: output ends with a line feed")
        check_plain_summary(lines[:-1], path, os.path.join(folder, names[0]), password, "lines")
        check(events[-2:-1] == [f"[1.00] Logs saved to: {path}"] and events[-1].startswith("[1.00] Personal data masked: "),
              f"lines: last events {events[-2:]}")

    folder = os.path.join(prefix.c, "quiet")
    os.makedirs(folder)
    code, out, err = run(prefix, exe, ["--quiet", f"--output={prefix.windows_path(folder)}"])
    names = archives(folder)
    check(code == 0 and len(names) == 1, f"--quiet: exit code {code}, archives {names}")
    if names:
        check(out == prefix.windows_path(os.path.join(folder, names[0])) + "\n", f"--quiet: {out!r}")
    check("INFO:" not in err and "INFO:" not in out, "--quiet: no log lines")


def failing_runs(prefix, exe):
    # A temporary folder below a file (Wine's processes take TEMP and TMP from the registry):
    # the staging folder cannot be made, so the run fails.
    blocker = os.path.join(prefix.c, "blocker.txt")
    with open(blocker, "w") as f:
        f.write("in the way")
    for name in ("TEMP", "TMP"):
        prefix.reg_add("HKCU\\Environment", name, "C:\\blocker.txt\\tmp")
    folder = os.path.join(prefix.c, "failing")
    os.makedirs(folder)
    try:
        for mode in ("--json", "--quiet", None):
            code, out, err = run(prefix, exe, [a for a in (mode, "--output", prefix.windows_path(folder)) if a])
            check(code == 1, f"failing {mode}: exit code {code}")
            last = out.split("\n")[-2]
            if mode == "--json":
                obj = json.loads(last)
                check(set(obj) == {"event", "message"} and obj["event"] == "error" and "(os error" in obj["message"],
                      f"failing --json: {last}")
            else:
                check("(os error" in last and not last.startswith("["), f"failing {mode}: last line {last!r}")
            if mode == "--quiet":
                check(out.count("\n") == 1, f"failing --quiet: {out!r}")
        check(archives(folder) == [], "failing: no archive")
    finally:
        for name in ("TEMP", "TMP"):
            prefix.reg_delete("HKCU\\Environment", name)


def console_run(prefix, exe):
    # `script` gives Wine a terminal, so the program's standard handles are a real Wine
    # console, whose code page (437) shows UTF-8 bytes written with WriteFile as mojibake.
    folder = os.path.join(prefix.c, "консоль 控制台")
    os.makedirs(folder)
    command = f"wine '{exe}' --output '{prefix.windows_path(folder)}'"
    result = subprocess.run(["script", "-qec", command, "/dev/null"], env=prefix.env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=400)
    text = result.stdout.decode("utf-8", "replace")
    for sequence in ("\x1b[?25l", "\x1b[?25h", "\r"):  # the console host's cursor handling
        text = text.replace(sequence, "")
    lines = text.split("\n")
    names = archives(folder)
    check(result.returncode == 0 and len(names) == 1, f"console: exit code {result.returncode}, archives {names}")
    check("[0.00] Starting log collection..." in lines, f"console: event line: {lines[:4]}")
    # Colour on a console: the escape sequences are sent only once virtual-terminal processing is on.
    check("\x1b[94mINFO:\x1b[0m 开始收集日志..." in lines, f"console: coloured log line: {lines[:4]}")
    if names:
        path = prefix.windows_path(os.path.join(folder, names[0]))
        check("Archive: " + path in lines, f"console: the archive's path with Cyrillic and Chinese: {lines[-7:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.build, "vkt-collect.exe")
    prefix = Prefix.fresh("vkt_cli_", LC_ALL="C.UTF-8")
    try:
        prefix.start_desktop()
        usage_cases(prefix, exe, args.version)
        privacy_cases(prefix, exe)
        json_run(prefix, exe)
        lines_and_quiet_runs(prefix, exe, args.password)
        console_run(prefix, exe)
        failing_runs(prefix, exe)
    finally:
        prefix.end()
    return outcome("vkt-collect command line: all checks passed")


if __name__ == "__main__":
    sys.exit(main())
