"""A whole match played through the window: title, instructions, twenty pitches with
the player swinging at them by eye, the game-over screen, back to the title, and a
second match that starts straight away (no instructions the second time).

Around that one match, the best scores and the world leaderboard: a damaged best-scores
table met at the first start is set aside and said on the title; the match's game over
says NEW BEST!, the table keeps it with its replay, and a bottlebat-board started here on
127.0.0.1 (the game's settings turn online on with its address) stores it: the game over
shows WORLD RANK 1 and the board lists the score the game verified and the player's name.
A second start reads the table quietly; left alone on the title it shows the hall of
fame, then the best match's replay under REPLAY, and a key brings the title back.

With --quick (make test): title, instructions, pitches swung at until one is hit and
the score goes up, then Escape."""

import json
import os
import shutil
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Batter, Game, HarnessError, Xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "server"))
import board_support  # noqa: E402

NAME = "test_playthrough"
# Safety nets, not measures: a busy machine may draw only a few frames a second, and an
# unswung pitch takes about 500 frames.
MATCH_TIMEOUT = 120 * 60
SCREEN_TIMEOUT = 120
# The name the settings give the player, looked for on the board's page.
PLAYER = "KVTESTER"
# Where the game-over screen puts its line about the best scores: between the heading
# (down to y 99) and the total score (from y 200).
NOTE_BAND = harness.NOTE_BAND
HEADING_BAND = (340, 30, 600, 70)


def orange_in(img, band):
    return img.crop(*band).count(harness.is_orange)


def log_text(game):
    with open(game.log_path, "rb") as f:
        return f.read().decode(errors="replace")


def notice_ink(title):
    """The title's notice sits on a dark plate in the top left corner, in the marker's ink."""
    return title.crop(0, 0, 640, 60).count(lambda r, g, b: r > 220 and g > 200 and b < 140)


def open_play(game, art):
    """Title, Z, instructions, Z, play: returns the first picture of play."""
    game.find_window()
    game.focus()
    game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title screen")
    game.screenshot(os.path.join(art, "1-title.png"))

    game.press("z")
    game.wait_for(harness.is_instructions, SCREEN_TIMEOUT, "the instructions screen")
    game.screenshot(os.path.join(art, "2-instructions.png"))
    game.press("z")
    first_play = game.wait_for(harness.hud_visible, SCREEN_TIMEOUT, "the play screen's HUD")
    game.screenshot(os.path.join(art, "3-play.png"))
    return first_play


def kept_replay(game):
    """The replay the game says it kept of the match just played."""
    with open(game.log_path, "rb") as f:
        lines = [line for line in f.read().decode(errors="replace").splitlines() if line.startswith("replay: kept in ")]
    if not lines:
        raise HarnessError("the game kept no replay of the match; log tail:\n" + game.log_tail())
    return lines[-1][len("replay: kept in "):].split(" (")[0]


def edited(replay, art, name, offset, fmt, change):
    """A copy of the replay with one field changed and its checksum made good again: (path)."""
    with open(replay, "rb") as f:
        data = f.read()
    path = os.path.join(art, name)
    with open(path, "wb") as f:
        f.write(harness.replay_edited(data, offset, fmt, change))
    return path


# Where the replay's rules fingerprint and claimed score sit (docs/replay-format.md).

TALLY_ROWS = (200, 300, 380, 460, 540, 620)


def tally_ink(img):
    """Where the game-over tallies' green and yellow lettering is: the backdrop behind
    them scrolls, the lettering does not."""
    ink = []
    for y in TALLY_ROWS:
        row = img.crop(220, y - 4, 900, 40)
        ink.append(bytes(1 if harness.is_score_green(*p) or harness.is_yellow(*p) else 0
                         for p in row.samples(1)))
    return ink


def same_tallies(a, b):
    """Share of lettering pixels that differ between two game-over screens."""
    differ = total = 0
    for ra, rb in zip(tally_ink(a), tally_ink(b)):
        differ += sum(x != y for x, y in zip(ra, rb))
        total += sum(ra) + sum(rb)
    return differ / max(total, 1)


