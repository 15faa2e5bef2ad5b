"""The game opens its window as promised, shows a living title, and closes cleanly
both from the keyboard (Escape) and from a window manager's close request. With no
display to show it on, it says so and stops instead of running invisibly."""

import os
import subprocess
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


    # Runs 3 and 4: nowhere to show the window. A safety net, not a measure: a few seconds
    # are plenty on a quiet machine.
    for label, display in (("DISPLAY unset", None), ("DISPLAY pointing at no server", ":%d" % free_display())):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env["BOTTLEBAT_DATA_DIR"] = os.path.join(art, "data")
        if display is not None:
            env["DISPLAY"] = display
        try:
            r = subprocess.run([os.path.abspath(args.game)], cwd=harness.REPO_ROOT, env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=harness.EXIT_WAIT)
            status, said = r.returncode, r.stdout + r.stderr
        except subprocess.TimeoutExpired as exc:
            status, said = None, "still running after %d s" % harness.EXIT_WAIT
        lines = [line for line in said.splitlines() if line.startswith("bottlebat: cannot open a window")]
        named = "DISPLAY=%s" % (display or "unset")
        checks.check("%s: exits with a non-zero status and one line naming the display" % label,
                     status not in (None, 0) and len(lines) == 1 and named in lines[0],
                     "status %r; %s" % (status, lines[0] if lines else said[-300:]))


def free_display():
    """A display number no X server answers on."""
    for n in range(400, 500):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not harness._abstract_socket_answers(n):
            return n
    raise harness.HarnessError("no unused display number between :400 and :499")


if __name__ == "__main__":
    harness.run_main(NAME, body)
