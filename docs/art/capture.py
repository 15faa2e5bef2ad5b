"""Screenshots of the real game for the art review: the title, play sober, play
after 5 and after 10 drinks, and the game-over tallies.

    python3 docs/art/capture.py --game build-art/bottlebat --prefix after_ [--data DIR] [--display 61]

It plays one match without swinging, so every strike is a drink: the fifth and
tenth STRIKE banners mark levels 5 and 10. --data runs the game on another copy
of gfx/, sfx/ and shader/ (for pictures of the art as it was). Not a test."""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

OUT = os.path.join(ROOT, "docs", "screenshots")
# Where the banners sit (scale 2, centred, top at 240): the STRIKE word is red.
BANNER = (460, 240, 360, 90)


class OwnDisplay:
    """An X server on one fixed display number, so we keep out of others' ranges."""

    def __init__(self, number):
        self.display = ":%d" % number
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x960x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def red_count(img):
    return img.crop(*BANNER).count(lambda r, g, b: r > 170 and g < 110 and b < 110, step=2)


def save(game, prefix, name):
    path = os.path.join(OUT, prefix + name + ".png")
    game.grab().save(path)
    print("saved", os.path.relpath(path, ROOT), flush=True)


def wait_strikes(game, want, seen, timeout=900):
    """Count STRIKE banners (rising edges of red in the banner area) up to `want`."""
    base = red_count(game.grab())
    showing = False
    deadline = time.monotonic() + timeout
    while seen < want and time.monotonic() < deadline:
        img = game.grab()
        if harness.is_game_over(img):
            break
        n = red_count(img)
        if not showing and n > base + 250:
            showing, seen = True, seen + 1
            print("strike", seen, flush=True)
        elif showing and n < base + 60:
            showing = False
        time.sleep(0.1)
    # let the banner fade away before the picture
    while red_count(game.grab()) > base + 60 and time.monotonic() < deadline:
        time.sleep(0.1)
    return seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--data", default=ROOT)
    ap.add_argument("--display", type=int, default=61)
    args = ap.parse_args()
    # a kill still runs the clean-up below: the game and our X server go too
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    x = OwnDisplay(args.display)
    log = os.path.join("/tmp", "capture_%s.log" % args.prefix.strip("_"))
    try:
        with harness.Game(x, os.path.abspath(args.game), log, cwd=args.data) as game:
            game.find_window()
            game.focus()
            game.wait_for(harness.is_title, 60, "the title")
            time.sleep(1.5)
            save(game, args.prefix, "title")
            game.press("z")
            game.wait_for(harness.is_instructions, 30, "the instructions")
            game.press("z")
            game.wait_for(harness.hud_visible, 30, "play")
            time.sleep(2.0)
            save(game, args.prefix, "play_level0")
            seen = wait_strikes(game, 5, 0)
            time.sleep(1.0)
            save(game, args.prefix, "play_level5")
            seen = wait_strikes(game, 10, seen)
            time.sleep(1.0)
            save(game, args.prefix, "play_level10")
            game.wait_for(harness.is_game_over, 1200, "game over", interval=0.5)
            time.sleep(1.0)
            save(game, args.prefix, "game_over")
            game.press("Escape", hold=0.15)
    finally:
        x.stop()


if __name__ == "__main__":
    main()
