"""The game on screens that are not 1280 x 960: the window fits a small screen,
shows the whole picture scaled and letterboxed, keeps the letterbox when resized,
fills a large screen at exactly twice the size in fullscreen (F11, Alt+Enter) and
goes back, and Escape ends it with status 0 in every one of those modes."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import CONVERT, Game, HarnessError, Image, Xvfb  # noqa: E402

NAME = "test_scaling"

# The lower right of the room (the end of the counter, the wall, the doors) holds
# still on the title and is the same in every run: the faces, the logo and the lights
# move above it, and the bottles on the racks are shuffled at every start. Game
# coordinates.
STILL_BAND = (890, 560, 380, 370)
# Scaled pictures are resampled differently by the game and by ImageMagick: edges of
# the pixel art differ a little, the picture itself must not.
MAX_SCALED_DIFF = 0.05
MAX_EXACT_DIFF = 0.02


# --------------------------------------------------------------------------- helpers

def scaled(img, w, h, filt):
    """The picture resized to w x h by ImageMagick the way the game's GPU samples it:
    each screen pixel reads the picture at its centre, Nearest or Bilinear."""
    r = subprocess.run([CONVERT, "ppm:-", "-interpolate", filt, "-interpolative-resize", "%dx%d!" % (w, h),
                        "ppm:-"],
                       input=img.to_ppm(), capture_output=True, timeout=60)
    if r.returncode != 0:
        raise HarnessError("convert failed: " + r.stderr.decode(errors="replace"))
    return Image.from_ppm(r.stdout)


def band_of(img, box, scale):
    """The still band of the game's picture as it appears in a box on the screen."""
    x, y, w, h = STILL_BAND
    return img.crop(box[0] + round(x * scale), box[1] + round(y * scale), round(w * scale), round(h * scale))


def rebased(img):
    return Image(img.w, img.h, img.data)


def window_rect(game):
    """Where the window's picture area is on the screen, from the X server itself."""
    out = game._x("xwininfo", "-id", game.window).stdout
    vals = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        vals[key] = value.strip()
    return (int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"]),
            int(vals["Width"]), int(vals["Height"]))


def frame_extents(game):
    """left, right, top, bottom of the window manager's frame; zeros without one."""
    out = game._x("xprop", "-id", game.window, "_NET_FRAME_EXTENTS", check=False).stdout
    if "=" not in out:
        return (0, 0, 0, 0)
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def letterbox(w, h):
    bw = w
    bh = bw * 3 // 4
    if bh > h:
        bh = h
        bw = bh * 4 // 3
    return ((w - bw) // 2, (h - bh) // 2, bw, bh)


def window_rect_when(game, want, timeout):
    """The window's place once want(place) holds, or the last place seen at the time-out."""
    deadline = time.monotonic() + timeout
    while True:
        game.assert_alive("while the window changes")
        rect = window_rect(game)
        if want(rect) or time.monotonic() > deadline:
            return rect
        time.sleep(0.1)


def wait_title(game, region):
    """The title drawn, then a moment so that the frame judged is a settled one."""
    game.wait_for(lambda im: im.colour_count() >= 8, 30, "the title in the window", region=region)
    time.sleep(0.5)


def wait_picture(game, screen, box, reference, scale, filt, limit, what):
    """Until the still band in the box matches the reference scaled the same way."""
    want = band_of(reference, (0, 0), 1.0)
    want = scaled(want, round(want.w * scale), round(want.h * scale), filt)
    best = [1.0]

    def matches(img):
        got = rebased(band_of(img, box, scale))
        d = got.diff_fraction(want, threshold=40, step=2)
        best[0] = min(best[0], d)
        return d <= limit

    try:
        game.wait_for(matches, 30, what, region=screen)
    except HarnessError:
        raise HarnessError("%s: best difference %.1f%% of pixels" % (what, 100 * best[0]))
    return best[0]


def whole_pixel_blocks(img, box):
    """Share of 2 x 2 blocks (aligned on the picture) whose four pixels are one colour."""
    x0, y0, w, h = box
    d, sw = img.data, img.w
    same = total = 0
    for y in range(y0, y0 + h - 1, 6):
        for x in range(x0, x0 + w - 1, 6):
            i = (y * sw + x) * 3
            j = i + sw * 3
            p = d[i:i + 3]
            total += 1
            same += p == d[i + 3:i + 6] and p == d[j:j + 3] and p == d[j + 3:j + 6]
    return same / total


def bars_are_black(img, rects):
    for x, y, w, h in rects:
        if w <= 0 or h <= 0:
            continue
        if any(max(p) > 12 for p in img.crop(x, y, w, h).samples(3)):
            return False
    return True


def escape_exits(game, checks, mode):
    game.focus()
    game.press("Escape", hold=0.2)
    status = game.wait_exit(15)
    checks.check("Escape exits with status 0 (%s)" % mode, status == 0,
                 "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


class WindowManager:
    """A small real window manager on our X server, for what only a desktop does:
    frames round windows, and fullscreen on request."""

    def __init__(self, xvfb, log_path):
        self.env = dict(os.environ, DISPLAY=xvfb.display)
        self.log_path = log_path
        self.proc = None

    def __enter__(self):
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     preexec_fn=harness._own_session_dying_with_us)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise HarnessError("the window manager ended at start")
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                               capture_output=True, text=True)
            if "window id" in r.stdout:
                return self
            time.sleep(0.1)
        raise HarnessError("the window manager did not start")

    def __exit__(self, *exc):
        harness._end(self.proc)
        self._log.close()


