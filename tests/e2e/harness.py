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
import random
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

# Safety nets for waits on the screen, never measures: on a busy machine the game, drawn
# in software, may manage only a few frames a second.
SCREEN_WAIT = 120
EXIT_WAIT = 30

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
# HUD numbers are drawn twice the font's size: 33 px from one character to the next.
DIGIT_ADVANCE = 33
PITCH_TENS = (596, 28, 32, 32)


class HarnessError(Exception):
    """Something the test needs is missing or broke: always a failure, never a skip."""


class Interrupted(BaseException):
    """The test itself was told to stop: no case may swallow this one."""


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

    def diff_fraction(self, other, threshold=40, step=4, green_only=False):
        """Share of sampled pixels whose colour differs by more than threshold in any channel
        (or in green alone: the drunk view splits red and blue away from green)."""
        if (self.w, self.h) != (other.w, other.h):
            return 1.0
        a, b, w = self.data, other.data, self.w
        total = changed = 0
        for y in range(0, self.h, step):
            base = y * w * 3
            for x in range(0, w, step):
                i = base + x * 3
                total += 1
                if green_only:
                    if abs(a[i + 1] - b[i + 1]) > threshold:
                        changed += 1
                elif (abs(a[i] - b[i]) > threshold or abs(a[i + 1] - b[i + 1]) > threshold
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


def shows_at(img, x, y, picture, max_shift=10, threshold=80, share=0.12, shift_step=2):
    """Whether `picture` (e.g. a digit cut from an earlier frame) is on the screen at
    about x, y.  When the batter is drunk the view rocks, zooms and splits its colours,
    so it is looked for a few pixels around, in the green channel only."""
    shifts = sorted(((dx, dy) for dy in range(-max_shift, max_shift + 1, shift_step)
                     for dx in range(-max_shift, max_shift + 1, shift_step)), key=lambda d: abs(d[0]) + abs(d[1]))
    for dx, dy in shifts:
        part = img.crop(x + dx, y + dy, picture.w, picture.h)
        if part.diff_fraction(picture, threshold=threshold, step=shift_step, green_only=True) <= share:
            return True
    return False


def region_changed(img, region, before, max_shift=10):
    """Whether a HUD region shows something other than what `before` showed there."""
    return not shows_at(img, region[0], region[1], before, max_shift)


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


# Game-over tally lines (text left edge x, top y); their numbers end the line.
TALLY_TOTAL_SCORE = (226, 200)
TALLY_HITS = (226, 300)


def tally_is_zero(img, line, count, zero):
    """Whether a game-over tally's number reads all zeros, given a "0" cut from the HUD
    (same font, same size; the tallies are drawn straight, so the match is exact)."""
    cells = tally_digits(img, line, count)
    return bool(cells) and all(shows_at(img, x, y, zero, max_shift=4, share=0.03, shift_step=1)
                               for x, y in cells)


def tally_digits(img, line, count):
    """Top-left corners of the last `count` characters of a game-over tally line, found
    from where the line's lettering ends on the right."""
    x0, y0 = line
    band = img.crop(x0, y0, SCREEN_W - x0, 32)
    right = None
    for x in range(band.w - 1, -1, -1):
        col = band.crop(x0 + x, y0, 1, 32)
        if any(max(p) > 150 for p in col.samples(1)):
            right = x0 + x
            break
    if right is None:
        return []
    # The last glyph's right edge sits one spacing short of the next character's start.
    end = right + 2
    return [(end - DIGIT_ADVANCE * (count - i), y0) for i in range(count)]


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
        if not isinstance(exc, (HarnessError, Interrupted)):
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


def isolate_x_sockets():
    """Re-run this test in a network namespace of its own, when the machine allows it.

    X clients reach a local server first through an abstract socket, whose names are
    shared by everything in a network namespace, lock files or not: another X server
    on the same display number elsewhere on the machine once captured our game's
    window.  In a namespace of our own, only our server answers to our display."""
    if os.environ.get("BOTTLEBAT_E2E_ISOLATED") or shutil.which("unshare") is None:
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return  # not allowed here: go on unisolated, the display checks still apply
    os.environ["BOTTLEBAT_E2E_ISOLATED"] = "1"
    sys.stdout.flush()
    os.execvp("unshare", ["unshare", "-n", "--", sys.executable] + sys.argv)


def run_main(test_name, body, extra_args=None):
    """Common entry: check tools, run body(args, checks), print the tally, exit."""
    isolate_x_sockets()
    checks = Checks()

    def terminated(signum, frame):
        raise Interrupted("test interrupted by signal %d" % signum)

    # An interrupted test still runs its clean-up (finally blocks stop the game and X).
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    try:
        args = parse_args(test_name, extra_args)
        if not os.access(args.game, os.X_OK):
            raise HarnessError("game binary not found or not executable: " + args.game)
        require_tools()
        body(args, checks)
    except (Exception, Interrupted) as exc:  # any crash of the test itself is a failure, with its reason
        checks.error("test aborted", exc)
    sys.exit(checks.finish())


# --------------------------------------------------------------------------- X server

class Xvfb:
    """Our own X server on the first free display from :90 up."""

    def __init__(self, log_dir, first=90, size=(SCREEN_W, SCREEN_H)):
        self.log_dir = log_dir
        self.first = first
        self.size = tuple(size)  # the screen's width and height in pixels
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
        # Several tests (or people) may be starting servers at once, some in a private
        # /tmp whose lock files we cannot see: start the scan at a random number.
        start = self.first + random.randrange(0, 300)
        for n in list(range(start, self.first + 300)) + list(range(self.first, start)):
            if (os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n)
                    or _abstract_socket_answers(n)):
                continue
            if self._log:
                self._log.close()
            self._log = open(os.path.join(self.log_dir, "xvfb.log"), "wb")
            proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % self.size,
                                     "-nolisten", "tcp"], stdout=self._log, stderr=self._log,
                                    preexec_fn=_own_session_dying_with_us)
            if self._wait_ready(n, proc) and self._owns_lock(n, proc) and self._screen_is_ours(n):
                self.proc, self.display = proc, ":%d" % n
                return
            _end(proc)  # lost a race for that display, or it failed: try the next
        raise HarnessError("no free X display found between :%d and :%d" % (self.first, self.first + 299))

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

    def _screen_is_ours(self, n):
        # Clients try the abstract socket first; if another server already held that name
        # ours could not bind it and our clients would land on the other one.  Ours says
        # so in its log, and its screen has our size.
        self._log.flush()
        with open(os.path.join(self.log_dir, "xvfb.log"), "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        if "failed to bind" in tail or "Address already in use" in tail:
            return False
        env = dict(os.environ, DISPLAY=":%d" % n)
        r = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True, text=True)
        return r.stdout.split() == [str(v) for v in self.size]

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