def escape_exits(game, checks):
    game.focus()
    game.press("Escape", hold=0.15)
    status = game.wait_exit(30)
    checks.check("Escape exits with status 0", status == 0,
                 "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


def quick_body(args, checks):
    """Swing at pitches until one goes back up the aisle and the score rises."""
    art = args.artifacts
    with Xvfb(art) as x, Game(x, args.game, os.path.join(art, "game.log")) as game:
        first_play = open_play(game, art)
        score0 = first_play.crop(*harness.HUD_SCORE)
        started = time.monotonic()
        batter = Batter(game, log=lambda m: print("%6.1f s  %s" % (time.monotonic() - started, m), flush=True))
        scored = over = False
        hit_at = None
        while time.monotonic() - started < MATCH_TIMEOUT and not scored and not over:
            info = batter.follow_pitch(timeout=4.0)
            if info is not None and info["went_back"] and hit_at is None:
                hit_at = time.monotonic()
            if hit_at is None:
                over = harness.is_game_over(game.grab())
                continue
            # The rack or the glass the ball meets pays out a moment after the swing.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not scored:
                screen = game.grab()
                scored = harness.hud_visible(screen) and harness.region_changed(screen, harness.HUD_SCORE, score0)
                over = harness.is_game_over(screen)
                if over:
                    break
                time.sleep(0.2)
            if not scored:
                hit_at = None  # a hit that met nothing: keep batting
        print("%.0f s of play, %d pitches followed, %d swings, %d balls seen going back"
              % (time.monotonic() - started, batter.pitches_seen, batter.swings, batter.hits_seen), flush=True)
        game.screenshot(os.path.join(art, "4-after-the-hit.png"))
        checks.check("a pitch is hit and the score rises before the match ends", scored,
                     "%d pitches followed, %d seen going back%s" % (
                         batter.pitches_seen, batter.hits_seen, ", game over first" if over else ""))
        if not over:
            escape_exits(game, checks)


def body(args, checks):
    if args.quick:
        quick_body(args, checks)
        return
    if not args.board or not os.access(args.board, os.X_OK):
        raise HarnessError("the whole match needs --board, the bottlebat-board binary: %r" % args.board)
    art = args.artifacts
    data = os.path.join(art, "data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(os.path.join(data, "scores"))
    # A table scribbled over before the game ever starts.
    with open(os.path.join(data, "scores", "best.txt"), "wb") as f:
        f.write(b"bottlebat best scores 1\n12 zz\n")
    board_dir = os.path.join(art, "board")
    shutil.rmtree(board_dir, ignore_errors=True)
    os.makedirs(board_dir)
    harness.loopback_up()
    with board_support.Board(args.board, board_dir) as board:
        address = "http://127.0.0.1:%d" % board.port
        with open(os.path.join(data, "settings.ini"), "w") as f:
            f.write("name = %s\nonline = yes\nboard = %s\n" % (PLAYER, address))
        try:
            whole_match(args, checks, art, data, address)
        finally:
            print("board log:\n" + board.log()[-1500:], flush=True)


def whole_match(args, checks, art, data, address):
    with Xvfb(art) as x, Game(x, args.game, os.path.join(art, "game.log")) as game:
        game.find_window()
        game.focus()
        title = game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title screen")
        title.save(os.path.join(art, "0-title-with-notice.png"))
        log = log_text(game)
        asides = [n for n in os.listdir(os.path.join(data, "scores")) if n.startswith("best.txt.broken-")]
        checks.check("a damaged table is set aside and said in one line of the log",
                     len(asides) == 1 and log.count("set aside as") == 1, "%s; log:\n%s" % (asides, log))
        checks.check("the title says so too", notice_ink(title) > 40, "%d pixels of the notice's ink" % notice_ink(title))

        first_play = open_play(game, art)
        score0 = first_play.crop(*harness.HUD_SCORE)
        # The count starts at 20: its "2" and "0" are the references for reading it
        # later; the "1" is cut the first time the count is clearly no longer 20.
        tens = harness.PITCH_TENS[:2]
        digits = {"2": first_play.crop(*harness.PITCH_TENS),
                  "0": first_play.crop(tens[0] + harness.DIGIT_ADVANCE, *harness.PITCH_TENS[1:])}

        started = time.monotonic()
        batter = Batter(game, log=lambda m: print("%6.1f s  %s" % (time.monotonic() - started, m), flush=True))
        over = None
        tens_left_two_at = None   # when the count first fell below 20
        tens_zero_at = None       # ... and below 10
        zero_reads = 0
        shots = 0
        while time.monotonic() - started < MATCH_TIMEOUT:
            info = batter.follow_pitch(timeout=4.0)
            screen = game.grab()
            if harness.is_game_over(screen):
                over = screen
                break
            now = time.monotonic() - started
            read = harness.read_digit(screen, tens[0], tens[1], first_play, digits)
            if read is not None and "1" not in digits and read[1]["2"] < 0.5:
                drift = harness.hud_drift(screen, first_play)
                digits["1"] = screen.crop(tens[0] + drift[0], tens[1] + drift[1], *harness.PITCH_TENS[2:])
                digits["1"].save(os.path.join(art, "count-tens-1.png"))
                tens_left_two_at = now
                print("%6.1f s  count below 20: %s" % (now, read[1]), flush=True)
            elif read is not None and "1" in digits and tens_zero_at is None:
                zero_reads = zero_reads + 1 if read[0] == "0" else 0
                if zero_reads >= 2:  # two pitches in a row: a flicker of the view is not enough
                    tens_zero_at = now
                    screen.crop(440, 0, 400, 80).save(os.path.join(art, "count-below-10.png"))
                    print("%6.1f s  count below 10: %s" % (now, read[1]), flush=True)
            if info is not None and shots < 6:
                shots += 1
                game.screenshot(os.path.join(art, "4-pitch-%d.png" % shots))
        elapsed = time.monotonic() - started
        print("match: %.0f s, %d pitches followed, %d swings, %d balls seen going back"
              % (elapsed, batter.pitches_seen, batter.swings, batter.hits_seen), flush=True)

        checks.check("the pitch count falls below 20 and then below 10",
                     tens_left_two_at is not None and tens_zero_at is not None
                     and tens_zero_at > tens_left_two_at,
                     "below 20 after %s s, below 10 after %s s (two reads in a row)" % (
                         tens_left_two_at and round(tens_left_two_at), tens_zero_at and round(tens_zero_at)))
        if not checks.check("the match ends on the game-over screen", over is not None,
                            "after %.0f s" % elapsed):
            game.screenshot(os.path.join(art, "5-no-game-over.png"))
            raise HarnessError("no game-over screen within %d s" % MATCH_TIMEOUT)
        over.save(os.path.join(art, "5-game-over.png"))
        time.sleep(0.5)
        settled = game.grab()
        checks.check("the game over says NEW BEST! under its heading", orange_in(settled, NOTE_BAND) > 150,
                     "%d orange pixels in the band" % orange_in(settled, NOTE_BAND))
        checks.check("the heading is left as it was (no orange in it)",
                     orange_in(settled, HEADING_BAND) < 20 and harness.big_heading(settled) > 400)
        log = log_text(game)
        checks.check("the log says the match is best score number 1", "is best score number 1" in log, log[-600:])
        with open(os.path.join(data, "scores", "best.txt")) as f:
            lines = f.read().splitlines()
        replays = [n for n in os.listdir(os.path.join(data, "scores")) if n.endswith(".bbr")]
        checks.check("the table holds the match with its replay beside it",
                     len(lines) == 3 and lines[1].split()[-1] in replays, "%s, %s" % (lines, replays))

        # The board plays the match again before it answers; the rank comes when it does.
        ranked = game.wait_for(harness.has_world_rank, SCREEN_TIMEOUT,
                               "WORLD RANK under the tallies", interval=0.5)
        ranked.save(os.path.join(art, "5-game-over-world-rank.png"))
        log = log_text(game)
        checks.check("the game over shows WORLD RANK 1 once the board answers",
                     "world rank 1\n" in log and orange_in(ranked, NOTE_BAND) > 150,
                     "; ".join(line for line in log.splitlines() if line.startswith("online:")))
        checks.check("and nothing else on that screen moves", same_tallies(over, ranked) < 0.02)

        # The tallies are drawn straight (no drunk view) in the HUD's font size: a total
        # or a hit count that is not all zeros shows the player's swings met the ball.
        score_zero = harness.tally_is_zero(over, harness.TALLY_TOTAL_SCORE, 8, digits["0"])
        hits_zero = harness.tally_is_zero(over, harness.TALLY_HITS, 5, digits["0"])
        checks.check("some pitches are hit (the tallies show hits and a score)",
                     not score_zero and not hits_zero,
                     "score %s, hits %s; %d balls seen going back" % (
                         "zero" if score_zero else "above zero", "zero" if hits_zero else "above zero",
                         batter.hits_seen))

        # The match is kept as a replay, and the replay holds its claim with no window.
        replay = kept_replay(game)
        size = os.path.getsize(replay)
        checks.check("the match is kept as a replay of at most 4 KB", 0 < size <= 4096, "%s: %d bytes" % (replay, size))
        status, verdict = harness.verify_replay(args.game, replay)
        checks.check("--verify with no display: the replay plays to its claim", status == 0
                     and verdict.get("verdict") == "match" and verdict.get("hits", 0) > 0, "status %d: %s" % (
                         status, verdict))

        # The board keeps what it verified itself: the same score, under the player's name.
        with urllib.request.urlopen(address + "/api/v1/scores", timeout=60) as r:
            listed = json.loads(r.read())
        entries = listed.get("scores") if isinstance(listed, dict) else None
        checks.check("the board lists the match with the score the game verified",
                     isinstance(entries, list) and len(entries) == 1 and entries[0].get("score") == verdict.get("score")
                     and entries[0].get("name") == PLAYER and entries[0].get("rank") == 1,
                     "verified %s; board: %s" % (verdict.get("score"), str(listed)[:400]))
        with urllib.request.urlopen(address + "/", timeout=60) as r:
            page = r.read().decode(errors="replace")
        checks.check("the board's page shows the player's name", PLAYER in page, page[:300])
        queued = [n for n in os.listdir(os.path.join(data, "queue")) if n.endswith(".bbr")]
        checks.check("the queue is empty once the board has the match", queued == [], "%s" % queued)

        # Forged copies: another game's rules are refused unread; a raised score does not hold.
        status, other = harness.verify_replay(args.game, edited(replay, art, "other-rules.bbr", harness.REPLAY_AT_RULES,
                                                                 "<Q", lambda v: v ^ 1))
        checks.check("a replay of other rules is refused (exit 2) and said to be so", status == 2
                     and other.get("verdict") == "unreadable" and "other rules" in other.get("reason", ""),
                     "status %d: %s" % (status, other))
        status, forged = harness.verify_replay(args.game, edited(replay, art, "score-plus-one.bbr", harness.REPLAY_AT_SCORE,
                                                                  "<I", lambda v: v + 1))
        checks.check("a replay whose claimed score was raised by one does not hold (exit 1)", status == 1
                     and forged.get("verdict") == "mismatch" and forged.get("score") == verdict.get("score"),
                     "status %d: %s" % (status, forged))

        # Z from game over goes back to the title.
        game.press("z")
        title = game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title after game over")
        title.save(os.path.join(art, "6-title-again.png"))
        checks.check("Z on game over returns to the title", harness.is_title(title))

        # The second match skips the instructions: watch every screen on the way to play.
        game.press("z")
        saw_instructions = False
        deadline = time.monotonic() + SCREEN_TIMEOUT
        while True:
            img = game.grab()
            if harness.is_instructions(img):
                saw_instructions = True
                img.save(os.path.join(art, "7-unexpected-instructions.png"))
                game.press("z")
            if harness.hud_visible(img):
                break
            if time.monotonic() > deadline:
                raise HarnessError("no play screen %d s after Z on the second title" % SCREEN_TIMEOUT)
            time.sleep(0.05)
        img.save(os.path.join(art, "7-second-match.png"))
        checks.check("the second match starts without the instructions", not saw_instructions)
        checks.check("the second match starts with a fresh score",
                     not harness.region_changed(img, harness.HUD_SCORE, score0))

        escape_exits(game, checks)

        # The replay in the window, at eight times the speed, comes to the same tallies.
        with Game(x, args.game, os.path.join(art, "replay.log"), args=["--replay", replay]) as watched:
            watched.find_window()
            watched.focus()
            watched.wait_for(lambda im: im.colour_count() >= 8, SCREEN_TIMEOUT, "the replay's first frames")
            # Held a while: at a few frames a second a quick tap can fall between two polls.
            for _ in range(3):
                watched.press("Right", hold=0.3)
                time.sleep(0.3)
            marked = watched.wait_for(lambda im: im.crop(1000, 0, 280, 90).count(harness.is_marker_ink) > 40,
                                      SCREEN_TIMEOUT, "the REPLAY marker")
            marked.save(os.path.join(art, "8-replay.png"))
            again = watched.wait_for(harness.is_game_over, MATCH_TIMEOUT, "the replay's game over")
            again.save(os.path.join(art, "9-replay-game-over.png"))
            differ = same_tallies(over, again)
            checks.check("--replay in the window reaches the same game-over tallies", differ < 0.02,
                         "%.1f%% of the lettering differs" % (100 * differ))
            watched.press("z")
            status = watched.wait_exit(30)
            checks.check("Z ends the replay with status 0", status == 0, "status %r" % status)

        # A second start reads the table back and plays the replay again before the window.
        started_at = time.monotonic()
        with Game(x, args.game, os.path.join(art, "game-2.log")) as game:
            game.find_window()
            title = game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the title of the second start")
            log = log_text(game)
            checks.check("the second start reads the table quietly: no replay refused, nothing set aside",
                         "without its replay" not in log and "set aside" not in log, log[-600:])
            checks.check("and says nothing on the title", notice_ink(title) < 10, "%d pixels" % notice_ink(title))
            game.focus()
            # Nobody touches anything: after twenty seconds of frames, the hall of fame.
            hall = game.wait_for(lambda img: harness.hall_of_fame_lines(img), SCREEN_TIMEOUT * 5, "the hall of fame")
            idle = time.monotonic() - started_at
            hall.save(os.path.join(art, "10-hall-of-fame.png"))
            # At most sixty frames a second: twenty seconds of them take at least that long
            # from the start (when the test first sees the title depends on how busy it is).
            checks.check("the hall of fame waits for twenty seconds of an untouched title", idle > 18,
                         "%.1f s after the start" % idle)
            lines = harness.hall_of_fame_lines(hall)
            checks.check("the hall of fame lists the one match played", lines == 1, "%s lines" % lines)
            game.wait_for(harness.replay_marker_shown, SCREEN_TIMEOUT * 5, "the best match's replay")
            # The replay starts on its own title: it comes to the match's play as it was played.
            playing = None
            deadline = time.monotonic() + SCREEN_TIMEOUT
            while playing is None and time.monotonic() < deadline:
                img = game.grab()
                if harness.replay_marker_shown(img) and harness.hud_visible(img):
                    playing = img
                time.sleep(0.2)
            if playing is not None:
                playing.save(os.path.join(art, "11-attract-replay.png"))
            checks.check("then the best match's replay plays its match under REPLAY", playing is not None)
            game.press("m")
            game.wait_for(lambda img: harness.is_title(img) and not harness.replay_marker_shown(img), SCREEN_TIMEOUT,
                          "the title after a key")
            time.sleep(2)
            checks.check("a key brings the title back and starts no match", harness.is_title(game.grab()))
            escape_exits(game, checks)


if __name__ == "__main__":
    def options(ap):
        ap.add_argument("--quick", action="store_true", help="play only until a pitch is hit and scores, then Escape")
        ap.add_argument("--board", help="the bottlebat-board binary the whole match is sent to")

    harness.run_main(NAME, body, options)
