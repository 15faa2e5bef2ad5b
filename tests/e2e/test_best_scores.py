"""Best scores through the window: a damaged table met at start-up is set aside and said
on the title; a whole match, left to the pitcher, ends on a game over that says NEW BEST!
in the gap under its heading; the table and the match's replay are kept in the data
folder, and the next start reads them back with the replay checked."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_best_scores"
# Safety nets, not measures: a busy machine may draw only a few frames a second.
MATCH_TIMEOUT = 120 * 60
SCREEN_TIMEOUT = 120
# Where the game-over screen puts its line about the best scores: between the heading
# (down to y 99) and the total score (from y 200).
NOTE_BAND = (340, 126, 600, 48)
HEADING_BAND = (340, 30, 600, 70)


def is_orange(r, g, b):
    return r > 200 and 110 < g < 200 and b < 70


def has_note(img):
    return img.crop(*NOTE_BAND).count(is_orange) > 150


def log_text(game):
    with open(game.log_path, "rb") as f:
        return f.read().decode(errors="replace")


def body(args, checks):
    art = args.artifacts
    data = os.path.join(art, "data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(os.path.join(data, "scores"))
    # A table scribbled over before the game ever starts.
    with open(os.path.join(data, "scores", "best.txt"), "wb") as f:
        f.write(b"bottlebat best scores 1\n12 zz\n")

    with Xvfb(art) as x:
        with Game(x, args.game, os.path.join(art, "game.log")) as game:
            game.find_window()
            game.focus()
            title = game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title screen")
            title.save(os.path.join(art, "1-title-with-notice.png"))
            log = log_text(game)
            asides = [n for n in os.listdir(os.path.join(data, "scores")) if n.startswith("best.txt.broken-")]
            checks.check("a damaged table is set aside and said in one line of the log",
                         len(asides) == 1 and log.count("set aside as") == 1, "%s; log:\n%s" % (asides, log))
            # The notice sits on a dark plate in the top left corner, in the marker's ink.
            notice_ink = title.crop(0, 0, 640, 60).count(lambda r, g, b: r > 220 and g > 200 and b < 140)
            checks.check("the title says so too", notice_ink > 40, "%d pixels of the notice's ink" % notice_ink)

            game.press("z")
            game.wait_for(harness.is_instructions, SCREEN_TIMEOUT, "the instructions screen")
            game.press("z")
            game.wait_for(harness.hud_visible, SCREEN_TIMEOUT, "the play screen's HUD")
            started = time.monotonic()
            # Not a swing: every pitch is let go, and the match runs out on its own.
            over = game.wait_for(harness.is_game_over, MATCH_TIMEOUT, "the game-over screen", interval=1.0)
            print("match: %.0f s in the window" % (time.monotonic() - started), flush=True)
            time.sleep(0.5)
            over = game.grab()
            over.save(os.path.join(art, "2-game-over-new-best.png"))
            checks.check("the game over says NEW BEST! under its heading", has_note(over),
                         "%d orange pixels in the band" % over.crop(*NOTE_BAND).count(is_orange))
            checks.check("the heading is left as it was (no orange in it)",
                         over.crop(*HEADING_BAND).count(is_orange) < 20 and harness.big_heading(over) > 400)
            log = log_text(game)
            checks.check("the log says the match is best score number 1", "is best score number 1" in log,
                         log[-600:])
            with open(os.path.join(data, "scores", "best.txt")) as f:
                lines = f.read().splitlines()
            replays = [n for n in os.listdir(os.path.join(data, "scores")) if n.endswith(".bbr")]
            checks.check("the table holds the match with its replay beside it",
                         len(lines) == 3 and lines[1].split()[-1] in replays, "%s, %s" % (lines, replays))
            game.press("z")
            game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title after game over")
            game.press("Escape", hold=0.15)
            checks.check("Escape exits with status 0", game.wait_exit(30) == 0)

        # A second start reads the table back and plays the replay again before the window.
        with Game(x, args.game, os.path.join(art, "game-2.log")) as game:
            game.find_window()
            title = game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title of the second start")
            log = log_text(game)
            checks.check("the second start reads the table quietly: no replay refused, nothing set aside",
                         "without its replay" not in log and "set aside" not in log, log[-600:])
            notice_ink = title.crop(0, 0, 640, 60).count(lambda r, g, b: r > 220 and g > 200 and b < 140)
            checks.check("and says nothing on the title", notice_ink < 10, "%d pixels" % notice_ink)
            game.focus()
            game.press("Escape", hold=0.15)
            game.wait_exit(30)


if __name__ == "__main__":
    harness.run_main(NAME, body)