def _abstract_socket_answers(n):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect("\0/tmp/.X11-unix/X%d" % n)
        return True
    except OSError:
        return False
    finally:
        s.close()


def _own_session_dying_with_us():
    """Child set-up: its own process group, and a SIGTERM should this test die abruptly
    (a CTest time-out kills without ceremony), so no game or X server outlives us."""
    os.setsid()
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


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
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     preexec_fn=_own_session_dying_with_us)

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


# --------------------------------------------------------------------------- batting

# The aisle the pitch flies along: from just right of the batter to just left of the
# pitcher, from the top of a lobbed ball's arc down to the floor.
# It reaches right to just short of the pitcher's hand, past the racks' right ends.
AISLE = (190, 400, 830, 172)  # x, y, w, h
# A pitch is first seen right of the racks: bottles that rock in the drunk view must
# not start a track.
PITCH_ENTRY_X = 880
# The ball's drawn centre sits at about row 560 - height; the bat meets heights 20..65.
BALL_ROW_AT_HEIGHT_0 = 560
ZONE_CENTRE_X = 140
# What the screen shows is a frame or so behind the game, and the key is read on the
# next frame: swing when the ball *seen* is still this far right of the zone centre.
SWING_LEAD_PX = 25
IDLE_POLL = 0.1
MAX_BALL_SPEED = 1200  # px/s along the aisle
MAX_BALL_RISE = 300  # px/s up or down the screen

_WHITE_BYTES = bytes(1 if v >= 190 else 0 for v in range(256))


def _white_mask(img, step=2):
    """Per sampled row, an int whose bytes are 1 where the pixel is near white."""
    rows = []
    stride = img.w * 3
    for y in range(0, img.h, step):
        row = img.data[y * stride:(y + 1) * stride]
        r = row[0::3 * step].translate(_WHITE_BYTES)
        g = row[1::3 * step].translate(_WHITE_BYTES)
        b = row[2::3 * step].translate(_WHITE_BYTES)
        rows.append(int.from_bytes(r, "big") & int.from_bytes(g, "big") & int.from_bytes(b, "big"))
    return rows


