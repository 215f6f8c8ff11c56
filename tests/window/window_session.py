"""One window test's own world: an Xvfb display, a wineserver for the window-test prefix, the
window program, screenshots and clicks. Everything started here is stopped by its process id."""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_prefix import Prefix, install_stub, native_overrides  # noqa: E402

SCREEN = (1366, 768)
TITLE = "VKT ZavIreze"


def _die_with_parent():
    # Processes started here end with the test even when it is killed before it can stop them.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def spawn(args, **kwargs):
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class Screenshot:
    """Pixels of the whole screen, read through ImageMagick from a PNG kept as an artefact."""

    def __init__(self, path, width, height, rgb):
        self.path, self.width, self.height, self.rgb = path, width, height, rgb

    def pixel(self, x, y):
        i = (int(y) * self.width + int(x)) * 3
        return tuple(self.rgb[i:i + 3])


class WindowSession:
    def __init__(self, build, artefacts, name, language="en_US.UTF-8"):
        self.build = os.path.abspath(build)
        self.prefix = None  # the window tests' own Wine prefix, made by the first of them
        self.artefacts = os.path.join(os.path.abspath(artefacts), name)
        self.language = language
        self.processes = []  # started here, stopped in reverse order
        self.restore = []  # files of the prefix replaced for this session
        self.app = None
        self.display = None
        self.window = None
        self.origin = None
        self.shots = 0

    # --- set-up and tear-down -----------------------------------------------------------------

    def __enter__(self):
        shutil.rmtree(self.artefacts, ignore_errors=True)
        os.makedirs(self.artefacts)
        self.prefix = Prefix(os.path.join(self.build, "window-prefix"), LC_ALL=self.language, LANG=self.language)
        self._start_display()
        self._start_wineserver()
        return self

    def __exit__(self, *exc):
        # Ends every Windows process of the session (explorer.exe, services) with the server;
        # stopping the server alone would leave them behind.
        subprocess.run(["wineserver", "-k"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60, check=False)
        for process in reversed(self.processes):
            self._stop(process)
        for path in self.restore:
            os.replace(path + ".wine", path)
        return False

    def env(self, **extra):
        env = dict(self.prefix.env)
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def never_ending_dxdiag(self):
        """Environment for start_app in which dxdiag runs until it is ended: the test stub, put
        at the path the program resolves and preferred to Wine's own there."""
        program = self.prefix.system_program("dxdiag")
        # Wine's own comes back when the session ends, for the tests after this one.
        shutil.copyfile(program, program + ".wine")
        self.restore.append(program)
        install_stub(os.path.join(self.build, "tests", "stubs", "vkt_stub.exe"), program, ("sleep", 600000))
        return {"WINEDLLOVERRIDES": native_overrides("dxdiag")}

    def _start_display(self):
        read_end, write_end = os.pipe()
        process = spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(process)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                check(chunk, "Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _server_ready(self):
        # The server's socket lies in a folder named after the prefix's device and inode, under
        # /tmp/.wine-<uid> or a private /tmp/wine-* folder, depending on how Wine was built.
        st = os.stat(self.prefix.path)
        name = "server-%x-%x" % (st.st_dev, st.st_ino)
        patterns = ["/tmp/.wine-%d/%s/socket" % (os.getuid(), name), "/tmp/wine-*/%s/socket" % name]
        return any(glob.glob(pattern) for pattern in patterns)

    def _start_wineserver(self):
        # A server left by an interrupted run ends by itself within its persistence time.
        deadline = time.time() + 60
        while True:
            process = spawn(["wineserver", "-f", "-p30"], env=self.env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            ready_by = time.time() + 30
            while process.poll() is None and not self._server_ready() and time.time() < ready_by:
                time.sleep(0.05)
            if process.poll() is None:
                self.processes.append(process)
                return
            check(time.time() < deadline, "another wineserver keeps the window-test prefix busy")
            time.sleep(2)

    @staticmethod
    def _stop(process, grace=5):
        if process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    # --- the Windows side ---------------------------------------------------------------------

    def wine(self, *args, timeout=120):
        """Runs a Windows program to its end; its error output is returned. Output goes to a file,
        not a pipe: Wine's own background processes inherit the handles and would keep a pipe
        open long after the program has ended."""
        log = os.path.join(self.artefacts, "wine-command.txt")
        with open(log, "wb") as err:
            result = subprocess.run(["wine", *args], env=self.env(), stdout=subprocess.DEVNULL, stderr=err,
                                    timeout=timeout)
        with open(log, "rb") as err:
            result.stderr = err.read().decode("utf-8", "replace")
        return result

    def probe(self, *args, timeout=120):
        """Runs the window probe (tests/window/window_probe.cpp) to its end: its exit code and its
        standard output, read from a file for the reason `wine` gives."""
        exe = os.path.join(self.build, "tests", "window", "window_probe.exe")
        path = os.path.join(self.artefacts, "probe-output.txt")
        with open(path, "wb") as out:
            result = subprocess.run(["wine", exe, *args], env=self.env(), stdout=out, stderr=subprocess.DEVNULL,
                                    timeout=timeout)
        with open(path, "rb") as out:
            return result.returncode, out.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def set_registry(self, key, name, kind, value):
        """Writes one value through a UTF-16 .reg file, so that any text arrives unchanged
        (command-line arguments pass through the host's locale)."""
        root, _, path = key.partition("\\")
        root = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}.get(root, root)
        if kind == "REG_DWORD":
            data = "dword:%08x" % int(value)
        else:
            encoded = (value + "\0").encode("utf-16-le")
            data = "hex(%d):%s" % (2 if kind == "REG_EXPAND_SZ" else 1, ",".join("%02x" % b for b in encoded))
        text = "Windows Registry Editor Version 5.00\r\n\r\n[%s\\%s]\r\n\"%s\"=%s\r\n" % (root, path, name, data)
        reg_file = os.path.join(self.artefacts, "registry.reg")
        with open(reg_file, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        result = self.wine("reg", "import", self.prefix.windows_path(reg_file))
        check(result.returncode == 0, "reg import of %s\\%s failed: %s" % (key, name, result.stderr))

    def delete_registry(self, key, name):
        self.wine("reg", "delete", key, "/v", name, "/f")

    def set_theme(self, theme):
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
        if theme is None:
            self.delete_registry(key, "AppsUseLightTheme")
        else:
            self.set_registry(key, "AppsUseLightTheme", "REG_DWORD", 0 if theme == "dark" else 1)

    def user_folder(self):
        return self.prefix.user, self.prefix.home

    def set_desktop(self, folder_name):
        """Points the user's desktop at a fresh folder of that name in the user's profile; returns
        the Windows path and the host path."""
        user, profile = self.user_folder()
        host = os.path.join(profile, folder_name)
        shutil.rmtree(host, ignore_errors=True)
        os.makedirs(host)
        windows = "C:\\users\\%s\\%s" % (user, folder_name)
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
        self.set_registry(key, "Desktop", "REG_EXPAND_SZ", windows)
        self.set_registry(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders", "Desktop",
                          "REG_SZ", windows)
        return windows, host

    def start_app(self, **env):
        exe = os.path.join(self.build, "VKTTools.exe")
        self.app_out = open(os.path.join(self.artefacts, "stdout.txt"), "wb")
        self.app_err = open(os.path.join(self.artefacts, "stderr.txt"), "wb")
        self.started_at = time.monotonic()
        self.app = spawn(["wine", exe], env=self.env(**env), stdout=self.app_out, stderr=self.app_err)
        self.processes.append(self.app)
        self.window = self.wait_for_window()
        self.origin = self.window_origin()
        return self.window

    def wait_for_window(self, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.app.poll() is None, "the window program ended with %s" % self.app.returncode)
            found = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE, check_result=False)
            if found:
                return found.split()[0]
            time.sleep(0.05)
        raise TestFailure("no window titled %s appeared" % TITLE)

    def window_origin(self):
        info = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", self.window).split())
        size = (int(info["WIDTH"]), int(info["HEIGHT"]))
        check(size == (350, 220), "inner size is %s, not 350 x 220" % (size,))
        return int(info["X"]), int(info["Y"])

    # --- looking and clicking -----------------------------------------------------------------

    def xdotool(self, *args, check_result=True):
        result = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=30)
        if check_result:
            check(result.returncode == 0, "xdotool %s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout.strip()

    def click(self, x, y):
        """Clicks at a point of the window's inner area."""
        self.xdotool("mousemove", "--sync", str(self.origin[0] + x), str(self.origin[1] + y))
        time.sleep(0.1)
        self.xdotool("click", "1")

    def double_click(self, x, y):
        self.xdotool("mousemove", "--sync", str(self.origin[0] + x), str(self.origin[1] + y))
        time.sleep(0.1)
        self.xdotool("click", "--repeat", "2", "--delay", "120", "1")

    def close_window(self, timeout=30):
        """Asks the window to close, as Windows does when its user closes it (taskkill without /F
        posts WM_CLOSE to the program's windows), and returns the program's exit code."""
        result = self.wine("taskkill", "/IM", "VKTTools.exe")
        check(result.returncode == 0, "taskkill failed: %s" % result.stderr)
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure("the window program did not end after being asked to close")

    def move_mouse_away(self):
        self.xdotool("mousemove", "--sync", "1", "1")

    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.artefacts, "%02d-%s.png" % (self.shots, label))
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True, timeout=60)
        rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                             timeout=60).stdout
        check(len(rgb) == SCREEN[0] * SCREEN[1] * 3, "unexpected screenshot size")
        return Screenshot(path, SCREEN[0], SCREEN[1], rgb)

    def inner(self, shot, x, y):
        return shot.pixel(self.origin[0] + x, self.origin[1] + y)


def run(main):
    """Runs a scenario: exit code 0 when it passes, 1 with the reason when it fails."""
    try:
        main()
    except TestFailure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
    print("passed")
