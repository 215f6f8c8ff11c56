"""The Wine prefixes of the tests, `scripts/run`, `scripts/test` and `scripts/bench`: one made once
and kept, or a fresh one in a temporary folder, Wine's audio driver off in both; Wine's desktop
process started away from the caller's pipes; a prefix prepared like a user's machine; the stub
program put in a Windows program's place. Standard library only, so any Python 3 runs it.

    python3 tests/support/wine_prefix.py [--desktop] [--user-machine] PREFIX

makes PREFIX once, then starts its desktop process, then prepares it like a user's machine."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# Without these Wine offers to install .NET and Internet Explorer's engine into every prefix.
DLL_OVERRIDES = "mscoree,mshtml="
DEVNULL = subprocess.DEVNULL


def native_overrides(*programs):
    """WINEDLLOVERRIDES under which the programs named (without .exe), put into the system folder,
    run instead of Wine's own."""
    return ";".join([DLL_OVERRIDES] + [f"{name}.exe=n" for name in programs])


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


class Prefix:
    """A Wine prefix at `path`, made on first use and kept: booted, the user's desktop, which a new
    prefix links to the Linux home folder, made a real folder, and no audio driver. `env` runs programs in it:
    no display (a Wine session keeps the one it begins with), Wine's debug output off, and the
    variables given here."""

    def __init__(self, path, **env):
        self.path = os.path.realpath(path)
        self.scratch = None
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES=DLL_OVERRIDES)
        self.env.pop("DISPLAY", None)
        self.env.update(env)
        self.c = os.path.join(self.path, "drive_c")
        users = os.path.join(self.c, "users")
        if not os.path.exists(os.path.join(self.path, ".vkt-ready")):
            os.makedirs(self.path, exist_ok=True)
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=DEVNULL, stderr=DEVNULL, check=False)
            # Programs started while the prefix is still being made fail (GoogleTest's discovery
            # among them): wait for its server to end.
            subprocess.run(["wineserver", "-w"], env=self.env, check=False)
            for user in os.listdir(users):
                desktop = os.path.join(users, user, "Desktop")
                if os.path.islink(desktop):
                    os.remove(desktop)
                    os.makedirs(desktop)
            open(os.path.join(self.path, ".vkt-ready"), "w").close()
        # No audio driver: dxdiag, which every collection runs, then still writes its report, but
        # the audio layer no longer fills standard error with complaints about a machine that has
        # no sound device. Done once, also in prefixes made before this.
        audio_off = os.path.join(self.path, ".vkt-audio-off")
        if not os.path.exists(audio_off):
            self.reg_add(r"HKCU\Software\Wine\Drivers", "Audio", "")
            open(audio_off, "w").close()
        names = [n for n in os.listdir(users) if n.lower() != "public" and os.path.isdir(os.path.join(users, n))]
        if len(names) != 1:
            raise RuntimeError(f"cannot tell the Wine user of {self.path} from {names}")
        self.user = names[0]
        self.home = os.path.join(users, self.user)
        self.desktop = os.path.join(self.home, "Desktop")

    @classmethod
    def fresh(cls, label, **env):
        """A new prefix inside a new temporary folder, `scratch`, which also holds the caller's own
        files; `end` deletes it."""
        scratch = tempfile.mkdtemp(prefix=label)
        try:
            prefix = cls(os.path.join(scratch, "prefix"), **env)
        except BaseException:
            shutil.rmtree(scratch, ignore_errors=True)
            raise
        prefix.scratch = scratch
        return prefix

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()
        return False

    def end(self):
        """Ends the prefix's Wine session with all its programs; a fresh prefix goes as well."""
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=DEVNULL, stderr=DEVNULL, timeout=60, check=False)
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def wine(self, *args, **options):
        """Runs a Windows program to its end, with nothing on its standard input."""
        options.setdefault("stdin", DEVNULL)
        return subprocess.run(["wine", *args], env=self.env, **options)

    def start_desktop(self, keep_server=None):
        """Starts Wine's desktop process (explorer.exe) from a program that holds none of the
        caller's pipes: it inherits the standard handles of the program that starts it and
        outlives it, so a pipe reading a later program's output would stay open. `keep_server`:
        seconds the server stays up after its last program, so that many short runs share one."""
        if keep_server:
            subprocess.run(["wineserver", "-p", str(keep_server)], env=self.env, stdout=DEVNULL, stderr=DEVNULL,
                           check=False)
        self.wine("cmd", "/c", "exit", stdout=DEVNULL, stderr=DEVNULL, check=False)

    def windows_path(self, path):
        """The Windows path of a host file: on C: inside the prefix's drive, on Z: elsewhere."""
        path = os.path.abspath(path)
        if path == self.c:
            return "C:\\"
        if path.startswith(self.c + os.sep):
            return "C:\\" + os.path.relpath(path, self.c).replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def system_program(self, name):
        """The host path at which the collection finds the Windows program `name` (no .exe)."""
        folder = os.path.join(self.c, "windows", "system32")
        if name == "powershell":
            folder = os.path.join(folder, "WindowsPowerShell", "v1.0")
        return os.path.join(folder, name + ".exe")

    def computer_name(self):
        """The computer's name as Wine gives it to programs."""
        result = self.wine("cmd", "/c", "echo %COMPUTERNAME%", capture_output=True, check=True)
        return result.stdout.decode("utf-8", "replace").strip()

    def reg_add(self, key, name, value):
        self.wine("reg", "add", key, "/v", name, "/d", value, "/f", stdout=DEVNULL, stderr=DEVNULL, check=True)

    def reg_delete(self, key, name):
        self.wine("reg", "delete", key, "/v", name, "/f", stdout=DEVNULL, stderr=DEVNULL, check=False)


