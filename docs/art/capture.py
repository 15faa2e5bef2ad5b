"""Screenshots of the real game for the art review: the title, play sober, play
after 5 and after 10 drinks, and the game-over tallies.

    python3 docs/art/capture.py --game build-art/bottlebat --prefix after_ [--data DIR] [--display 61]

It plays one match without swinging, so every strike is a drink and the drink
level is 20 less the pitches left, read from the HUD. The batter drinks a
while after the strike, so the level the HUD shows can lag a drink or two
behind the count on a slow, software-rendered run: look at each picture's
MODE name before naming it (SOBER 0, OKAY 1, MELLOW 2, BUZZING 3, TOASTY 4,
WONKY 5, PISSED 6, BLOTTO 7, PICKLED 8, FUBAR 9, BLARGH 10). --only-10
waits for eleven strikes, when the level is surely 10. --data runs the game on another copy
of gfx/, sfx/ and shader/ (for pictures of the art as it was). --close-ups takes only the
title (prompt shown), the start of play, a pitch with its trail and a swing. Not a test."""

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


class OwnDisplay:
    """An X server on one fixed display number, so we keep out of others' ranges."""

    def __init__(self, number):
        self.display = ":%d" % number
        self.proc = subprocess.Popen(harness.xvfb_command(number, (1280, 960)),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def digit_templates():
    """The bubble font's digits as the HUD draws them (twice the font's size):
    for each digit, a list of (dx, dy, ink) samples in its 32 x 32 box."""
    sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
    sys.dont_write_bytecode = True
    import fonts
    raw = subprocess.run(["/usr/bin/convert", os.path.join(ROOT, "gfx", "16x_bubble.png"), "ppm:-"],
                         capture_output=True, check=True).stdout
    sheet = harness.Image.from_ppm(raw)

    def get(x, y):
        i = (y * sheet.w + x) * 3
        return tuple(sheet.data[i:i + 3]) + (255,)
    recs = fonts.parse_font_sheet(get, sheet.w, sheet.h)
    out = []
    for d in range(10):
        x0, y0, w, h = recs[16 + d]
        samples = []
        for y in range(0, 2 * h, 2):
            for x in range(0, 2 * w, 2):
                r, g, b, _ = get(x0 + x // 2, y0 + y // 2)
                samples.append((x, y, min(r, g, b) > 200))
        out.append(samples)
    return out


def read_pitches(img, templates):
    """The HUD's pitch count, read by matching both digits against the font,
    letting the whole number sit up to 24 px off (the drunk camera sways)."""
    def bright(x, y):
        i = (y * img.w + x) * 3
        return min(img.data[i:i + 3]) > 150 if 0 <= x < img.w and 0 <= y < img.h else False
    best = None
    for dy in range(-24, 25, 4):
        for dx in range(-24, 25, 4):
            total, digits = 0.0, []
            for pos in range(2):
                ox, oy = 596 + 33 * pos + dx, 28 + dy
                scores = []
                for t in templates:
                    sc = 0
                    for x, y, ink in t:
                        if bright(ox + x, oy + y):
                            sc += 1 if ink else -1
                    scores.append(sc)
                top = max(scores)
                digits.append(scores.index(top))
                total += top
            if best is None or total > best[0]:
                best = (total, digits[0] * 10 + digits[1])
    return best[1]


def save(game, prefix, name):
    path = os.path.join(OUT, prefix + name + ".png")
    game.grab().save(path)
    print("saved", os.path.relpath(path, ROOT), flush=True)


def wait_level(game, templates, level, timeout=3600):
    """No swings, so every pitch that counts is a strike and a drink: the
    drink level is 20 less the pitches left. Wait for it, twice in a row."""
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        img = game.grab()
        if harness.is_game_over(img):
            raise harness.HarnessError("game over before drink level %d" % level)
        left = read_pitches(img, templates)
        seen = (seen + [left])[-2:]
        if seen == [20 - level] * 2:
            print("pitches left", left, "-> drink level", level, flush=True)
            return
        time.sleep(0.5)
    raise harness.HarnessError("drink level %d not reached" % level)


def wait_past_ten(game, templates, timeout=3600):
    """Until eleven strikes have gone by (9 pitches left or fewer, read the
    same three times running): the tenth drink is then long down and the
    level stays at 10 until the match ends."""
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        left = read_pitches(game.grab(), templates)
        seen = (seen + [left])[-3:]
        if len(seen) == 3 and len(set(seen)) == 1 and 1 <= left <= 9:
            print("pitches left", left, "-> drink level 10", flush=True)
            return
        time.sleep(1.0)
    raise harness.HarnessError("drink level 10 not reached")


def wait_name_change(game, timeout=120):
    """Until the HUD's drink-level name is no longer the one shown now."""
    region = (40, 26, 230, 36)
    before = game.grab(region)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if harness.region_changed(game.grab(), region, before, max_shift=12):
            print("the drink-level name changed", flush=True)
            return
        time.sleep(0.3)
    print("the drink-level name did not change within %d s" % timeout, flush=True)


def prompt_ink(img):
    """Pure white in the title prompt's box: most when the blinking prompt is fully shown."""
    return img.crop(487, 936, 306, 16).count(lambda r, g, b: min(r, g, b) > 235)


def close_ups(game, prefix):
    """The pictures the last art pass changed, from one short stretch of play: the title
    with its prompt at full strength, play as it starts (the racks), a pitch on its way
    with its trail of puffs, and a swing (the bat)."""
    game.wait_for(harness.is_title, 60, "the title")
    time.sleep(1.0)
    best = None
    for _ in range(40):
        shot = game.grab()
        if best is None or prompt_ink(shot) > prompt_ink(best):
            best = shot
        time.sleep(0.1)
    best.save(os.path.join(OUT, prefix + "title.png"))
    print("saved title, prompt ink", prompt_ink(best), flush=True)
    game.press("z")
    game.wait_for(harness.is_instructions, 30, "the instructions")
    game.press("z")
    game.wait_for(harness.hud_visible, 30, "play")
    time.sleep(2.0)
    save(game, prefix, "play_level0")
    # The pitch: the frame where most of the aisle has changed from the quiet room while
    # the ball is still well short of the batter, so its trail of puffs is long.
    quiet = game.grab(harness.AISLE)
    best, best_score = None, 0
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        shot = game.grab()
        aisle = shot.crop(*harness.AISLE)
        score = aisle.diff_fraction(quiet, threshold=60, step=2)
        if score > best_score:
            best, best_score = shot, score
        if best_score > 0 and score < best_score / 3 and time.monotonic() > deadline - 30:
            break
        time.sleep(0.05)
    if best is not None:
        best.save(os.path.join(OUT, prefix + "pitch.png"))
        print("saved pitch, aisle changed %.3f" % best_score, flush=True)
    # The swing: the heavy swing's key held, the batter caught mid-swing.
    game.key_down("x")
    time.sleep(0.12)
    save(game, prefix, "swing")
    game.key_up("x")
    game.press("Escape", hold=0.15)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--data", default=ROOT)
    ap.add_argument("--display", type=int, default=61)
    ap.add_argument("--stop-at-5", action="store_true", help="only the title and levels 0 and 5")
    ap.add_argument("--only-10", action="store_true", help="only drink level 10, read off the HUD")
    ap.add_argument("--close-ups", action="store_true",
                    help="only the title, play at the start, a pitch with its trail and a swing")
    args = ap.parse_args()
    # a kill still runs the clean-up below: the game and our X server go too
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    x = OwnDisplay(args.display)
    log = os.path.join("/tmp", "capture_%s.log" % args.prefix.strip("_"))
    try:
        with harness.Game(x, os.path.abspath(args.game), log, cwd=args.data) as game:
            game.find_window()
            game.focus()
            if args.close_ups:
                close_ups(game, args.prefix)
                return
            game.wait_for(harness.is_title, 60, "the title")
            time.sleep(1.5)
            save(game, args.prefix, "title")
            game.press("z")
            game.wait_for(harness.is_instructions, 30, "the instructions")
            game.press("z")
            game.wait_for(harness.hud_visible, 30, "play")
            time.sleep(2.0)
            save(game, args.prefix, "play_level0")
            templates = digit_templates()
            print("pitches read at the start:", read_pitches(game.grab(), templates), flush=True)
            if args.only_10:
                wait_past_ten(game, templates)
                save(game, args.prefix, "play_level10")
                game.press("Escape", hold=0.15)
                return
            started = time.monotonic()
            wait_level(game, templates, 5)
            five = time.monotonic() - started
            # The count drops with the strike; the drink comes after it, when the
            # MODE name changes. Then let the next pitch get under way.
            wait_name_change(game)
            time.sleep(3.0)
            save(game, args.prefix, "play_level5")
            if args.stop_at_5:
                game.press("Escape", hold=0.15)
                return
            # Ten or more strikes is drink level 10 (it stops there), and a
            # heavily drunk HUD is hard to read back: wait as long again as
            # the first five strikes took, and a half more, then read it.
            time.sleep(five * 1.5)
            print("pitches read for level 10:", read_pitches(game.grab(), templates), flush=True)
            save(game, args.prefix, "play_level10")
            game.wait_for(harness.is_game_over, 3600, "game over", interval=1.0)
            time.sleep(1.0)
            save(game, args.prefix, "game_over")
            game.press("Escape", hold=0.15)
    finally:
        x.stop()


if __name__ == "__main__":
    main()
