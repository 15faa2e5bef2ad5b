"""Retake the pictures in docs/screenshots/ from the real game in a real window.

Not a test: run it by hand when the art changes,
    python3 tests/e2e/take_screenshots.py --game build/bottlebat
It plays one match: the title, the instructions, a pitch in flight, a strike banner,
the room seen through a few drinks, the game-over tallies."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AISLE, Batter, Game, HarnessError, Xvfb  # noqa: E402

OUT = os.path.join(harness.REPO_ROOT, "docs", "screenshots")
DRUNK_WAIT_SECONDS = 75


def save(img, name):
    path = img.save(os.path.join(OUT, name))
    print("saved", os.path.relpath(path, harness.REPO_ROOT), flush=True)


def ball_in_flight(game, timeout=60):
    """A full-screen picture with a pitch halfway down the aisle."""
    ref = harness._white_mask(game.grab(AISLE))
    seen_enter = False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        blobs = harness.find_blobs(game.grab(AISLE), ref)
        if not seen_enter:
            seen_enter = any(b[0] >= 800 for b in blobs)
            time.sleep(0.02)
            continue
        if any(420 <= b[0] <= 640 for b in blobs):
            return game.grab()
    raise HarnessError("no pitch seen in flight")


def banner(game, before, seconds=8.0):
    """The frame, among those of the next few seconds, whose middle differs most from
    `before`: the STRIKE or BALL banner over the room."""
    best, best_diff = None, -1.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        img = game.grab()
        d = img.crop(340, 230, 600, 200).diff_fraction(before.crop(340, 230, 600, 200), threshold=60)
        if d > best_diff:
            best, best_diff = img, d
        time.sleep(0.15)
    return best


def body(args, checks):
    os.makedirs(OUT, exist_ok=True)
    with Xvfb(args.artifacts) as x, Game(x, args.game, os.path.join(args.artifacts, "game.log")) as game:
        game.find_window()
        game.focus()
        game.wait_for(harness.is_title, 30, "the title")
        time.sleep(1.5)
        save(game.grab(), "title.png")
        game.press("z")
        game.wait_for(harness.is_instructions, 20, "the instructions")
        time.sleep(0.5)
        save(game.grab(), "instructions.png")
        game.press("z")
        before = game.wait_for(harness.hud_visible, 20, "play")

        save(ball_in_flight(game), "play.png")
        save(banner(game, before), "banner.png")

        # Let a few more pitches go by unswung for drinks, then show the room through
        # them.  Each unswung pitch takes about 500 frames (wait, wind-up, flight and
        # the pause after a strike): give the slow software renderer time for three.
        time.sleep(DRUNK_WAIT_SECONDS)
        save(game.grab(), "drunk.png")

        batter = Batter(game)
        deadline = time.monotonic() + 15 * 60
        while time.monotonic() < deadline:
            batter.follow_pitch(timeout=4.0)
            screen = game.grab()
            if harness.is_game_over(screen):
                time.sleep(1.0)
                save(game.grab(), "game_over.png")
                break
        else:
            raise HarnessError("no game-over screen")
        game.press("Escape", hold=0.15)
        checks.check("screenshots taken, game exited with status 0", game.wait_exit(5) == 0)


if __name__ == "__main__":
    harness.run_main("take_screenshots", body)