def install_stub(stub, program, *steps):
    """Puts the stub program (tests/stubs) at `program` with the script it follows there: one step
    a tuple such as ("sleep", 500), ("out", b"text"), ("hold", 1, "C:\\file"); numbers go as they
    are, text (as UTF-8) and bytes in hex."""
    def word(part):
        if isinstance(part, int):
            return str(part)
        return (part.encode() if isinstance(part, str) else part).hex()

    os.makedirs(os.path.dirname(program), exist_ok=True)
    shutil.copyfile(stub, program)
    script = "".join(verb + "".join(" " + word(part) for part in parts) + "\n" for verb, *parts in steps)
    write_text(os.path.splitext(program)[0] + ".stub", script)


# A user of Kelvorne: its install folder with the service log and the "db" and "media" caches a
# collection clears, and a small profile with a nested folder and a non-ASCII file name.
INSTALL_FOLDER = r"C:\Program Files\Kelvorne"
INSTALL_FILES = {
    "resources/service/x64/service.log": "service started\nservice connected to the device\n",
    "db/cache.db": "cache index\n",
    "media/thumb.bin": "thumbnail\n",
}
PROFILE_FILES = {
    "Logs/today.log": "today\n",
    "Logs/2026/журнал_日志.txt": "журнал 日志\n",
    "settings.json": '{"language": "en"}\n',
}


def prepare_user_machine(prefix):
    """Kelvorne 3.4.1 registered with its install folder, and the files above. The files are put
    back every time, since each collection clears the caches; the registration is made once.
    Returns the host paths of the install folder and of the profile folder."""
    install = os.path.join(prefix.c, "Program Files", "Kelvorne")
    profile = os.path.join(prefix.home, "AppData", "Roaming", "Kelvorne")
    for folder, files in ((install, INSTALL_FILES), (profile, PROFILE_FILES)):
        for name, text in files.items():
            write_text(os.path.join(folder, name), text)
    registered = os.path.join(prefix.path, ".vkt-user-machine")
    if not os.path.exists(registered):
        uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvorneSetup"
        prefix.reg_add(uninstall, "DisplayName", "Kelvorne")
        prefix.reg_add(uninstall, "DisplayVersion", "3.4.1")
        prefix.reg_add(r"HKLM\Software\Kelvorne Maker", "InstallLocation", INSTALL_FOLDER)
        open(registered, "w").close()
    return install, profile


def main():
    parser = argparse.ArgumentParser(description="Makes a Wine prefix once and keeps it.")
    parser.add_argument("prefix")
    parser.add_argument("--desktop", action="store_true", help="start Wine's desktop process, holding no pipe")
    parser.add_argument("--user-machine", action="store_true", help="prepare it like a user's machine")
    args = parser.parse_args()
    prefix = Prefix(args.prefix)
    if args.desktop:
        prefix.start_desktop()
    if args.user_machine:
        prepare_user_machine(prefix)


if __name__ == "__main__":
    sys.exit(main())
