"""Shared code for the window tests: the real game in a real window under its own Xvfb.

Every test starts its own X server on a free display, runs the game there with the
repository (or a doctored copy of its data) as working directory, looks at the screen
through screenshots and plays it with XTEST key presses, the way a person at the
keyboard would.  Nothing here knows the game's internals: only what the window shows,
and how a pitch flies, which a player learns by watching.

Under Xvfb the game is drawn in software and may run below 60 fps, so every wait is
"until the screen shows X, or a generous time-out", never a fixed number of frames.
"""

import argparse
import ctypes
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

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


class QuickHands:
    """Eyes and hands on the X server without a process per look or per key: screen grabs
    through Xlib and key presses through XTEST, straight from this process.  A swing has to
    land on the right frame, and starting a program for each look and key takes longer
    than a frame."""

    def __init__(self, display):
        try:
            self.x11 = ctypes.CDLL("libX11.so.6")
            self.xtst = ctypes.CDLL("libXtst.so.6")
        except OSError as exc:
            raise HarnessError("cannot load Xlib or XTEST: %s (libx11-6, libxtst6)" % exc)
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise HarnessError("cannot open display " + display)
        self.root = x11.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def grab(self, region):
        x, y, w, h = region
        ptr = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not ptr:
            raise HarnessError("XGetImage failed")
        try:
            img = ptr.contents
            if img.bits_per_pixel != 32 or img.byte_order != 0:
                raise HarnessError("unexpected screen format: %d bits, byte order %d"
                                   % (img.bits_per_pixel, img.byte_order))
            raw = ctypes.string_at(img.data, img.bytes_per_line * h)
            stride = img.bytes_per_line
        finally:
            self.x11.XDestroyImage(ptr)
        px = b"".join(raw[j * stride:j * stride + w * 4] for j in range(h))
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = px[2::4], px[1::4], px[0::4]
        return Image(w, h, bytes(rgb), x, y)

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        if code == 0:
            raise HarnessError("no key %r on this keyboard" % name)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        # Wait until the server has taken the key: a flush alone may leave it queued here.
        self.x11.XSync(self.dpy, 0)


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]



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


# Around the PITCHES label, with room for the drunk view to carry it: at the strongest
# drink the view turns up to 2 degrees about the middle of the screen, breathes by 1.5 %
# and wobbles by up to about 13 px, which moves the top of the screen by up to 30 px.
PITCH_LABEL_AREA = (470, 0, 340, 46)
HUD_DRIFT = 36


def is_hud_yellow(r, g, b):
    """The HUD labels' yellow, also when the drunk view's ghost and dark edges dull it."""
    return r >= 100 and g >= 90 and b * 3 < min(r, g)


def _yellow_centre(img):
    xs = ys = n = 0
    for j in range(0, img.h, 2):
        base = j * img.w * 3
        for i in range(0, img.w, 2):
            k = base + i * 3
            if is_hud_yellow(img.data[k], img.data[k + 1], img.data[k + 2]):
                xs += i
                ys += j
                n += 1
    return (xs / n, ys / n, n) if n else None


def hud_drift(img, sober):
    """(dx, dy): how far the drunk view has carried the pitch count from where the
    sober play screen `sober` shows it, found from the yellow PITCHES label's middle;
    None when the label is not there."""
    x, y, w, h = PITCH_LABEL_AREA
    now = _yellow_centre(img.crop(x - HUD_DRIFT, y, w + 2 * HUD_DRIFT, h))
    was = _yellow_centre(sober.crop(x, y, w, h))
    if now is None or was is None or now[2] < was[2] // 3:
        return None
    return round(now[0] - HUD_DRIFT - was[0]), round(now[1] - was[1])


def _correlation(a, b):
    """Normalised correlation of two equal-length byte strings: 1 for the same picture
    at any brightness and contrast, which is what the drunk view's ghost and dark edges
    change."""
    n = len(a)
    sa, sb = sum(a), sum(b)
    va = sum(v * v for v in a) - sa * sa / n
    vb = sum(v * v for v in b) - sb * sb / n
    if va <= 0 or vb <= 0:
        return 0.0
    return (sum(p * q for p, q in zip(a, b)) - sa * sb / n) / (va * vb) ** 0.5


