"""Shared code for the window tests: the real game in a real window under its own Xvfb.

Every test starts its own X server on a free display, runs the game there with the
repository (or a doctored copy of its data) as working directory, looks at the screen
through screenshots and plays it with XTEST key presses, the way a person at the
keyboard would.  Nothing here knows the game's internals: only what the window shows.

Under Xvfb the game is drawn in software and may run below 60 fps, so every wait is
"until the screen shows X, or a generous time-out", never a fixed number of frames.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOW_NAME = "KV-412 - Bottlebat"
SCREEN_W, SCREEN_H = 1280, 960

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"
COMPARE = "/usr/bin/compare"

# The HUD's three yellow labels along the top of the play screen.
HUD_LABELS = {
    "mode": (84, 12, 120, 16),
    "pitches": (536, 12, 150, 16),
    "score": (1052, 12, 150, 16),
}
HUD_PITCH_COUNT = (596, 28, 66, 32)
HUD_SCORE = (996, 28, 264, 32)


class HarnessError(Exception):
    """Something the test needs is missing or broke: always a failure, never a skip."""


# --------------------------------------------------------------------------- tools

def require_tools():
    missing = []
    for tool in ("Xvfb", "xdotool", "gcc"):
        if shutil.which(tool) is None:
            missing.append(tool)
    for path in (IMPORT, CONVERT, COMPARE):
        if not os.access(path, os.X_OK):
            missing.append(path)
    if not os.path.exists("/usr/include/X11/Xlib.h"):
        missing.append("/usr/include/X11/Xlib.h (libx11-dev)")
    if missing:
        raise HarnessError("missing tools: " + ", ".join(missing))
    # /usr/local/bin/convert on some machines is not ImageMagick; make sure ours is.
    out = subprocess.run([CONVERT, "-version"], capture_output=True, text=True).stdout
    if "ImageMagick" not in out:
        raise HarnessError(CONVERT + " is not ImageMagick")


_xhelper_path = None


def xhelper():
    """Path of the compiled Xlib helper (built once per test process in a temp dir)."""
    global _xhelper_path
    if _xhelper_path and os.path.exists(_xhelper_path):
        return _xhelper_path
    out_dir = tempfile.mkdtemp(prefix="bottlebat-xhelper-")
    exe = os.path.join(out_dir, "xhelper")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xhelper.c")
    r = subprocess.run(["gcc", "-O2", "-o", exe, src, "-lX11"], capture_output=True, text=True)
    if r.returncode != 0:
        raise HarnessError("cannot build the Xlib helper:\n" + r.stderr)
    _xhelper_path = exe
    return exe


# --------------------------------------------------------------------------- images

class Image:
    """An RGB picture (8 bits a channel) read from a binary PPM."""

    def __init__(self, width, height, data, x0=0, y0=0):
        self.w, self.h, self.data = width, height, data
        self.x0, self.y0 = x0, y0  # where this picture sits on the screen

    @classmethod
    def from_ppm(cls, raw, x0=0, y0=0):
        # P6 header: magic, width, height, maxval, each separated by whitespace.
        fields = []
        pos = 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        pos += 1
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("unexpected picture format %r maxval %r" % (fields[0], fields[3]))
        w, h = int(fields[1]), int(fields[2])
        data = raw[pos:pos + w * h * 3]
        if len(data) != w * h * 3:
            raise HarnessError("short picture: %d bytes for %dx%d" % (len(data), w, h))
        return cls(w, h, data, x0, y0)

    def crop(self, x, y, w, h):
        """Part of the picture; x, y are screen coordinates."""
        x -= self.x0
        y -= self.y0
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.w - x), min(h, self.h - y)
        rows = [self.data[((y + j) * self.w + x) * 3:((y + j) * self.w + x + w) * 3] for j in range(h)]
        return Image(w, h, b"".join(rows), x + self.x0, y + self.y0)

    def pixel(self, x, y):
        i = ((y - self.y0) * self.w + (x - self.x0)) * 3
        return tuple(self.data[i:i + 3])

    def mean(self):
        n = self.w * self.h
        if n == 0:
            return (0.0, 0.0, 0.0)
        return tuple(sum(self.data[c::3]) / n for c in range(3))

    def brightness(self):
        return sum(self.mean()) / 3.0

    def samples(self, step=4):
        d, w = self.data, self.w
        for y in range(0, self.h, step):
            base = y * w * 3
            for x in range(0, w, step):
                i = base + x * 3
                yield d[i], d[i + 1], d[i + 2]

    def colour_count(self, step=4, quant=16):
        """How many distinct (coarsely quantised) colours a sampling finds."""
        return len({(r // quant, g // quant, b // quant) for r, g, b in self.samples(step)})

    def count(self, predicate, step=1):
        return sum(1 for p in self.samples(step) if predicate(*p))

    def diff_fraction(self, other, threshold=40, step=4):
        """Share of sampled pixels whose colour differs by more than threshold in any channel."""
        if (self.w, self.h) != (other.w, other.h):
            return 1.0
        a, b, w = self.data, other.data, self.w
        total = changed = 0
        for y in range(0, self.h, step):
            base = y * w * 3
            for x in range(0, w, step):
                i = base + x * 3
                total += 1
                if (abs(a[i] - b[i]) > threshold or abs(a[i + 1] - b[i + 1]) > threshold
                        or abs(a[i + 2] - b[i + 2]) > threshold):
                    changed += 1
        return changed / total if total else 0.0

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.w, self.h) + self.data

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        r = subprocess.run([CONVERT, "ppm:-", "png:" + path], input=self.to_ppm(), capture_output=True)
        if r.returncode != 0:
            raise HarnessError("cannot save %s: %s" % (path, r.stderr.decode(errors="replace")))
        return path


def is_yellow(r, g, b):
    return r > 180 and g > 170 and b < 110


def is_white(r, g, b):
    return r > 215 and g > 215 and b > 215


def is_score_green(r, g, b):
    return r < 190 and g > 190 and b < 90


def hud_visible(img):
    """The play screen's yellow HUD labels are all there."""
    for x, y, w, h in HUD_LABELS.values():
        if img.crop(x, y, w, h).count(is_yellow) < 15:
            return False
    return True


