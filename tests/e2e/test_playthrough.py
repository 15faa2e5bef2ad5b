"""A whole match played through the window: title, instructions, twenty pitches with
the player swinging at them by eye, the game-over screen, back to the title, and a
second match that starts straight away (no instructions the second time)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Batter, Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_playthrough"
MATCH_TIMEOUT = 12 * 60  # twenty pitches, some strikes, a slow software renderer


def body(args, checks):
    art = args.artifacts
    with Xvfb(art) as x, Game(x, args.game, os.path.join(art, "game.log")) as game:
        game.find_window()
        game.focus()
        game.wait_for(harness.is_title, 30, "the title screen")
        game.screenshot(os.path.join(art, "1-title.png"))

        game.press("z")
        game.wait_for(harness.is_instructions, 20, "the instructions screen")
        game.screenshot(os.path.join(art, "2-instructions.png"))
        game.press("z")
        first_play = game.wait_for(harness.hud_visible, 20, "the play screen's HUD")
        game.screenshot(os.path.join(art, "3-play.png"))
        score0 = first_play.crop(*harness.HUD_SCORE)
        count0 = first_play.crop(*harness.HUD_PITCH_COUNT)

        batter = Batter(game)
        started = time.monotonic()
        count_states = [count0]
        score_changed_at = None
        over = None
        shots = 0
        while time.monotonic() - started < MATCH_TIMEOUT:
            info = batter.follow_pitch(timeout=4.0)
            screen = game.grab()
            if harness.is_game_over(screen):
                over = screen
                break
            if harness.hud_visible(screen):
                if harness.region_changed(screen, harness.HUD_PITCH_COUNT, count_states[-1]):
                    count_states.append(screen.crop(*harness.HUD_PITCH_COUNT))
                if score_changed_at is None and harness.region_changed(screen, harness.HUD_SCORE, score0):
                    score_changed_at = time.monotonic() - started
            if info is not None and shots < 6:
                shots += 1
                game.screenshot(os.path.join(art, "4-pitch-%d.png" % shots))
        elapsed = time.monotonic() - started

        checks.check("the match ends on the game-over screen", over is not None,
                     "after %.0f s, %d swings" % (elapsed, batter.swings))
        checks.check("the pitch count in the HUD changes as pitches are thrown", len(count_states) >= 5,
                     "%d different counts seen" % len(count_states))
        checks.check("some pitches are hit", batter.hits_seen > 0 or score_changed_at is not None,
                     "%d balls seen going back; score %s" % (
                         batter.hits_seen, "changed after %.0f s" % score_changed_at
                         if score_changed_at is not None else "never left 00000000"))
        if over is None:
            game.screenshot(os.path.join(art, "5-no-game-over.png"))
            raise HarnessError("no game-over screen within %d s" % MATCH_TIMEOUT)
        over.save(os.path.join(art, "5-game-over.png"))

        # Z from game over goes back to the title.
        game.press("z")
        title = game.wait_for(harness.is_title, 20, "the title after game over")
        title.save(os.path.join(art, "6-title-again.png"))
        checks.check("Z on game over returns to the title", harness.is_title(title))

        # The second match skips the instructions: watch every screen on the way to play.
        game.press("z")
        saw_instructions = False
        deadline = time.monotonic() + 20
        while True:
            img = game.grab()
            if harness.is_instructions(img):
                saw_instructions = True
                img.save(os.path.join(art, "7-unexpected-instructions.png"))
                game.press("z")
            if harness.hud_visible(img):
                break
            if time.monotonic() > deadline:
                raise HarnessError("no play screen 20 s after Z on the second title")
            time.sleep(0.05)
        img.save(os.path.join(art, "7-second-match.png"))
        checks.check("the second match starts without the instructions", not saw_instructions)
        checks.check("the second match starts with a fresh score",
                     not harness.region_changed(img, harness.HUD_SCORE, score0))

        game.focus()
        game.press("Escape", hold=0.15)
        status = game.wait_exit(5)
        checks.check("Escape exits with status 0", status == 0,
                     "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


if __name__ == "__main__":
    harness.run_main(NAME, body)