def likeness(img, x, y, picture, slack=3):
    """How well `picture` (a digit cut from the sober screen) matches the screen at
    about x, y: the best correlation of their green channels (the drunk view parts red
    and blue from green) within `slack` px."""
    want = picture.data[1::3]
    best = -1.0
    for dy in range(-slack, slack + 1):
        for dx in range(-slack, slack + 1):
            part = img.crop(x + dx, y + dy, picture.w, picture.h)
            if (part.w, part.h) == (picture.w, picture.h):
                best = max(best, _correlation(part.data[1::3], want))
    return best


def read_digit(img, x, y, sober, digits):
    """Which of `digits` ({name: picture cut from the sober screen at x, y}) the screen
    shows at x, y, wherever the drunk view has carried the HUD: (name, {name: likeness}),
    or None when the HUD is not on the screen."""
    drift = hud_drift(img, sober)
    if drift is None:
        return None
    scores = {name: likeness(img, x + drift[0], y + drift[1], pic) for name, pic in digits.items()}
    return max(scores, key=scores.get), scores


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


def hall_of_fame_lines(img):
    """How many lines the hall of fame lists under its big white heading (white lettering on
    the dimmed room, a line every 52 pixels from y 320), or None when it is not up. The title's
    logo and bottles and the instructions' lettering (under a heading at the top) come nowhere
    near the heading's white, and nothing white lies between the lines."""
    if hud_visible(img) or big_heading(img) > 400 or img.crop(340, 200, 600, 64).count(is_white) <= 2500:
        return None
    lines = 0
    while (lines < 10 and img.crop(100, 320 + 52 * lines, 1000, 32).count(is_white) > 150
           and img.crop(100, 352 + 52 * lines, 1000, 20).count(is_white) < 40):
        lines += 1
    return lines


# Where the game-over screen puts its line about the best scores (NEW BEST! or RANK n), in
# orange: between the heading (down to y 99) and the total score (from y 200).
NOTE_BAND = (340, 126, 600, 48)
# ... and the world leaderboard's WORLD RANK n, in the same orange, under the tallies.
WORLD_RANK_BAND = (340, 722, 600, 48)


def is_orange(r, g, b):
    return r > 200 and 110 < g < 200 and b < 70


def has_note(img):
    return img.crop(*NOTE_BAND).count(is_orange) > 150


def has_world_rank(img):
    return img.crop(*WORLD_RANK_BAND).count(is_orange) > 150


def is_marker_ink(r, g, b):
    return r > 230 and 210 < g < 250 and b < 130


def replay_marker_shown(img):
    """The REPLAY marker: yellow lettering on a dark plate in the top right corner, over the
    place of the HUD's score (whose white digits it hides)."""
    area = img.crop(1000, 0, 280, 90)
    return (area.count(is_marker_ink) > 40 and area.count(lambda r, g, b: max(r, g, b) < 60, step=2) > 200
            and img.crop(1100, 28, 160, 32).count(is_white) < 40)


def is_title(img):
    # The room drawn (a window not yet drawn is one colour), no HUD, no big heading.  A key
    # pressed before the first frame is lost to the window's start-up.
    return not hud_visible(img) and big_heading(img) <= 400 and img.colour_count(step=16) >= 8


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

def xvfb_command(n, size):
    """Every X server a test starts. -noreset: a server without it resets when its last
    client leaves, and a game that connects during that reset finds no display (our own
    check of the screen connects and leaves just before the game starts)."""
    return ["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % tuple(size), "-nolisten", "tcp", "-noreset"]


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
            proc = subprocess.Popen(xvfb_command(n, self.size), stdout=self._log, stderr=self._log,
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

    def __init__(self, xvfb, game_path, log_path, cwd=REPO_ROOT, args=(), data_dir=None):
        self.xvfb = xvfb
        self.game_path = game_path
        self.args = list(args)
        self.log_path = log_path
        self.cwd = cwd
        self.proc = None
        self.window = None
        self.env = dict(os.environ)
        self.env["DISPLAY"] = xvfb.display
        self.env.pop("SDL_AUDIODRIVER", None)
        # What the game keeps (replays, scores, settings) goes beside the test's log, never
        # into the real home; a test whose starts must not see each other's gives each its own.
        self.data_dir = data_dir or os.path.join(os.path.dirname(os.path.abspath(log_path)), "data")
        self.env["BOTTLEBAT_DATA_DIR"] = self.data_dir
        self._log = None
        self._hands = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.game_path] + self.args, cwd=self.cwd, env=self.env,
                                     stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     preexec_fn=_own_session_dying_with_us)

    def stop(self):
        if self._hands is not None:
            self._hands.close()
            self._hands = None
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

    def hands(self):
        if self._hands is None:
            self._hands = QuickHands(self.env["DISPLAY"])
        return self._hands

    def key_down(self, key):
        self.hands().key(key, True)

    def key_up(self, key):
        self.hands().key(key, False)

    def press(self, key, hold=0.25):
        """Hold a key long enough for a slow software-rendered frame to see it, then let go."""
        self.assert_alive("before key " + key)
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)

    # ---- screen

    def grab(self, region=None):
        """The screen (or a region x, y, w, h of it) as an Image."""
        return self.hands().grab(region or (0, 0, SCREEN_W, SCREEN_H))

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