def big_heading(img):
    """White pixels where the instructions and game-over screens put their big heading."""
    return img.crop(440, 30, 400, 60).count(is_white)


def is_instructions(img):
    # Big white heading, the yellow motto line in the middle, no HUD.
    return (not hud_visible(img) and big_heading(img) > 400
            and img.crop(500, 466, 280, 20).count(is_yellow) > 40)


def is_game_over(img):
    # Big white heading and the green total-score line, no HUD.
    return (not hud_visible(img) and big_heading(img) > 400
            and img.crop(220, 196, 840, 40).count(is_score_green) > 60)


def is_title(img):
    return not hud_visible(img) and big_heading(img) <= 400


# --------------------------------------------------------------------------- results

class Checks:
    """Named pass/fail results, printed as they come, with the closing tally line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.failures = []

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS  %s%s" % (name, (": " + detail) if detail else ""), flush=True)
        else:
            self.failed += 1
            self.failures.append(name)
            print("FAIL  %s%s" % (name, (": " + detail) if detail else ""), flush=True)
        return ok

    def error(self, name, exc):
        self.failed += 1
        self.failures.append(name)
        print("FAIL  %s: %s" % (name, exc), flush=True)
        if not isinstance(exc, HarnessError):
            traceback.print_exc()

    def finish(self):
        if self.failures:
            print("failed: " + "; ".join(self.failures))
        print("%d passed, %d failed" % (self.passed, self.failed), flush=True)
        return 0 if self.failed == 0 and self.passed > 0 else 1


def parse_args(test_name, extra=None):
    ap = argparse.ArgumentParser(description="window test " + test_name)
    ap.add_argument("--game", required=True, help="path of the built game")
    if extra:
        extra(ap)
    args = ap.parse_args()
    args.game = os.path.abspath(args.game)
    # Artifacts live beside the binary, in the build tree, never among tracked files.
    args.artifacts = os.path.join(os.path.dirname(args.game), "e2e-artifacts", test_name)
    os.makedirs(args.artifacts, exist_ok=True)
    return args


def run_main(test_name, body, extra_args=None):
    """Common entry: check tools, run body(args, checks), print the tally, exit."""
    checks = Checks()
    try:
        args = parse_args(test_name, extra_args)
        if not os.access(args.game, os.X_OK):
            raise HarnessError("game binary not found or not executable: " + args.game)
        require_tools()
        body(args, checks)
    except Exception as exc:  # any crash of the test itself is a failure, with its reason
        checks.error("test aborted", exc)
    sys.exit(checks.finish())


# --------------------------------------------------------------------------- X server

class Xvfb:
    """Our own X server on the first free display from :90 up."""

    def __init__(self, log_dir, first=90):
        self.log_dir = log_dir
        self.first = first
        self.proc = None
        self.display = None
        self._log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        os.makedirs(self.log_dir, exist_ok=True)
        self._log = open(os.path.join(self.log_dir, "xvfb.log"), "ab")
        for n in range(self.first, self.first + 100):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                                     "-nolisten", "tcp"], stdout=self._log, stderr=self._log,
                                    start_new_session=True)
            if self._wait_ready(n, proc) and self._owns_lock(n, proc):
                self.proc, self.display = proc, ":%d" % n
                return
            _end(proc)  # lost a race for that display, or it failed: try the next
        raise HarnessError("no free X display found between :%d and :%d" % (self.first, self.first + 99))

    @staticmethod
    def _wait_ready(n, proc, timeout=15.0):
        path = "/tmp/.X11-unix/X%d" % n
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return False
            if os.path.exists(path):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(path)
                    return True
                except OSError:
                    pass
                finally:
                    s.close()
            time.sleep(0.05)
        return False

    @staticmethod
    def _owns_lock(n, proc):
        # Another test starting at the same moment may have won this display: the
        # socket would answer, but the server (and its windows) would not be ours.
        time.sleep(0.1)
        try:
            with open("/tmp/.X%d-lock" % n) as f:
                return int(f.read().strip()) == proc.pid and proc.poll() is None
        except (OSError, ValueError):
            return False

    def stop(self):
        if self.proc is not None:
            _end(self.proc)
            self.proc = None
        if self._log:
            self._log.close()
            self._log = None


def _end(proc, grace=3.0):
    """Stop a process we started (its own session/group), politely and then firmly."""
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(grace)


# --------------------------------------------------------------------------- the game

class Game:
    """One run of the game on a given X display."""

    def __init__(self, xvfb, game_path, log_path, cwd=REPO_ROOT):
        self.xvfb = xvfb
        self.game_path = game_path
        self.log_path = log_path
        self.cwd = cwd
        self.proc = None
        self.window = None
        self.env = dict(os.environ)
        self.env["DISPLAY"] = xvfb.display
        self.env.pop("SDL_AUDIODRIVER", None)
        self._log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.game_path], cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        self.started = time.monotonic()

    @staticmethod
    def _owns_lock(n, proc):
        # Another test starting at the same moment may have won this display: the
        # socket would answer, but the server (and its windows) would not be ours.
        time.sleep(0.1)
        try:
            with open("/tmp/.X%d-lock" % n) as f:
                return int(f.read().strip()) == proc.pid and proc.poll() is None
        except (OSError, ValueError):
            return False

    def stop(self):
        if self.proc is not None:
            _end(self.proc)
        if self._log:
            self._log.close()
            self._log = None

    # ---- process

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout):
        """Exit status, or None if still running after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def log_tail(self, lines=15):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])

    def _x(self, *argv, timeout=10.0, check=True):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.strip()))
        return r

    def assert_alive(self, during):
        if not self.alive():
            raise HarnessError("the game ended (status %s) %s; log tail:\n%s"
                               % (self.proc.returncode, during, self.log_tail()))

    # ---- window

    def find_window(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assert_alive("before its window appeared")
            # Only our own process's window: never someone else's game on a shared server.
            r = self._x("xdotool", "search", "--all", "--pid", str(self.proc.pid),
                        "--name", "^%s$" % WINDOW_NAME, check=False)
            ids = r.stdout.split()
            if ids:
                self.window = ids[0]
                return self.window
            time.sleep(0.2)
        raise HarnessError("no window named %r within %.0f s" % (WINDOW_NAME, timeout))

    def window_name(self):
        return self._x("xdotool", "getwindowname", self.window).stdout.strip()

    def geometry(self):
        out = self._x("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])

    def focus(self):
        # There is no window manager: give the window the keyboard focus ourselves.
        self._x("xdotool", "windowfocus", "--sync", self.window, check=False)

    def close_like_wm(self):
        self._x(xhelper(), "close", self.window)

    # ---- keys (XTEST, as a real keyboard; the game reads keys as held on each frame)

    def key_down(self, key):
        self._x("xdotool", "keydown", key)

    def key_up(self, key):
        self._x("xdotool", "keyup", key)

    def press(self, key, hold=0.25):
        """Hold a key long enough for a slow software-rendered frame to see it, then let go."""
        self.assert_alive("before key " + key)
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)

    # ---- screen

    def grab(self, region=None):
        """The screen (or a region x, y, w, h of it) as an Image."""
        x, y, w, h = region or (0, 0, SCREEN_W, SCREEN_H)
        r = subprocess.run([xhelper(), "grab", str(x), str(y), str(w), str(h)], env=self.env,
                           capture_output=True, timeout=10)
        if r.returncode != 0:
            raise HarnessError("screen grab failed: " + r.stderr.decode(errors="replace"))
        return Image.from_ppm(r.stdout, x, y)

    def screenshot(self, path):
        """Full-screen PNG through ImageMagick's import, as a person would take it."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self._x(IMPORT, "-window", "root", "-depth", "8", "png:" + path, timeout=20)
        return path

    def wait_for(self, predicate, timeout, what, region=None, interval=0.1):
        """Grab the screen until predicate(image) holds; returns that image."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            self.assert_alive("while waiting for " + what)
            last = self.grab(region)
            if predicate(last):
                return last
            time.sleep(interval)
        raise HarnessError("timed out after %.0f s waiting for %s" % (timeout, what))


def make_data_copy(dest_root):
    """A copy of the game's data folders (whichever exist) to break files in."""
    for name in ("gfx", "sfx", "shader"):
        src = os.path.join(REPO_ROOT, name)
        if os.path.isdir(src):
            shutil.copytree(src, os.path.join(dest_root, name))
        else:
            os.makedirs(os.path.join(dest_root, name), exist_ok=True)
    return dest_root