def find_blobs(img, ref_mask, step=2, need=5):
    """Groups of pixels that turned white since the reference picture.

    Returns a list of (left, right, row, size): screen x of each group's left and right
    edges, its middle row and how many sampled pixels it has.  The ball is white with
    red stitches; a trail of white puffs follows it, in the same group."""
    mask = _white_mask(img, step)
    n = (img.w + step - 1) // step
    cells = {}
    for j, (now, before) in enumerate(zip(mask, ref_mask)):
        new = now & ~before
        if not new:
            continue
        row = new.to_bytes(n, "big")
        i = row.find(1)
        while i != -1:
            x, y = img.x0 + i * step, img.y0 + j * step
            cells.setdefault((x // 16, y // 16), []).append((x, y))
            i = row.find(1, i + 1)
    blobs = []
    seen = set()
    for start in cells:
        if start in seen:
            continue
        seen.add(start)
        stack, pts = [start], []
        while stack:
            cx, cy = stack.pop()
            pts.extend(cells[(cx, cy)])
            for nb in ((cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                if nb in cells and nb not in seen:
                    seen.add(nb)
                    stack.append(nb)
        if len(pts) >= need:
            xs = [p[0] for p in pts]
            # The row of the group's left end: where the ball is when it leads the trail.
            left = min(xs)
            ys = sorted(p[1] for p in pts if p[0] < left + 16)
            blobs.append((left, max(xs), ys[len(ys) // 2], len(pts)))
    return blobs


class Batter:
    """Watches the aisle and swings at pitches, as a player would.

    A pitch is followed through its sightings (time, x, y), one per new frame on the
    screen; they give its speed along the aisle and a fit of its arc, so the swing can
    be timed for the moment it reaches the zone and the bat raised or lowered for its
    height.  Only what the screen shows is used: the frame rate under Xvfb is unknown."""

    def __init__(self, game, log=print):
        self.game = game
        self.log = log
        self.ref_mask = None
        self.ref_time = 0.0
        self.swings = 0
        self.hits_seen = 0
        self.pitches_seen = 0

    def refresh_reference(self, img=None):
        img = img or self.game.grab(AISLE)
        self.ref_mask = _white_mask(img)
        self.ref_time = time.monotonic()

    def follow_pitch(self, timeout):
        """Wait for a pitch, swing at it, watch where it goes.

        Returns a dict describing the pitch, or None if no pitch came within timeout."""
        deadline = time.monotonic() + timeout
        if self.ref_mask is None:
            self.refresh_reference()
        track = []
        last_data = None
        while time.monotonic() < deadline:
            self.game.assert_alive("while waiting for a pitch")
            t = time.monotonic()
            img = self.game.grab(AISLE)
            if img.data == last_data:
                time.sleep(0.004)
                continue  # no new frame yet
            last_data = img.data
            blobs = find_blobs(img, self.ref_mask)
            if track and t - track[-1][0] > 0.6:
                track = []  # lost it: whatever it was, it was not a pitch we can time
            if not track and t - self.ref_time > 0.4:
                # No pitch being followed: keep the reference fresh (things settle on the
                # racks, and the room sways when the batter is drunk).
                self.refresh_reference(img)
            if not track:
                # A pitch enters at the pitcher's end of the aisle.
                fresh = [b for b in blobs if b[0] >= PITCH_ENTRY_X]
                if fresh:
                    spot = max(fresh)
                    track.append((t, spot[0], spot[2]))
                else:
                    time.sleep(IDLE_POLL)  # leave the game the processor while nothing flies
                continue
            # The ball's next position: left of the last by no more than a pitch can fly in
            # the time since (18 px a frame at 60 fps), at about the same height.  Under
            # the drunk view, still bottles flicker into "new" white all over the aisle.
            prev_t, prev_x, prev_y = track[-1]
            dt = t - prev_t
            near = [b for b in blobs if 0 < prev_x - b[0] <= MAX_BALL_SPEED * dt + 24
                    and abs(b[2] - prev_y) <= MAX_BALL_RISE * dt + 12]
            if not near:
                continue
            spot = min(near)
            spot = (spot[0], spot[2])
            track.append((t, spot[0], spot[1]))
            when, v = self._arrival(track)
            if when is None:
                continue
            if when - time.monotonic() > 0.1:
                continue  # keep watching; the estimate gets better
            return self._swing(when, self._bat_for(track), track, v)
        return None

    @staticmethod
    def _arrival(track):
        """When the ball's centre reaches the middle of the zone, from a straight-line fit
        of x against time (the pitch keeps its speed along the aisle)."""
        if len(track) < 3 or track[0][1] - track[-1][1] < 40:
            return None, None
        if len(track) >= 4:
            track = track[1:]  # the first sighting came from a slow idle poll: late
        t0 = track[0][0]
        ts = [p[0] - t0 for p in track]
        xs = [p[1] for p in track]
        mt, mx = sum(ts) / len(ts), sum(xs) / len(xs)
        var = sum((a - mt) ** 2 for a in ts)
        if var <= 0:
            return None, None
        v = sum((a - mt) * (b - mx) for a, b in zip(ts, xs)) / var  # px per second, < 0
        if v > -60:
            return None, None
        # The sightings are the ball's left edge, 8 px left of its centre.
        return t0 + mt + (ZONE_CENTRE_X + SWING_LEAD_PX - 8 - mx) / v, v

    @staticmethod
    def _bat_for(track):
        """-1, 0 or 1: lower, level or raised bat for the ball's height at the zone."""
        row = _row_at([(p[1], p[2]) for p in track], ZONE_CENTRE_X - 8)
        height = BALL_ROW_AT_HEIGHT_0 - row
        # Level meets 20..65, raised 35..80, lowered 5..50: take the nearest middle.
        return 1 if height > 50 else (-1 if height < 35 else 0), height

    def _hold_for_frames(self, seconds, frames, cap=1.5):
        """Keep the keys held at least `seconds` and until the aisle has shown `frames`
        new pictures (the ball moves on every frame near the bat): the game reads keys
        once a frame, and a key let go before the next frame never counted.  On a busy
        machine a frame can take longer than the hold a player needs at 60 fps."""
        start = time.monotonic()
        last = self.game.grab(AISLE).data
        seen = 0
        while time.monotonic() - start < cap:
            now = self.game.grab(AISLE).data
            if now != last:
                seen += 1
                last = now
            if seen >= frames and time.monotonic() - start >= seconds:
                return
            time.sleep(0.01)

    def _swing(self, when, bat_height, track, speed):
        self.pitches_seen += 1
        bat, height = bat_height
        late = time.monotonic() - when
        arrow = {1: "Up", -1: "Down"}.get(bat)
        if arrow:
            self.game.key_down(arrow)
        delay = when - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        self.game.key_down("x")
        self._hold_for_frames(0.12, 2)
        self.game.key_up("x")
        if arrow:
            self.game.key_up(arrow)
        self.swings += 1
        # Watch the aisle for the ball going back the way it came: a group of new white
        # pixels whose right edge runs away to the right of where the pitch was.
        went_back = False
        end = time.monotonic() + 1.0
        start_right = None
        while time.monotonic() < end and not went_back:
            blobs = find_blobs(self.game.grab(AISLE), self.ref_mask)
            right = max((b[1] for b in blobs if b[0] < 500), default=None)
            if right is None:
                continue
            if start_right is None:
                start_right = right
            went_back = right > start_right + 80
        if went_back:
            self.hits_seen += 1
        info = {"sightings": len(track), "first_x": track[0][1], "last_x": track[-1][1],
                "speed": round(-speed), "height": round(height), "bat": bat,
                "late_ms": round(1000 * late), "went_back": went_back,
                "track": [(round(p[0] - track[0][0], 2), p[1], p[2]) for p in track[-4:]]}
        self.log("pitch %d: %s" % (self.pitches_seen, info))
        self.ref_mask = None
        return info


def _row_at(points, x):
    """The ball's row where its left edge reaches x: a straight line through the last
    sightings, which are close to the zone (the arc bends little over that span)."""
    near = points[-4:]
    if len(near) < 2 or near[0][0] - near[-1][0] < 20:
        return near[-1][1]
    n = len(near)
    mx = sum(p[0] for p in near) / n
    my = sum(p[1] for p in near) / n
    sxx = sum((p[0] - mx) ** 2 for p in near)
    slope = sum((p[0] - mx) * (p[1] - my) for p in near) / sxx
    return my + slope * (x - mx)