# The aisle the pitch flies along: from behind the batter to just left of the pitcher,
# from the top of a lobbed ball's arc down to the floor.  It takes in the batter: a long
# trail of white puffs follows the ball, and with the plate out of view the trail's end at
# the view's edge would pass for the ball.
AISLE = (40, 400, 980, 172)  # x, y, w, h
# A pitch is picked up in the right half of the aisle: the batter may look up late, after
# reading the score, and a track that is not a pitch is dropped when it fits no pitch's
# flight.
PITCH_ENTRY_X = 560
IDLE_POLL = 0.1

# How a pitch flies, as a practised player knows it: every pitch leaves the pitcher's
# hand at the same place and height, a slower pitch is thrown higher, and the ball falls
# and bounces the same way each time.  So its speed across the screen (px a frame), read
# over its first frames, tells the whole arc: where it is on each frame after the throw
# and how high it crosses the plate.  Reading heights off the screen instead fails once
# the drunk view tilts the room.
PITCH_FROM_X, PITCH_FROM_HEIGHT = 1040, 40
FASTEST_PITCH, SLOWEST_PITCH = 18.0, 7.5  # px a frame
GRAVITY = 0.1  # px a frame, each frame
# Where the bat meets the ball: x across the plate, and the heights each stance covers.
PLATE = (100, 180)
STANCES = {0: (20, 65), 1: (35, 80), -1: (5, 50)}  # level, Up held, Down held
ARROWS = {1: "Up", -1: "Down"}
# The ball's centre is drawn at row 560 - height; the drunk view tilts, breathes and
# wobbles the room by up to about 30 px, and the puff just behind a slow ball lifts the
# row its sighting gives.
BALL_ROW_AT_HEIGHT_0 = 560
MAX_ROW_OFF = 48
# Frames a look may miss beyond those the game can draw (60 a second) since the last.
MAX_FRAMES_BETWEEN_LOOKS = 4
# The stance is taken only while the ball is right of this: later, the change of pose
# would be taken for the ball.
STANCE_BY_X = 420
# Things followed at once while waiting for a pitch.
MAX_TRACKS = 6
# Sightings enough to have read a pitch well: after them the batter only looks in now and then.
SETTLED_SIGHTINGS = 10
# The ball is white, which the drunk view's ghost and dark edges dull to about 170.
BALL_WHITE = 150
# The leftmost white of the ball lies this far left of its centre.
BALL_LEFT_TO_CENTRE = 6
# Sightings right of this are before any bounce, even of the slowest pitch.
BEFORE_BOUNCES_X = 340
# A key is read once a frame, just before the frame's update, after the previous frame
# has been shown: a key sent as frame n shows is met by frame n + 1 when the game waits
# out its frame, and by n + 2 when it is already drawing the next.  So the swing goes when
# the frame two before the one to hit on shows (`plan_swing` aims at the upper middle of
# the frames a stance covers).
SWING_LEAD_FRAMES = 2
# Frames before the swing from which the batter watches every frame again.
SWING_LOOK_FRAMES = 4


def pitch_arc(speed):
    """[(x, height)] of the ball's centre on each frame after the throw, for a pitch
    crossing the screen at `speed` px a frame, until it is past the plate."""
    lift = 2.5 + (FASTEST_PITCH - speed) / 5.25
    x, z, vx, vz = float(PITCH_FROM_X), float(PITCH_FROM_HEIGHT), -speed, lift
    arc = [(x, z)]
    while x >= PLATE[0] - 40 and len(arc) < 600:
        x += vx
        z += vz
        if z < 0:
            z, vx, vz = 0.0, vx * 0.6, vz * -0.5
        vz -= GRAVITY
        arc.append((x, z))
    return arc


