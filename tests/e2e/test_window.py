"""The game opens its window as promised, shows a living title, and closes cleanly
both from the keyboard (Escape) and from a window manager's close request."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, Xvfb  # noqa: E402

NAME = "test_window"
# The title has coloured faces and a logo over the room: far more than text on black.
MIN_TITLE_COLOURS = 8


def body(args, checks):
    art = args.artifacts
    with Xvfb(art) as x:
        # Run 1: window, first picture, animation, Escape.
        with Game(x, args.game, os.path.join(art, "run1-escape.log")) as game:
            game.find_window(timeout=harness.SCREEN_WAIT)
            name = game.window_name()
            checks.check("window title", name == harness.WINDOW_NAME, repr(name))
            _, _, w, h = game.geometry()
            checks.check("window size 1280x960", (w, h) == (1280, 960), "%dx%d" % (w, h))

            # Give the first frames time to arrive (software rendering starts slowly), then
            # let the title settle a moment so the picture judged is a real title frame.
            game.wait_for(lambda im: im.colour_count() >= 2, harness.SCREEN_WAIT, "anything drawn in the window")
            time.sleep(0.5)
            first = game.grab()
            game.screenshot(os.path.join(art, "title.png"))
            colours = first.colour_count()
            checks.check("title is not blank", colours >= MIN_TITLE_COLOURS, "%d distinct colours" % colours)

            a = game.grab()
            time.sleep(1.0)
            b = game.grab()
            moved = a.diff_fraction(b, threshold=24, step=2)
            checks.check("title animates", moved > 0.0005, "%.2f%% of pixels changed in a second" % (100 * moved))

            game.focus()
            game.press("Escape", hold=0.15)
            status = game.wait_exit(harness.EXIT_WAIT)
            checks.check("Escape exits with status 0", status == 0,
                         "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))

        # Run 2: closed the way a window manager would, after a short while on the title.
        with Game(x, args.game, os.path.join(art, "run2-close.log")) as game:
            game.find_window(timeout=harness.SCREEN_WAIT)
            game.wait_for(lambda im: im.colour_count() >= 2, harness.SCREEN_WAIT, "anything drawn in the window")
            time.sleep(0.5)
            game.close_like_wm()
            status = game.wait_exit(harness.EXIT_WAIT)
            checks.check("WM_DELETE_WINDOW exits with status 0", status == 0,
                         "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


if __name__ == "__main__":
    harness.run_main(NAME, body)
