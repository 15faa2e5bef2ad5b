"""The first run of a match walks title -> instructions -> play, each on Z pressed and
released, and each screen really looks like itself; Escape then ends the game with 0."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_screens"


def body(args, checks):
    art = args.artifacts
    with Xvfb(art) as x, Game(x, args.game, os.path.join(art, "game.log")) as game:
        game.find_window(timeout=harness.SCREEN_WAIT)
        game.focus()
        title = game.wait_for(harness.is_title, harness.SCREEN_WAIT, "the title screen")
        time.sleep(1.0)
        title = game.grab()
        title.save(os.path.join(art, "1-title.png"))
        checks.check("title: no HUD, no backdrop heading", harness.is_title(title))

        # Nothing happens while Z is only held: the title waits for the release too.
        game.key_down("z")
        time.sleep(1.5)
        held = game.grab()
        game.key_up("z")
        checks.check("title stays while Z is held down", harness.is_title(held))

        instructions = game.wait_for(harness.is_instructions, harness.SCREEN_WAIT, "the instructions screen")
        time.sleep(0.5)
        instructions = game.grab()
        instructions.save(os.path.join(art, "2-instructions.png"))
        changed = instructions.diff_fraction(title, threshold=24)
        checks.check("instructions differ strongly from the title", changed > 0.4,
                     "%.0f%% of pixels differ" % (100 * changed))
        # The backdrop covers the whole room: the screen gets much darker everywhere.
        darker = instructions.brightness() / max(1.0, title.brightness())
        checks.check("instructions sit on a dark backdrop", darker < 0.8,
                     "brightness %.0f%% of the title's" % (100 * darker))

        # The instructions also stay up until Z is let go.
        game.key_down("z")
        time.sleep(1.5)
        held = game.grab()
        game.key_up("z")
        checks.check("instructions stay while Z is held down", harness.is_instructions(held))

        play = game.wait_for(harness.hud_visible, harness.SCREEN_WAIT, "the play screen's HUD")
        time.sleep(0.5)
        play = game.grab()
        play.save(os.path.join(art, "3-play.png"))
        changed = play.diff_fraction(instructions, threshold=24)
        checks.check("play screen differs from the instructions", changed > 0.4,
                     "%.0f%% of pixels differ" % (100 * changed))
        score = play.crop(*harness.HUD_SCORE)
        checks.check("HUD shows a score and a pitch count",
                     score.count(harness.is_white) > 100
                     and play.crop(*harness.HUD_PITCH_COUNT).count(harness.is_white) > 30)

        # Soon the pitcher moves (winds up or throws): the room is alive. He waits about
        # three seconds of frames first, and a busy machine draws fewer frames a second, so
        # the test waits for the movement itself, with a generous safety net.
        room = (700, 380, 560, 280)  # the pitcher's end of the aisle

        def pitcher_moved(img):
            return img.crop(*room).diff_fraction(play.crop(*room), step=2) > 0.002

        try:
            later = game.wait_for(pitcher_moved, harness.SCREEN_WAIT, "the pitcher's end of the room to move")
        except HarnessError:
            later = game.grab()
        later.save(os.path.join(art, "4-play-later.png"))
        moved = later.crop(*room).diff_fraction(play.crop(*room), step=2)
        checks.check("the pitcher's end of the room moves during play", moved > 0.002,
                     "%.2f%% of pixels changed" % (100 * moved))
        checks.check("HUD still up a few seconds into play", harness.hud_visible(later))

        game.focus()
        game.press("Escape", hold=0.15)
        status = game.wait_exit(harness.EXIT_WAIT)
        checks.check("Escape during play exits with status 0", status == 0,
                     "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


if __name__ == "__main__":
    harness.run_main(NAME, body)