def plan_swing(arc):
    """(frame, stance, frames covered): the frame after the throw to meet the ball on
    and the stance to meet it with.  Of the frames the ball spends over the plate, the
    longest run one stance covers is taken, and its middle frame, so that a swing a frame
    early or late still meets it.  None when no stance reaches the ball over the plate."""
    best = None
    for stance in (0, 1, -1):  # level first: it wins a tie
        lo, hi = STANCES[stance]
        run = []
        for n, (x, z) in enumerate(arc):
            if PLATE[0] <= x <= PLATE[1] and lo <= z <= hi:
                if run and run[-1] != n - 1:
                    run = []
                run.append(n)
                if best is None or len(run) > best[2]:
                    best = (run[len(run) // 2], stance, len(run))
    return best


def arc_row(arc, frame):
    """The screen row of the ball's centre on a (fractional) frame of its arc."""
    return BALL_ROW_AT_HEIGHT_0 - arc[max(0, min(round(frame), len(arc) - 1))][1]


def frame_on_arc(arc, x):
    """The (fractional) frame after the throw at which the arc passes x."""
    for n in range(1, len(arc)):
        x0, x1 = arc[n - 1][0], arc[n][0]
        if x1 <= x <= x0:
            return n - 1 + (x0 - x) / (x0 - x1) if x0 != x1 else float(n)
    return 0.0 if x > arc[0][0] else float(len(arc) - 1)


def read_pitch(track):
    """(speed in px a frame, seconds a frame) from sightings [(time, centre x, row)] made
    before any bounce, or None while there are too few.  Most pairs of sightings are one
    frame apart; a slow grab may miss a frame, so each gap counts as a whole number of
    frames judged from the typical one."""
    pts = [p for p in track if p[1] >= BEFORE_BOUNCES_X]
    if len(pts) < 4:
        return None
    gaps = [(b[0] - a[0], a[1] - b[1]) for a, b in zip(pts, pts[1:])]
    quick = sorted(dt for dt, _ in gaps)
    typical_dt = quick[len(quick) // 2]
    single = sorted(dx for dt, dx in gaps if dt <= 1.6 * typical_dt and dx > 3)
    if not single:
        return None
    typical_dx = single[len(single) // 2]
    frames = [max(1, round(dx / typical_dx)) for _, dx in gaps]
    speed = sum(dx for _, dx in gaps) / sum(frames)
    period = sum(dt for dt, _ in gaps) / sum(frames)
    if not SLOWEST_PITCH - 1 <= speed <= FASTEST_PITCH + 1.5:
        return None
    return speed, period


_WHITE_TABLES = {}


def _white_mask(img, step=2, threshold=190):
    """Per sampled row, an int whose bytes are 1 where the pixel is near white."""
    table = _WHITE_TABLES.get(threshold)
    if table is None:
        table = _WHITE_TABLES[threshold] = bytes(1 if v >= threshold else 0 for v in range(256))
    rows = []
    stride = img.w * 3
    for y in range(0, img.h, step):
        row = img.data[y * stride:(y + 1) * stride]
        r = row[0::3 * step].translate(table)
        g = row[1::3 * step].translate(table)
        b = row[2::3 * step].translate(table)
        rows.append(int.from_bytes(r, "big") & int.from_bytes(g, "big") & int.from_bytes(b, "big"))
    return rows


def find_blobs(img, ref_mask, step=2, need=5, mask=None):
    """Groups of pixels that turned white since the reference picture.

    Returns a list of (left, right, row, size): screen x of each group's left and right
    edges, its middle row and how many sampled pixels it has.  The ball is white with
    red stitches; a trail of white puffs follows it, in the same group."""
    mask = mask or _white_mask(img, step)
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


def _widen(mask, width):
    """A white mask grown by one sample each way: still things that the drunk view sways
    by a pixel or two between frames stay covered by their own white of the frame before."""
    grown = [m | (m << 8) | (m >> 8) for m in mask]  # a byte a sample
    full = (1 << (8 * width)) - 1
    return [(grown[max(0, j - 1)] | g | grown[min(len(grown) - 1, j + 1)]) & full
            for j, g in enumerate(grown)]


class Batter:
    """Watches the aisle and swings at pitches, as a player would.

    The ball is found as what turned white since the frame before: it moves 7 to 18 px a
    frame, while the room, even when the drunk view sways it, moves a pixel or two; the
    ball's trail of puffs is left where the ball already was.  A pitch is followed through
    its sightings (time, centre x, row).  The first ones give its speed across the screen
    in px a frame; the speed gives its arc (`pitch_arc`), and the arc the frame to meet it
    on and the stance (`plan_swing`).  Each later sighting places the ball on its arc by
    where it is, and the swing goes as the frame two before the one to hit on shows.  The
    frame rate under Xvfb rises and falls with the load, so time is used only to sleep
    while the ball is far and to time the last frame or two should the ball be hidden."""

    def __init__(self, game, log=print):
        self.game = game
        self.log = log
        self.swings = 0
        self.hits_seen = 0
        self.pitches_seen = 0
        self._before = None  # the last frame's white, widened
        self._before_data = None

    def look(self):
        """(time, blobs that turned white since the last look) on a new frame, or None when
        the screen still shows the frame of the last look or the last look is forgotten
        (that look only renews it)."""
        t = time.monotonic()
        img = self.game.grab(AISLE)
        if img.data == self._before_data:
            return None
        mask = _white_mask(img, threshold=BALL_WHITE)
        blobs = find_blobs(img, self._before, mask=mask) if self._before is not None else None
        self._before, self._before_data = _widen(mask, (img.w + 1) // 2), img.data
        return None if blobs is None else (t, blobs)

    def forget(self):
        """After a pause between looks the last frame is stale: the next look only renews it."""
        self._before = self._before_data = None

    def follow_pitch(self, timeout):
        """Wait for a pitch, swing at it, watch where it goes.

        Returns a dict describing the pitch, or None if no pitch came within timeout."""
        deadline = time.monotonic() + timeout
        self.forget()
        spotted = self._spot_pitch(deadline)
        if spotted is None:
            return None
        track, plan = spotted
        stance = 0
        try:
            while time.monotonic() < deadline:
                self.game.assert_alive("while following a pitch")
                if plan["stance"] != stance and track[-1][1] > STANCE_BY_X:
                    # Take the stance while the ball is far from the batter, whose change
                    # of pose would otherwise pass for the ball.
                    self._take_stance(stance, plan["stance"])
                    stance = plan["stance"]
                plan["stance"] = stance
                if plan["at_frame"] >= plan["frame"] - SWING_LEAD_FRAMES:
                    return self._swing(plan, track)  # the frame to swing on is showing
                if plan["swing_at"] - time.monotonic() < 0.004:
                    return self._swing(plan, track)  # the ball is hidden: swing on time
                # Once the pitch is read, leave the game the processor (two cores, shared)
                # until the ball may be near; the game runs faster while the batter sleeps,
                # so "may be" assumes it runs at its full 60 frames a second.
                wake = plan["seen_at"] + (plan["frame"] - SWING_LOOK_FRAMES - plan["at_frame"]) / 60.0
                if len(track) >= SETTLED_SIGHTINGS and wake > time.monotonic():
                    time.sleep(min(wake, plan["swing_at"]) - time.monotonic())
                    self.forget()
                    continue
                seen = self._look_or_wait()
                if seen is None:
                    continue
                t, blobs = seen
                spot = self._next_sighting(blobs, track, plan)
                if spot is None:
                    continue
                track.append((t, spot[0] + BALL_LEFT_TO_CENTRE, spot[2]))
                verdict = self._plan(track)
                if isinstance(verdict, dict):
                    plan = verdict
                else:
                    track.pop()  # a flicker beside the pitch being followed
            return None
        finally:
            self._take_stance(stance, 0)

    def _look_or_wait(self):
        """A look at a new frame, or None after a short wait when there is none yet."""
        renewing = self._before is None
        seen = self.look()
        if seen is None and not renewing:
            time.sleep(0.004)
        return seen

    def _spot_pitch(self, deadline):
        """Watch the aisle until something coming from the pitcher flies as a pitch does:
        (track, plan), or None at the deadline.  Several things may be followed at once (in
        the drunk view white things flicker in and out of sight); the first to fit a
        pitch's flight is the pitch."""
        tracks = []
        while time.monotonic() < deadline:
            self.game.assert_alive("while waiting for a pitch")
            seen = self._look_or_wait()
            if seen is None:
                continue
            t, blobs = seen
            kept = []
            for track in tracks:
                if t - track[-1][0] > 0.6:
                    continue  # lost it: whatever it was, it was not a pitch we can time
                spot = self._next_sighting(blobs, track, None)
                if spot is not None:
                    track.append((t, spot[0] + BALL_LEFT_TO_CENTRE, spot[2]))
                    verdict = self._plan(track)
                    if isinstance(verdict, dict):
                        return track, verdict
                    if verdict == "not a pitch":
                        continue
                    blobs = [b for b in blobs if b is not spot]
                kept.append(track)
            # Anything new at the pitcher's end of the aisle may be a pitch coming.
            fresh = sorted((b for b in blobs if b[0] >= PITCH_ENTRY_X), reverse=True)
            tracks = kept + [[(t, b[0] + BALL_LEFT_TO_CENTRE, b[2])] for b in fresh][:MAX_TRACKS - len(kept)]
            if not tracks:
                time.sleep(IDLE_POLL)  # leave the game the processor while nothing flies
                self.forget()
        return None

    def _take_stance(self, old, new):
        if old == new:
            return
        if old in ARROWS:
            self.game.key_up(ARROWS[old])
        if new in ARROWS:
            self.game.key_down(ARROWS[new])

    @staticmethod
    def _next_sighting(blobs, track, plan):
        """The blob that continues the track, or None: left of the last sighting by no
        more than the ball can have flown since, at about the height its arc gives (once
        the pitch is read) or the last sighting's."""
        prev_t, prev_x, prev_y = track[-1]
        frames_since = (time.monotonic() - prev_t) * 60 + MAX_FRAMES_BETWEEN_LOOKS
        if plan is not None:
            arc = plan["arc"]
            n = frame_on_arc(arc, prev_x) + frames_since
            reach = arc[min(int(n), len(arc) - 1)][0] - 4
            near = [b for b in blobs if reach <= b[0] + BALL_LEFT_TO_CENTRE < prev_x - 2
                    and abs(b[2] - arc_row(arc, frame_on_arc(arc, b[0] + BALL_LEFT_TO_CENTRE)))
                    <= MAX_ROW_OFF]
        else:
            near = [b for b in blobs if 2 < prev_x - BALL_LEFT_TO_CENTRE - b[0] <= FASTEST_PITCH * frames_since
                    and abs(b[2] - prev_y) <= 6 * frames_since]
        return max(near) if near else None

    @staticmethod
    def _plan(track):
        """When to swing and how, from the sightings so far: None until they tell, and
        "not a pitch" when they do not fit any pitch's flight (in the drunk view, white
        things all over the room flicker in and out of sight).

        Each sighting is placed on the arc by where the ball is, not by when it was seen:
        the game's frame rate under Xvfb rises and falls with the load.  Only the last few
        frames, after the ball has left the aisle, are timed, from the latest frames' pace."""
        reading = read_pitch(track)
        if reading is None:
            return None
        speed, period = reading
        arc = pitch_arc(speed)
        frames = [frame_on_arc(arc, x) for _, x, _ in track]
        if any(b <= a for a, b in zip(frames, frames[1:])):
            return "not a pitch"
        for (_, _, row), n in zip(track, frames):
            if abs(row - arc_row(arc, n)) > MAX_ROW_OFF:
                return "not a pitch"
        aim = plan_swing(arc)
        if aim is None:
            aim = (round(frame_on_arc(arc, sum(PLATE) / 2)), 0, 0)  # out of reach: swing anyway
        frame, stance, covered = aim
        recent = list(zip(track, frames))[-4:]
        (t0, _, _), n0 = recent[0]
        (t1, _, _), n1 = recent[-1]
        pace = (t1 - t0) / (n1 - n0) if n1 - n0 >= 1 else period
        # The game never runs faster than 60 frames a second; a look that waited on the
        # screen can make two frames seem closer together than that.
        pace = min(max(pace, 1 / 60.0), 0.25)
        return {"swing_at": t1 + pace * (frame - SWING_LEAD_FRAMES - n1 + 0.5), "period": pace,
                "arc": arc, "at_frame": n1, "seen_at": t1,
                "speed": speed, "frame": frame, "stance": stance, "covered": covered,
                "height": arc[frame][1]}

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

    def _swing(self, plan, track):
        self.pitches_seen += 1
        late = time.monotonic() - plan["swing_at"]
        self.game.key_down("x")
        self._hold_for_frames(0.12, 2)
        self.game.key_up("x")
        self.swings += 1
        # Watch the aisle for the ball going back the way it came: new white whose right
        # edge runs away to the right of the plate.
        went_back = False
        end = time.monotonic() + 1.0
        start_right = None
        self.forget()
        while time.monotonic() < end and not went_back:
            seen = self.look()
            if seen is None:
                time.sleep(0.004)
                continue
            right = max((b[1] for b in seen[1] if b[0] < 500), default=None)
            if right is None:
                continue
            if start_right is None:
                start_right = right
            went_back = right > start_right + 80
        if went_back:
            self.hits_seen += 1
        info = {"sightings": len(track), "first_x": track[0][1], "last_x": track[-1][1],
                "speed": round(plan["speed"], 2), "ms_a_frame": round(1000 * plan["period"], 1),
                "frame": plan["frame"], "stance": plan["stance"], "covered": plan["covered"],
                "height": plan["height"] and round(plan["height"]), "late_ms": round(1000 * late), "seen_frame": round(plan["at_frame"], 1),
                "went_back": went_back,
                "track": [(round(p[0] - track[0][0], 3), p[1], p[2]) for p in track[-4:]]}
        self.log("pitch %d: %s" % (self.pitches_seen, info))
        return info


# --------------------------------------------------------------------------- replays

# Where a replay file keeps its rules fingerprint (8 bytes) and its claimed score (4 bytes).
REPLAY_AT_RULES, REPLAY_AT_SCORE = 8, 24


def verify_replay(game_path, replay, data_dir=None, timeout=300):
    """bottlebat --verify with no display at all: (exit status, its JSON verdict), or in
    place of the verdict what the program printed when it gave none."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if data_dir:
        env["BOTTLEBAT_DATA_DIR"] = data_dir
    r = subprocess.run([os.path.abspath(game_path), "--verify", replay], cwd=REPO_ROOT, env=env,
                       capture_output=True, text=True, timeout=timeout)
    lines = [line for line in r.stdout.replace("\r", "").splitlines() if line.startswith("{")]
    try:
        return r.returncode, json.loads(lines[-1])
    except (ValueError, IndexError):
        return r.returncode, {"stdout": r.stdout[-500:], "stderr": r.stderr[-500:]}


def replay_edited(data, offset, fmt, change):
    """A replay's bytes with one little-endian field (struct format fmt) changed and the
    closing checksum made good again, as a forger would. The new value is packed as
    unsigned, so a signed field wraps as the game's own integers would."""
    data = bytearray(data)
    size = struct.calcsize(fmt)
    (value,) = struct.unpack_from(fmt, data, offset)
    struct.pack_into(fmt.upper(), data, offset, change(value) & ((1 << (8 * size)) - 1))
    struct.pack_into("<I", data, len(data) - 4, zlib.crc32(bytes(data[:-4])) & 0xFFFFFFFF)
    return bytes(data)


def replay_for_these_rules(game_path, path, out_path):
    """A recorded replay as this build can play it: the file itself, or, when the rules'
    sources have changed since it was recorded, a copy at out_path stamped with this build's
    fingerprint (its inputs then play under these rules). Returns (path, stamped)."""
    status, verdict = verify_replay(game_path, path)
    if status != 2 or "other rules" not in str(verdict.get("reason", "")):
        return path, False
    with open(path, "rb") as f:
        data = f.read()
    with open(out_path, "wb") as f:
        f.write(replay_edited(data, REPLAY_AT_RULES, "<Q", lambda _: int(verdict["rules"], 16)))
    return os.path.abspath(out_path), True


# --------------------------------------------------------------------------- network

def loopback_up():
    """In the network namespace of its own that isolate_x_sockets gives a test, the
    loopback starts down: a server the test starts on 127.0.0.1 needs it up."""
    import fcntl
    import socket
    import struct
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        asked = fcntl.ioctl(s, siocgifflags, struct.pack("16sH14s", b"lo", 0, b""))
        flags = struct.unpack("16sH14s", asked)[1]
        if not flags & iff_up:
            fcntl.ioctl(s, siocsifflags, struct.pack("16sH14s", b"lo", flags | iff_up, b""))