# --------------------------------------------------------------------------- cases

def take_reference(args, checks):
    """The title at the game's own size, to compare every other size against."""
    art = args.artifacts
    with Xvfb(os.path.join(art, "native")) as x:
        with Game(x, args.game, os.path.join(art, "native.log"), data_dir=os.path.join(art, "native-data")) as game:
            game.find_window()
            wait_title(game, None)
            reference = game.grab()
            reference.save(os.path.join(art, "reference_title.png"))
            escape_exits(game, checks, "1280 x 960")
    return reference


def small_screen(args, checks, reference):
    art = args.artifacts
    with Xvfb(os.path.join(art, "small"), size=(1366, 768)) as x:
        with Game(x, args.game, os.path.join(art, "small.log"), data_dir=os.path.join(art, "small-data")) as game:
            game.find_window()
            full = (0, 0, 1366, 768)
            wait_title(game, full)
            wx, wy, ww, wh = window_rect(game)
            checks.check("1366 x 768: the window is inside the screen",
                         wx >= 0 and wy >= 0 and wx + ww <= 1366 and wy + wh <= 768, "%dx%d at %d,%d" % (ww, wh, wx, wy))
            checks.check("1366 x 768: the window is 4:3 and as large as fits", (ww, wh) == (1024, 768),
                         "%dx%d" % (ww, wh))
            scale = ww / 1280.0
            d = wait_picture(game, full, (wx, wy), reference, scale, "Bilinear", MAX_SCALED_DIFF,
                             "the whole title scaled into the window")
            shot = game.grab(full)
            shot.save(os.path.join(art, "small_screen_1366x768.png"))
            # What a cut-off window would show instead: the picture's own top-left at full size.
            got = rebased(band_of(shot, (wx, wy), scale))
            cut = got.diff_fraction(rebased(band_of(reference, (0, 0), 1.0)).crop(0, 0, got.w, got.h),
                                    threshold=40, step=2)
            checks.check("1366 x 768: the whole title picture, scaled", d < cut / 2,
                         "%.1f%% of pixels differ from the scaled picture, %.1f%% from a cut-off one"
                         % (100 * d, 100 * cut))

            # A wide, short window: the picture keeps 4:3 between black bars.
            game._x("xdotool", "windowsize", "--sync", game.window, "1000", "600", check=False)
            wx, wy, ww, wh = window_rect_when(game, lambda r: r[2:] == (1000, 600), 20)
            if (ww, wh) != (1000, 600):
                raise HarnessError("the window did not take the size 1000 x 600: %dx%d" % (ww, wh))
            bx, by, bw, bh = letterbox(ww, wh)
            box = (wx + bx, wy + by)
            d = wait_picture(game, full, box, reference, bw / 1280.0, "Bilinear", MAX_SCALED_DIFF,
                             "the title letterboxed after the resize")
            shot = game.grab(full)
            shot.save(os.path.join(art, "resized_1000x600.png"))
            bars = [(wx, wy, bx, wh), (wx + bx + bw, wy, ww - bx - bw, wh)]
            checks.check("resized to 1000 x 600: the picture is 800 x 600 between black bars",
                         (bw, bh) == (800, 600) and bars_are_black(shot, bars),
                         "%.1f%% of pixels differ" % (100 * d))
            escape_exits(game, checks, "resized window")


