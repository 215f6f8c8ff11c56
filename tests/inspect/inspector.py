"""How the archive checks run vkt-inspect: the native program, or the Windows one under Wine, which
is given its paths as Wine sees them."""
import json
import os
import subprocess


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Inspector:
    def __init__(self, args):
        self.windows = args.windows
        self.command = [args.emulator, args.inspect] if args.windows else [args.inspect]

    def path(self, path):
        return windows_path(path) if self.windows else path

    def run(self, *arguments):
        result = subprocess.run(self.command + list(arguments), capture_output=True, timeout=600)
        return (result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
                result.stderr.decode("utf-8", "replace"))

    def json(self, *arguments):
        code, out, err = self.run(*arguments, "--json")
        objects = [json.loads(line) for line in out.splitlines()]
        return code, objects, err
