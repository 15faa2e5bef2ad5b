"""The Windows build, played under wine on its own X server.

The .exe from build-windows/dist/ runs in a wine prefix this test makes for itself: its
window, its title (set beside the Linux build's title on the same screen), the title ->
instructions -> play flow, the bat and swing keys, and both ways out (Escape and a close
request) with status 0. Then the unit tests and the bot's matches, cross-built for
Windows, run under wine; the matches must come out the same as the Linux build's, the
world trace bit for bit. The idle match goes online: a Linux bottlebat-board on 127.0.0.1
takes it over Winsock, and its game over shows WORLD RANK 1.

A missing tool or file is a failure, never a skip. Every wait is "until the screen shows
it, or a generous time-out": wine on a busy machine may draw a few frames a second.
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402
from harness import Checks, HarnessError, Image, Interrupted  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "server"))
import board_support  # noqa: E402

REPO_ROOT = harness.REPO_ROOT
WINDOW_NAME = harness.WINDOW_NAME
FRAME_W, FRAME_H = 1280, 960
# A Windows desktop has a task bar and window frames: the game opens at 1280 x 960 only
# where the monitor has room for them too, so this screen is larger than the frame.
SCREEN_W, SCREEN_H = 1600, 1200
# Display numbers of this test's own X server; the other window tests use :90 and up.
DISPLAYS = range(81, 90)

# Safety nets, not measures.
PREFIX_TIMEOUT = 600
SCREEN_TIMEOUT = 120
EXIT_TIMEOUT = 60
PROGRAM_TIMEOUT = 1800

# The batter stands at the left end of the aisle (window coordinates x, y, w, h).
BATTER = (30, 400, 170, 180)
# Where the title shows the same thing in every run at every moment: the wall and window
# along the top, the floor on the left and the doors on the right. The faces bob, the logo
# pulses, and the racks are stocked afresh with every start.
TITLE_STILL_BANDS = ((0, 0, FRAME_W, 170), (0, 600, 170, 300), (870, 700, 410, 200))

# Windows' own libraries: anything else imported would have to ship beside the .exe.
SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll",
               "opengl32.dll", "winmm.dll", "ole32.dll", "comdlg32.dll", "ws2_32.dll", "shlwapi.dll"}


# --------------------------------------------------------------------------- tools

def require_tools():
    missing = [t for t in ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "gcc", "x86_64-w64-mingw32-objdump")
               if shutil.which(t) is None]
    missing += [p for p in (harness.IMPORT, harness.CONVERT) if not os.access(p, os.X_OK)]
    if missing:
        raise HarnessError("missing tools: " + ", ".join(missing))


def require_files(args):
    needed = [os.path.join(args.dist, p) for p in ("bottlebat.exe", "README.txt", "gfx", "sfx", "shader/chroma.fs")]
    needed += [os.path.join(args.tests, p) for p in ("unit_tests.exe", "long_run.exe", "world_trace.exe")]
    needed += [linux_program(args, p) for p in ("bottlebat", "long_run", "world_trace")]
    needed.append(args.board)
    missing = [p for p in needed if not os.path.exists(p)]
    if missing:
        raise HarnessError("missing build outputs: " + ", ".join(missing))


# --------------------------------------------------------------------------- X server

class OwnXvfb:
    """An X server on the first free display of DISPLAYS, screen SCREEN_W x SCREEN_H."""

    def __init__(self, log_dir):
        self.log_path = os.path.join(log_dir, "xvfb.log")
        self.proc = None
        self.display = None

    def __enter__(self):
        for n in DISPLAYS:
            if os.path.exists("/tmp/.X%d-lock" % n) or harness._abstract_socket_answers(n):
                continue
            with open(self.log_path, "wb") as log:
                proc = subprocess.Popen(harness.xvfb_command(n, (SCREEN_W, SCREEN_H)), stdout=log, stderr=log,
                                        preexec_fn=harness._own_session_dying_with_us)
            if harness.Xvfb._wait_ready(n, proc) and harness.Xvfb._owns_lock(n, proc) and self._is_ours(n):
                self.proc, self.display = proc, ":%d" % n
                return self
            harness._end(proc)
        raise HarnessError("no free X display among :%d-:%d" % (DISPLAYS[0], DISPLAYS[-1]))

    @staticmethod
    def _is_ours(n):
        env = dict(os.environ, DISPLAY=":%d" % n)
        r = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True, text=True)
        return r.stdout.split() == [str(SCREEN_W), str(SCREEN_H)]

    def __exit__(self, *exc):
        if self.proc is not None:
            harness._end(self.proc)


# --------------------------------------------------------------------------- wine

class WinePrefix:
    """A fresh wine prefix and home of this test's own, removed at the end, with its
    wine server stopped (only this prefix's: WINEPREFIX names it)."""

    def __init__(self, display, log_dir):
        self.root = tempfile.mkdtemp(prefix="bottlebat-wine-")
        self.log_dir = log_dir
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(self.root, "prefix"),
            "HOME": self.root,
            "DISPLAY": display,
            "WINEDEBUG": "-all",
            # No Mono or Gecko: the game needs neither, and looking for them asks to download.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "SDL_AUDIODRIVER"):
            self.env.pop(name, None)
        # No sound card here: a null default device gives the game's audio a place to play.
        with open(os.path.join(self.root, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")

    def __enter__(self):
        started = time.monotonic()
        with open(os.path.join(self.log_dir, "wineboot.log"), "wb") as log:
            r = subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, timeout=PREFIX_TIMEOUT)
        if r.returncode != 0:
            raise HarnessError("wineboot -i failed with status %d" % r.returncode)
        self.boot_seconds = time.monotonic() - started
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, exe, argv, cwd, timeout=PROGRAM_TIMEOUT):
        """Runs a console program to its end: (status, stdout, stderr)."""
        r = subprocess.run(["wine", exe] + argv, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


# --------------------------------------------------------------------------- the game in its window

class WindowedGame(harness.Game):
    """One run of the game (the .exe under wine, or the Linux build) in a window on our
    screen. Pictures are grabbed from the window and given in window coordinates, so the
    e2e harness's screen readers (title, instructions, HUD) apply unchanged."""

    def __init__(self, argv, cwd, env, log_path):
        self.argv, self.cwd, self.env, self.log_path = argv, cwd, env, log_path
        self.proc = None
        self.window = None
        self.origin = (0, 0)
        self._log = None
        self._hands = None

    def start(self):
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(self.argv, cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     preexec_fn=harness._own_session_dying_with_us)

    def _x(self, *argv, check=True):
        # Under wine an X call can take a while: a longer time-out than the harness's.
        return super()._x(*argv, timeout=30, check=check)

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def find_window(self, timeout=SCREEN_TIMEOUT):
        # Only visible windows: while setting up OpenGL the game briefly makes a hidden
        # window of the same name, which is gone a moment later.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assert_alive("before its window appeared")
            ids = self._x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_NAME,
                          check=False).stdout.split()
            if ids:
                self.window = ids[0]
                return self.window
            time.sleep(0.2)
        raise HarnessError("no visible window named %r within %.0f s" % (WINDOW_NAME, timeout))

    def geometry(self):
        out = self._x("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        x, y, w, h = (int(vals[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        self.origin = (x, y)
        return x, y, w, h

    def grab(self, region=None):
        x, y, w, h = region or (0, 0, FRAME_W, FRAME_H)
        ox, oy = self.origin
        r = subprocess.run([harness.xhelper(), "grab", str(ox + x), str(oy + y), str(w), str(h)], env=self.env,
                           capture_output=True, timeout=30)
        if r.returncode != 0:
            raise HarnessError("screen grab failed: " + r.stderr.decode(errors="replace"))
        return Image.from_ppm(r.stdout, x, y)

    def wait_for(self, predicate, what, region=None, timeout=SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assert_alive("while waiting for " + what)
            img = self.grab(region)
            if predicate(img):
                return img
            time.sleep(0.1)
        raise HarnessError("timed out after %.0f s waiting for %s" % (timeout, what))

    def settled(self, region, what):
        """A picture of region once two grabs a fifth of a second apart agree."""
        def same_as_before(img, last=[None]):
            before, last[0] = last[0], img
            return before is not None and img.diff_fraction(before, threshold=24, step=2) == 0.0
        return self.wait_for(lambda img: (time.sleep(0.2), same_as_before(img))[1], what, region)

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        return super().wait_exit(timeout)


def drawn(img):
    return img.colour_count() >= 2


def title_pictures(game, count=3):
    """A few title pictures, a moment apart, once the title is up."""
    game.wait_for(drawn, "anything drawn in the window")
    game.wait_for(harness.is_title, "the title screen")
    pictures = []
    for _ in range(count):
        time.sleep(0.4)
        pictures.append(game.grab())
    return pictures


def still_band_difference(a, b):
    """Share of the title's unmoving parts that differ between two pictures."""
    return max(a.crop(*band).diff_fraction(b.crop(*band), threshold=24, step=2) for band in TITLE_STILL_BANDS)


# --------------------------------------------------------------------------- checks

def check_exe(args, checks):
    exe = os.path.join(args.dist, "bottlebat.exe")
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout
    dlls = sorted({line.split(":", 1)[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line})
    foreign = [d for d in dlls if d not in SYSTEM_DLLS]
    checks.check("the .exe loads only Windows' own libraries", bool(dlls) and not foreign,
                 "imports %s%s" % (", ".join(dlls), ("; not Windows': " + ", ".join(foreign)) if foreign else ""))
    checks.check("the .exe is a window program (no console window)", "(Windows GUI)" in out,
                 next((line.strip() for line in out.splitlines() if line.strip().startswith("Subsystem")), "?"))


def linux_title(args, x):
    """The Linux build's title pictures on the same screen, to set the Windows one beside."""
    env = dict(os.environ, DISPLAY=x.display)
    env.pop("SDL_AUDIODRIVER", None)
    log = os.path.join(args.artifacts, "linux-title.log")
    with WindowedGame([os.path.abspath(os.path.join(args.linux, "bottlebat"))], REPO_ROOT, env, log) as game:
        game.find_window()
        game.geometry()
        pictures = title_pictures(game)
        pictures[0].save(os.path.join(args.artifacts, "linux-title.png"))
        game.focus()
        game.press("Escape", hold=0.15)
        game.wait_exit()
    return pictures


def batter_responds(game, checks):
    """Up and Down each change how the batter stands while held, and letting go brings
    the plain stance back; X swings at the next pitch. None of them is lost."""
    idle = game.settled(BATTER, "the batter standing still")
    poses = {}
    for key in ("Up", "Down"):
        poses[key] = held_pose(game, key, idle, SCREEN_TIMEOUT)
        try:
            back = game.wait_for(lambda img: img.diff_fraction(idle, threshold=40, step=2) < 0.005,
                                 "the plain stance after letting go of " + key, BATTER)
        except HarnessError as exc:
            print("key %s: %s" % (key, exc), flush=True)
            back = None
        checks.check("key %s reaches the game" % key, poses[key] is not None and back is not None,
                     "the batter's pose changed while it was held, and came back")
    if poses["Up"] is not None and poses["Down"] is not None:
        apart = poses["Up"].diff_fraction(poses["Down"], threshold=40, step=2)
        checks.check("Up and Down are told apart", apart > 0.02, "%.1f%% of the batter differs" % (100 * apart))
    # A swing is taken only at a pitch in flight: X stays held until the next one comes.
    swung = held_pose(game, "x", idle, SCREEN_TIMEOUT)
    checks.check("key X reaches the game", swung is not None, "the batter swung at the next pitch")


def held_pose(game, key, idle, timeout):
    """The batter's picture once it differs from idle with key held, or None."""
    game.focus()
    game.key_down(key)
    try:
        return game.wait_for(lambda img: img.diff_fraction(idle, threshold=40, step=2) > 0.02,
                             "the batter to answer " + key, BATTER, timeout=timeout)
    except HarnessError as exc:
        print("key %s: %s" % (key, exc), flush=True)
        return None
    finally:
        game.key_up(key)


def wait_for_size(game, size, timeout=SCREEN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        game.assert_alive("while waiting for a window of %dx%d" % size)
        if game.geometry()[2:] == size:
            return True
        time.sleep(0.2)
    return False


def toggle_fullscreen(game, size):
    """F11 held until the window takes the size (a frame may take longer than a short
    press on a busy machine), then let go."""
    game.focus()
    game.key_down("F11")
    try:
        return wait_for_size(game, size)
    finally:
        game.key_up("F11")


def fullscreen_and_back(game, checks):
    """F11 covers the whole screen with the picture; F11 again gives the window back."""
    full = toggle_fullscreen(game, (SCREEN_W, SCREEN_H))
    detail = "%dx%d" % game.geometry()[2:]
    if full:
        # The 4:3 picture fills this 4:3 screen: the title, at the screen's scale.
        picture = game.wait_for(lambda img: img.colour_count() >= 8, "the picture fullscreen",
                                (0, 0, SCREEN_W, SCREEN_H))
        detail += ", %d colours on the screen" % picture.colour_count()
    checks.check("F11 goes fullscreen", full, detail)
    back = toggle_fullscreen(game, (FRAME_W, FRAME_H))
    checks.check("F11 again comes back to the 1280x960 window", back, "%dx%d" % game.geometry()[2:])


def play_the_exe(args, checks, x, wine, linux_pictures):
    exe = os.path.abspath(os.path.join(args.dist, "bottlebat.exe"))
    dist = os.path.abspath(args.dist)
    # Run 1: window, title, the way into play, the keys, Escape.
    log = os.path.join(args.artifacts, "run1-escape.log")
    with WindowedGame(["wine", exe], dist, wine.env, log) as game:
        started = time.monotonic()
        game.find_window()
        game.wait_for(drawn, "anything drawn in the window")
        print("window with a picture %.1f s after start" % (time.monotonic() - started), flush=True)
        name = game.window_name()
        checks.check("window title", name == WINDOW_NAME, repr(name))
        _, _, w, h = game.geometry()
        checks.check("window size 1280x960", (w, h) == (FRAME_W, FRAME_H), "%dx%d" % (w, h))

        pictures = title_pictures(game)
        pictures[0].save(os.path.join(args.artifacts, "windows-title.png"))
        colours = pictures[0].colour_count()
        checks.check("title is drawn", colours >= 8 and harness.is_title(pictures[0]), "%d distinct colours" % colours)
        # The two builds' titles never hold still at the same moment: the closest pair is
        # compared, over the parts of the room that never move.
        difference = min(still_band_difference(a, b) for a in pictures for b in linux_pictures)
        checks.check("title matches the Linux build's", difference < 0.01,
                     "%.2f%% of the still parts differ" % (100 * difference))
        moved = pictures[0].diff_fraction(pictures[-1], threshold=24, step=2)
        checks.check("title animates", moved > 0.0005, "%.2f%% changed in %.1f s" % (100 * moved, 0.4 * 2))

        game.focus()
        game.press("z")
        game.wait_for(harness.is_instructions, "the instructions after Z")
        checks.check("Z held and released leads to the instructions", True)
        game.press("z")
        play = game.wait_for(harness.hud_visible, "the play screen's HUD after Z")
        checks.check("Z again leads to play", True)
        play.save(os.path.join(args.artifacts, "windows-play.png"))
        batter_responds(game, checks)

        game.focus()
        game.press("Escape", hold=0.15)
        status = game.wait_exit()
        checks.check("Escape exits with status 0", status == 0,
                     "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))
        text = game.log_text()
        checks.check("raylib's log reaches the console, RGFW backend", "Platform backend: DESKTOP (RGFW)" in text)
        missing = [line for line in text.splitlines() if "FILEIO" in line and "Failed" in line]
        checks.check("every data file found beside the .exe", not missing, "; ".join(missing[:3]))

    # Run 2: fullscreen and back, then closed the way a window manager's close button would.
    log = os.path.join(args.artifacts, "run2-fullscreen-close.log")
    with WindowedGame(["wine", exe], dist, wine.env, log) as game:
        game.find_window()
        game.geometry()
        game.wait_for(harness.is_title, "the title screen")
        fullscreen_and_back(game, checks)
        game.close_like_wm()
        status = game.wait_exit()
        checks.check("close button exits with status 0", status == 0,
                     "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


# The name the settings give the player, looked for in the log and on the board.
PLAYER = "WINTESTER"
# An idle match: twenty pitches left to go by, each a strike or a ball. Safety net only.
IDLE_MATCH_TIMEOUT = 30 * 60
# Twenty seconds of untouched title, then ten of the hall of fame, at a few frames a
# second. Safety net only.
ATTRACT_TIMEOUT = 10 * 60


def press_until(game, key, shows, what):
    """Presses the key until the screen shows what it should: at a few frames a second a
    press can fall between two of the game's looks at the keyboard, so it is offered again
    again after a while (long enough for the title to fade out at a few frames a second)."""
    deadline = time.monotonic() + SCREEN_TIMEOUT
    while True:
        game.focus()
        game.press(key, hold=0.3)
        offered = time.monotonic()
        while time.monotonic() - offered < 15.0:
            game.assert_alive("while waiting for " + what)
            if shows(game.grab()):
                return
            time.sleep(0.2)
        if time.monotonic() > deadline:
            raise HarnessError("timed out after %.0f s waiting for %s" % (SCREEN_TIMEOUT, what))


def start_idle_match(game, what):
    """Title, Z, instructions, Z, play; then the match is left to play itself out."""
    game.find_window()
    game.geometry()
    game.wait_for(harness.is_title, what + ": the title")
    press_until(game, "z", harness.is_instructions, what + ": the instructions")
    press_until(game, "z", harness.hud_visible, what + ": the play screen")


def kept_replay(game, what):
    """Waits for the game's word that it kept the finished match; returns the path it gave."""
    deadline = time.monotonic() + IDLE_MATCH_TIMEOUT
    while time.monotonic() < deadline:
        game.assert_alive("while %s plays" % what)
        with open(game.log_path, "rb") as f:
            text = f.read().decode(errors="replace")
        for line in text.splitlines():
            if line.startswith("replay: kept in "):
                return line[len("replay: kept in "):].split(" (")[0].strip()
        time.sleep(1.0)
    raise HarnessError("%s kept no replay within %d s" % (what, IDLE_MATCH_TIMEOUT))


def app_data(wine):
    """The game's folder under the prefix's APPDATA, as the host sees it."""
    return os.path.join(wine.env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Roaming", "Bottlebat")


def first_best_score(args, checks, game):
    """The idle match is the prefix's first: its game over says NEW BEST!, and once the
    board has answered, its WORLD RANK. Z then Escape leave the way a player would, so the
    table is written and the .exe ends well. Returns the score the game kept, or None."""
    over = game.wait_for(harness.is_game_over, "the idle match's game over")
    time.sleep(0.5)
    over = game.grab()
    over.save(os.path.join(args.artifacts, "windows-game-over.png"))
    orange = over.crop(*harness.NOTE_BAND).count(harness.is_orange)
    checks.check("the .exe's first match ends on NEW BEST!", harness.has_note(over),
                 "%d orange pixels under the heading" % orange)
    best = re.search(r"\b(\w+)'s (\d+) is best score number 1\r?$", game.log_text(), re.M)
    checks.check("its log says the match is best score number 1", best is not None and best.group(1) == PLAYER,
                 game.log_text()[-600:])
    world_rank_shown(args, checks, game)
    press_until(game, "z", lambda img: harness.is_title(img) and harness.hall_of_fame_lines(img) is None,
                "the title after game over")
    game.press("Escape", hold=0.15)
    status = game.wait_exit()
    checks.check("the .exe ends with status 0 after its match", status == 0, "status %r" % status)
    return int(best.group(2)) if best else None


def world_rank_shown(args, checks, game):
    """The board plays the match again before it answers; the rank comes when it does."""
    try:
        ranked = game.wait_for(harness.has_world_rank,
                               "WORLD RANK under the tallies")
    except HarnessError as exc:
        print(exc, flush=True)
        ranked = game.grab()
    ranked.save(os.path.join(args.artifacts, "windows-game-over-world-rank.png"))
    text = game.log_text()
    orange = ranked.crop(*harness.WORLD_RANK_BAND).count(harness.is_orange)
    checks.check("the game over shows WORLD RANK 1 once the board answers",
                 orange > 150 and re.search(r"world rank 1\r?$", text, re.M) is not None,
                 "%d orange pixels under the tallies; %s" % (
                     orange, "; ".join(line.strip() for line in text.splitlines() if line.startswith("online:"))))


def online_settings(wine, address):
    """settings.ini in APPDATA\\Bottlebat, where the .exe reads it, turned online with the
    test's board. Written afresh: the window's state an earlier run kept (fullscreen, had
    its F11 check failed) would leave this match's pictures where they are not looked for."""
    roaming = [p for p in glob.glob(os.path.join(wine.env["WINEPREFIX"], "drive_c", "users", "*", "AppData",
                                                 "Roaming")) if os.path.basename(os.path.dirname(os.path.dirname(p)))
               != "Public"]
    if len(roaming) != 1:
        raise HarnessError("no one APPDATA folder in the prefix: %s" % roaming)
    folder = os.path.join(roaming[0], "Bottlebat")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("name = %s\nonline = yes\nboard = %s\n" % (PLAYER, address))


def on_the_board(checks, wine, board, address, score, text):
    """What the board and the .exe's data folder hold once the match is sent."""
    status, listed = board.json("GET", "/api/v1/scores")
    entries = listed.get("scores") if isinstance(listed, dict) else None
    checks.check("the board lists the match with the score the game showed, under the player's name",
                 status == 200 and score is not None and isinstance(entries, list) and len(entries) == 1
                 and entries[0].get("score") == score and entries[0].get("name") == PLAYER
                 and entries[0].get("rank") == 1,
                 "the game showed %s; board %s: %s" % (score, status, str(listed)[:400]))
    said = re.search(r"^online: %s's %s is on the board at %s, world rank 1\r?$" % (PLAYER, score, re.escape(address)),
                     text, re.M)
    checks.check("the .exe's log has its \"on the board\" line", said is not None,
                 "; ".join(line.strip() for line in text.splitlines() if line.startswith("online:")) or text[-600:])
    queues = glob.glob(os.path.join(app_data(wine), "queue"))
    left = sorted(os.path.relpath(os.path.join(top, n), queues[0]) for top, _, names in os.walk(queues[0])
                  for n in names) if len(queues) == 1 else None
    checks.check("the queue in APPDATA\\Bottlebat\\queue ends empty", left == [], "found %s: %s" % (queues, left))


def attract_under_wine(args, checks, wine):
    """The .exe started again reads its table back from APPDATA and, left alone on the
    title for twenty seconds of frames, shows the hall of fame with that one match, then
    its replay under REPLAY. A key brings the title back and Escape ends it."""
    tables = glob.glob(os.path.join(app_data(wine), "scores", "best.txt"))
    lines = []
    if tables:
        with open(tables[0]) as f:
            lines = f.read().splitlines()
    checks.check("the .exe keeps its best scores in APPDATA\\Bottlebat\\scores\\best.txt",
                 len(tables) == 1 and len(lines) == 3, "found %s: %s" % (tables, lines))
    exe = os.path.abspath(os.path.join(args.dist, "bottlebat.exe"))
    log = os.path.join(args.artifacts, "windows-attract.log")
    with WindowedGame(["wine", exe], os.path.abspath(args.dist), wine.env, log) as game:
        game.find_window()
        game.geometry()
        game.wait_for(harness.is_title, "the title of the second start")
        started = time.monotonic()
        # Nothing is pressed from here on: twenty seconds of frames, then the hall of fame.
        hall = game.wait_for(lambda img: harness.hall_of_fame_lines(img) is not None, "the hall of fame",
                             timeout=ATTRACT_TIMEOUT)
        time.sleep(0.5)
        hall = game.grab()
        hall.save(os.path.join(args.artifacts, "windows-hall-of-fame.png"))
        shown = harness.hall_of_fame_lines(hall)
        checks.check("left alone on the title, the .exe shows the hall of fame with its one match", shown == 1,
                     "%s lines, %.0f s after the title" % (shown, time.monotonic() - started))
        replay = game.wait_for(harness.replay_marker_shown, "the best match's replay", timeout=ATTRACT_TIMEOUT)
        replay.save(os.path.join(args.artifacts, "windows-attract-replay.png"))
        time.sleep(2)
        playing = game.grab()
        checks.check("then that match's replay plays under REPLAY",
                     harness.replay_marker_shown(playing) and harness.hall_of_fame_lines(playing) is None
                     and "cannot be shown" not in game.log_text(), game.log_text()[-600:])
        game.focus()
        game.press("m")
        game.wait_for(lambda img: harness.is_title(img) and not harness.replay_marker_shown(img),
                      "the title after a key")
        game.press("Escape", hold=0.15)
        status = game.wait_exit()
        checks.check("a key brings the title back, and Escape ends the .exe with status 0", status == 0,
                     "status %r" % status)


def verdict_of(status, out):
    """The JSON line of a --verify run, without its timing."""
    lines = [line for line in out.replace("\r", "").splitlines() if line.startswith("{")]
    try:
        verdict = json.loads(lines[-1])
    except (IndexError, ValueError):
        return {"status": status, "output": out[-400:]}
    verdict.pop("ms", None)
    verdict["status"] = status
    return verdict


def linux_replay(args):
    """A whole match played on Linux by the window test's batter (bench/data/match.bbr), with
    this build's rules fingerprint stamped on it if the rules have changed since: its inputs
    then play under these rules, on both builds alike. Returns (path, stamped)."""
    return harness.replay_for_these_rules(os.path.join(args.linux, "bottlebat"),
                                          os.path.join(REPO_ROOT, "bench", "data", "match.bbr"),
                                          os.path.join(args.artifacts, "linux-match-stamped.bbr"))


def replays_cross_over(args, checks, x, wine):
    """A match recorded by each build, each checked by the other build with no window: the
    same verdict, seed, frames, tallies and world on both."""
    exe = os.path.abspath(os.path.join(args.dist, "bottlebat.exe"))
    # The match is sent to a board of the test's own, its database in the prefix's folder.
    folder = os.path.join(wine.root, "board")
    os.makedirs(folder)
    try:
        with board_support.Board(os.path.abspath(args.board), folder, args=["--workers", "1"]) as board:
            address = "http://127.0.0.1:%d" % board.port
            online_settings(wine, address)
            with WindowedGame(["wine", exe], os.path.abspath(args.dist), wine.env,
                              os.path.join(args.artifacts, "windows-match.log")) as win:
                start_idle_match(win, "the .exe")
                windows_kept = kept_replay(win, "the .exe")
                score = first_best_score(args, checks, win)
                text = win.log_text()
            on_the_board(checks, wine, board, address, score, text)
    finally:
        for name in ("board.log", "board.err"):
            if os.path.exists(os.path.join(folder, name)):
                shutil.copy(os.path.join(folder, name), args.artifacts)
    # The .exe keeps its replays in the prefix's APPDATA; its log names them as Windows sees them.
    found = glob.glob(os.path.join(app_data(wine), "replays", "recent-*.bbr"))
    checks.check("the .exe keeps its replay in APPDATA\\Bottlebat\\replays", len(found) == 1,
                 "%s; found %s" % (windows_kept, found))
    if not found:
        return
    windows_replay = os.path.abspath(shutil.copy(found[0], os.path.join(args.artifacts, "windows-match.bbr")))
    from_linux, stamped = linux_replay(args)
    for name, replay, must_hold in (("a replay recorded by the .exe", windows_replay, True),
                                    ("a replay played on Linux", from_linux, not stamped)):
        on_linux = verdict_of(*native_verify(args, replay))
        w_status, w_out, w_err = wine.run(exe, ["--verify", "Z:" + replay.replace("/", "\\")], args.dist)
        on_windows = verdict_of(w_status, w_out + w_err)
        with open(os.path.join(args.artifacts, "verdicts.txt"), "a") as f:
            f.write("%s\nlinux:   %s\nwindows: %s\n" % (name, on_linux, on_windows))
        holds = on_linux.get("verdict") == "match" or not must_hold
        checks.check("%s verifies on Linux and under wine, to the same world" % name,
                     holds and on_linux == on_windows and on_linux.get("frames", 0) > 0,
                     "linux %s; windows %s%s" % (on_linux, on_windows,
                                                 "" if must_hold else " (rules changed since it was played)"))


def native_verify(args, replay):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    r = subprocess.run([os.path.join(args.linux, "bottlebat"), "--verify", replay], env=env, capture_output=True,
                       text=True, timeout=300)
    return r.returncode, r.stdout + r.stderr


def linux_program(args, name):
    """A program of the Linux build: at its top, or where the Linux test tree puts it."""
    top = os.path.join(args.linux, name)
    under_tests = os.path.join(args.linux, "tests", name)
    return under_tests if not os.path.exists(top) and os.path.exists(under_tests) else top


def native(args, name, argv):
    r = subprocess.run([os.path.abspath(linux_program(args, name))] + argv, cwd=REPO_ROOT,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=PROGRAM_TIMEOUT)
    return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


def same_game_as_linux(args, checks, wine):
    tests = os.path.abspath(args.tests)
    status, out, err = wine.run(os.path.join(tests, "unit_tests.exe"), [], REPO_ROOT)
    with open(os.path.join(args.artifacts, "unit_tests.log"), "w") as f:
        f.write(out + err)
    summary = [line for line in out.splitlines() if line.startswith("[  PASSED  ]") or line.startswith("[  FAILED  ]")]
    checks.check("unit tests pass under wine", status == 0 and any("PASSED" in s for s in summary),
                 "status %d; %s" % (status, "; ".join(summary) or out[-600:]))

    # The long run's figures, and the world trace: every number after every frame.
    runs = (("long_run", ["--matches", "10", "--seed", "412"]),
            ("world_trace", ["--matches", "5", "--seed", "413"]))
    for name, argv in runs:
        w_status, w_out, w_err = wine.run(os.path.join(tests, name + ".exe"), argv, REPO_ROOT)
        l_status, l_out, l_err = native(args, name, argv)
        w_lines, l_lines = report_lines(w_out + w_err), report_lines(l_out + l_err)
        with open(os.path.join(args.artifacts, name + ".txt"), "w") as f:
            f.write("linux:\n%s\nwindows:\n%s\n" % ("\n".join(l_lines), "\n".join(w_lines)))
        same = w_lines == l_lines
        checks.check("%s %s: same on Windows as on Linux" % (name, " ".join(argv)),
                     w_status == 0 and l_status == 0 and same and len(l_lines) > 1,
                     "status %d on Linux, %d on Windows; %s" % (
                         l_status, w_status, (l_lines[-2] if len(l_lines) > 1 else "no output") if same
                         else "they differ: see %s.txt" % name))


def fused_math_drifts(args, checks):
    """Exactness rests on multiply-adds never being fused: a build that fuses them must
    give other worlds, or the traces above could not have caught a drift."""
    argv = ["--matches", "2", "--seed", "412"]
    plain = native(args, "world_trace", argv)
    r = subprocess.run([os.path.abspath(os.path.join(args.fused, "world_trace"))] + argv, cwd=REPO_ROOT,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PROGRAM_TIMEOUT)
    plain_lines, fused_lines = report_lines(plain[1] + plain[2]), report_lines(r.stdout + r.stderr)
    with open(os.path.join(args.artifacts, "world_trace_fused.txt"), "w") as f:
        f.write("plain:\n%s\nfused:\n%s\n" % ("\n".join(plain_lines), "\n".join(fused_lines)))
    checks.check("a build with fused multiply-adds plays other worlds (a drift is caught)",
                 plain[0] == 0 and len(plain_lines) > 1 and len(fused_lines) > 1 and plain_lines != fused_lines,
                 "status %d plain, %d fused; see world_trace_fused.txt" % (plain[0], r.returncode))


def report_lines(text):
    """The figures a long run or a world trace reports, without the game's own
    diagnostics; wine ends lines with a carriage return."""
    keep = ("matches played", "hits ", "match ", "matches ")
    lines = (line.rstrip("\r") for line in text.splitlines())
    return [line for line in lines if line.startswith(keep)]


def parse_args():
    ap = argparse.ArgumentParser(description="the Windows build under wine")
    ap.add_argument("--dist", required=True, help="build-windows/dist: the .exe and its data")
    ap.add_argument("--tests", required=True, help="the cross build holding unit_tests.exe, long_run.exe, world_trace.exe")
    ap.add_argument("--linux", required=True, help="the Linux build holding bottlebat, long_run, world_trace")
    ap.add_argument("--fused", required=True, help="a Linux build with fused multiply-adds, holding world_trace")
    ap.add_argument("--board", required=True, help="bottlebat-board built for Linux from the same sources")
    ap.add_argument("--artifacts", required=True, help="where logs and pictures go")
    args = ap.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    return args


def main():
    harness.isolate_x_sockets()
    # The board's client is tested over 127.0.0.1, and the match sent to a board there.
    harness.loopback_up()
    checks = Checks()

    def terminated(signum, frame):
        raise Interrupted("test interrupted by signal %d" % signum)

    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    started = time.monotonic()
    try:
        args = parse_args()
        require_tools()
        require_files(args)
        check_exe(args, checks)
        with OwnXvfb(args.artifacts) as x:
            linux_pictures = linux_title(args, x)
            with WinePrefix(x.display, args.artifacts) as wine:
                print("fresh wine prefix in %.1f s" % wine.boot_seconds, flush=True)
                play_the_exe(args, checks, x, wine, linux_pictures)
                same_game_as_linux(args, checks, wine)
                replays_cross_over(args, checks, x, wine)
                attract_under_wine(args, checks, wine)
        fused_math_drifts(args, checks)
    except (Exception, Interrupted) as exc:
        checks.error("test aborted", exc)
    print("windows test took %.0f s" % (time.monotonic() - started), flush=True)
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