def small_screen_with_frames(args, checks):
    """With a window manager the title bar counts too: the framed window still fits."""
    art = args.artifacts
    with Xvfb(os.path.join(art, "framed"), size=(1366, 768)) as x:
        with WindowManager(x, os.path.join(art, "framed-wm.log")):
            with Game(x, args.game, os.path.join(art, "framed.log"), data_dir=os.path.join(art, "framed-data")) as game:
                game.find_window()
                wait_title(game, (0, 0, 1366, 768))

                # The frame comes a moment after the window opens; the game refits between frames.
                def framed_place(rect):
                    wx, wy, ww, wh = rect
                    left, right, top, bottom = frame_extents(game)
                    return (wx, wy, ww, wh), (left, right, top, bottom), \
                        (wx - left, wy - top, ww + left + right, wh + top + bottom)

                def fits(rect):
                    _, (_, _, top, _), (fx, fy, fw, fh) = framed_place(rect)
                    return top > 0 and fx >= 0 and fy >= 0 and fx + fw <= 1366 and fy + fh <= 768

                (wx, wy, ww, wh), (left, right, top, bottom), (fx, fy, fw, fh) = \
                    framed_place(window_rect_when(game, fits, 20))
                checks.check("1366 x 768 with a window manager: the framed window is inside the screen",
                             top > 0 and fx >= 0 and fy >= 0 and fx + fw <= 1366 and fy + fh <= 768
                             and ww * 3 == wh * 4,
                             "picture %dx%d, frame %dx%d at %d,%d" % (ww, wh, fw, fh, fx, fy))
                escape_exits(game, checks, "framed window")


def large_screen_fullscreen(args, checks, reference):
    art = args.artifacts
    with Xvfb(os.path.join(art, "large"), size=(2560, 1920)) as x:
        with WindowManager(x, os.path.join(art, "large-wm.log")):
            with Game(x, args.game, os.path.join(art, "large.log"), data_dir=os.path.join(art, "large-data")) as game:
                game.find_window()
                full = (0, 0, 2560, 1920)
                wait_title(game, full)
                before = window_rect(game)
                checks.check("2560 x 1920: the window opens at 1280 x 960", before[2:] == (1280, 960),
                             "%dx%d" % before[2:])

                game.focus()
                game.press("F11")
                rect = window_rect_when(game, lambda r: r == full, 20)
                checks.check("F11: the window covers the whole screen", rect == full, "%dx%d at %d,%d" % (
                    rect[2], rect[3], rect[0], rect[1]))
                d = wait_picture(game, full, (0, 0), reference, 2.0, "Nearest", MAX_EXACT_DIFF,
                                 "the title at exactly twice its size")
                shot = game.grab(full)
                shot.save(os.path.join(art, "fullscreen_2560x1920.png"))
                crisp = whole_pixel_blocks(shot, full)
                checks.check("F11: the screen is filled at exactly 2x with crisp edges", crisp > 0.99,
                             "%.2f%% of 2x2 blocks are one colour, %.1f%% of pixels differ from the doubled title"
                             % (100 * crisp, 100 * d))

                game.focus()
                game.press("F11")
                back = window_rect_when(game, lambda r: r == before, 20)
                checks.check("F11 again: back to the window's size and place", back == before,
                             "%r, was %r" % (back, before))

                game.focus()
                game.key_down("Alt_L")
                game.press("Return")
                game.key_up("Alt_L")
                rect = window_rect_when(game, lambda r: r == full, 20)
                checks.check("Alt+Enter: fullscreen too", rect == full, "%dx%d at %d,%d" % (
                    rect[2], rect[3], rect[0], rect[1]))
                escape_exits(game, checks, "fullscreen")


def body(args, checks):
    reference = take_reference(args, checks)
    small_screen(args, checks, reference)
    small_screen_with_frames(args, checks)
    large_screen_fullscreen(args, checks, reference)


if __name__ == "__main__":
    harness.run_main(NAME, body)
