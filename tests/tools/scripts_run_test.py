#!/usr/bin/env python3
"""Runs scripts/run as a user does, with arguments for vkt-collect after `--`: with --json its
standard output is JSON lines alone, ending with the "done" object of the archive it made; with
--quiet one line, and nothing on standard error (no lines from Wine's audio layer either). With
--gui the window program starts in the same prepared prefix (a stand-in for `wine` says where,
instead of opening a window)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402
from manifest_checks import check_done_object, json_lines  # noqa: E402
from wine_prefix import Prefix  # noqa: E402


def run_script(args, *arguments, env=None):
    env = dict(env or os.environ, VKT_BUILD_DIR=args.build)
    result = subprocess.run([os.path.join(args.root, "scripts", "run"), *arguments], env=env, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=800)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


def host_path(prefix, windows_path):
    check(windows_path.startswith("C:\\"), f"an archive on drive C: {windows_path}")
    return os.path.join(prefix.c, *windows_path[3:].split("\\"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    made = []
    prefix = None
    try:
        code, out, err = run_script(args, "--", "--json")
        check(code == 0, f"-- --json: exit code {code}: {err[-2000:]}")
        objects = json_lines(out, "-- --json")
        if check(len(objects) > 10 and objects[-1].get("event") == "done", f"-- --json: {objects[-1:]}"):
            prefix = Prefix(os.path.join(args.build, "user-prefix"))
            archive = host_path(prefix, objects[-1]["archive"])
            made.append(archive)
            check_done_object(objects[-1], archive, objects[-1]["archive"], "-- --json")

        code, out, err = run_script(args, "--", "--quiet")
        check(code == 0 and out.count("\n") == 1 and out.endswith(".zip\n"), f"-- --quiet: exit code {code}, {out!r}")
        check(err == "", f"-- --quiet: standard error {err[:2000]!r}")
        if prefix and out.endswith(".zip\n"):
            made.append(host_path(prefix, out.strip()))

        # The window program is told apart by its path; everything else goes to the real wine.
        with tempfile.TemporaryDirectory() as bin_dir:
            fake_wine = os.path.join(bin_dir, "wine")
            with open(fake_wine, "w") as script:
                script.write('#!/bin/sh\ncase "$1" in *VKTTools.exe) echo "window in $WINEPREFIX"; exit 0 ;; esac\n'
                             f'exec {shutil.which("wine")} "$@"\n')
            os.chmod(fake_wine, 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], DISPLAY=os.environ.get("DISPLAY", ":0"))
            code, out, err = run_script(args, "--gui", env=env)
        user_prefix = os.path.join(args.build, "user-prefix")
        check(code == 0 and out.strip() == f"window in {user_prefix}", f"--gui: exit code {code}, {out!r}, {err[-2000:]!r}")

        code, out, err = run_script(args, "--bogus")
        check(code == 2 and "unknown option '--bogus'" in err, f"--bogus: exit code {code}, {err!r}")
    finally:
        for archive in made:
            if os.path.isfile(archive):
                os.remove(archive)
    return outcome("scripts/run: all checks passed")


if __name__ == "__main__":
    sys.exit(main())
