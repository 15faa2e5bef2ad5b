"""The browser build played in Debian's headless Chromium, driven through WebDriver:
the title (compared with the desktop game's title picture), Z to the instructions and
on to play, the HUD counting 20 pitches, a pitch thrown, the arrows and X reaching the
batter, and a browser console free of errors. Screenshots are kept as artifacts.

That match then plays itself out and the page keeps it as a replay: the desktop game
checks it, the page checks it (?verify=) to the same verdict and refuses a copy with a
raised score as the desktop does, IndexedDB keeps it over a reload, and the page plays
it (?replay=, and dropped on the page) to the same game-over tallies. A replay that
cannot be fetched or read says so in one line and the game starts instead. Being the
page's first match, it ends on NEW BEST!, and the page loaded again and left alone shows
the hall of fame with it, then its replay.

The match is played in the page as a leaderboard (bottlebat-board with this site) serves it
under /play/, with online turned on on the settings screen by keys, as a player would: the
page sends the match to its own origin by itself, its game over shows WORLD RANK 1, and the
board lists it under the page's name with the score the page showed, on its page too, whose
"watch" link plays it in the page.

    python3 tests/web/test_web.py --site build-web --artifacts build-web/artifacts \
        --game build/bottlebat --board build/bottlebat-board

Everything it needs (chromium, chromedriver, ImageMagick) must be there: a missing tool
fails the test, it never skips."""

import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools", "web"))
sys.path.insert(0, os.path.join(REPO, "tests", "server"))
import board_support  # noqa: E402
import harness  # noqa: E402
from harness import Checks, HarnessError, Image  # noqa: E402
import serve  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CONVERT = "/usr/bin/convert"
# Software WebGL is the only WebGL a headless browser gets on a machine without a GPU.
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--no-first-run", "--disable-quic", "--mute-audio", "--window-size=1400,1150"]

# Safety nets only: every wait ends as soon as the page shows what it waits for.
LOAD_TIMEOUT = 240
SCREEN_TIMEOUT = 120
FRAMES_TIMEOUT = 60
# The title's twenty untouched seconds before the hall of fame, which stays ten.
ATTRACT_AFTER_FRAMES = 20 * 60
HALL_OF_FAME_FRAMES = 10 * 60
# A key is held until the game has drawn this many frames, so no frame can miss it.
HOLD_FRAMES = 6
# Safety nets counted in the game's own frames, whatever the machine's speed: a match with
# no swings lasts 13,000 to 18,000 frames, so one that has not ended after 60,000 never will.
MATCH_FRAMES = 60000
# The batter stands at the left end of the aisle.
BATTER = (40, 400, 180, 180)
KEY_UP, KEY_DOWN, KEY_RIGHT = "\ue013", "\ue015", "\ue014"


class WebDriver:
    """The few WebDriver commands the test uses, over plain HTTP."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=120):
        url = self.base + (("/session/" + self.session) if self.session else "") + path
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise HarnessError("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")[:400]))

    def ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=5) as r:
                return json.loads(r.read())["value"].get("ready", False)
        except (OSError, ValueError, KeyError):
            return False

    def start(self, profile):
        caps = {"browserName": "chrome",
                "goog:chromeOptions": {"binary": CHROMIUM, "args": CHROMIUM_FLAGS + ["--user-data-dir=" + profile]},
                "goog:loggingPrefs": {"browser": "ALL"}}
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": caps}}, timeout=180)
        self.session = value["sessionId"]

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def keys(self, *steps):
        actions = [{"type": "keyDown" if down else "keyUp", "value": key} for down, key in steps]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def element_png(self, css):
        element = self.call("POST", "/element", {"using": "css selector", "value": css})
        ref = next(iter(element.values()))
        return base64.b64decode(self.call("GET", "/element/%s/screenshot" % ref))

    def console(self):
        return self.call("POST", "/se/log", {"type": "browser"}) or []

    def go(self, url):
        self.call("POST", "/url", {"url": url}, timeout=LOAD_TIMEOUT)


def freePort():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pngToScreen(png, size="1280x960"):
    """A canvas screenshot as an Image in game coordinates (1280 x 960), whatever the page's scale."""
    r = subprocess.run([CONVERT, "png:-", "-alpha", "off", "-resize", size + "!", "-depth", "8", "ppm:-"],
                       input=png, capture_output=True)
    if r.returncode != 0:
        raise HarnessError("cannot read a screenshot: " + r.stderr.decode(errors="replace"))
    return Image.from_ppm(r.stdout)


class Page:
    """The game's page in the browser: its frame count, its canvas, its keys."""

    def __init__(self, driver, artifacts):
        self.driver = driver
        self.artifacts = artifacts

    def frames(self):
        return self.driver.script("return (window.Module && Module.stepFrames) || 0;")

    def waitFrames(self, count, timeout=FRAMES_TIMEOUT):
        target = self.frames() + count
        deadline = time.monotonic() + timeout
        while self.frames() < target:
            if time.monotonic() > deadline:
                raise HarnessError("the game drew fewer than %d frames in %d s" % (count, timeout))
            time.sleep(0.02)

    def png(self):
        return self.driver.element_png("#canvas")

    def grab(self):
        return pngToScreen(self.png())

    def save(self, name):
        png = self.png()
        with open(os.path.join(self.artifacts, name), "wb") as f:
            f.write(png)
        return pngToScreen(png)

    def waitFor(self, predicate, what, timeout=SCREEN_TIMEOUT):
        """The first canvas picture that satisfies predicate; None (and the last picture kept
        as an artifact) if none did within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.grab()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                screen.save(os.path.join(self.artifacts, "never-" + what.replace(" ", "-") + ".png"))
                return None
            time.sleep(0.1)

    def require(self, checks, name, predicate, what):
        """A screen the rest of the run depends on: a failed check ends the run."""
        screen = self.waitFor(predicate, what)
        if not checks.check(name, screen is not None, "" if screen else "%s never showed" % what):
            raise HarnessError("cannot go on without " + what)
        return screen

    def hold(self, key, frames=HOLD_FRAMES):
        self.driver.keys((True, key))
        self.waitFrames(frames)

    def release(self, key):
        self.driver.keys((False, key))
        self.waitFrames(HOLD_FRAMES)

    def press(self, key):
        self.hold(key)
        self.release(key)

    def waitStarted(self):
        """The game drawing frames in a freshly loaded page."""
        deadline = time.monotonic() + LOAD_TIMEOUT
        while self.frames() < 30:
            if time.monotonic() > deadline:
                raise HarnessError("the game never started drawing frames in the page")
            time.sleep(0.2)

    def status(self):
        return self.driver.script("const s = document.getElementById('status'); return s ? s.textContent : null;")

    def waitScript(self, source, what, *args, timeout=LOAD_TIMEOUT):
        """The first truthy value the script returns, asked again through a page's loading."""
        deadline = time.monotonic() + timeout
        trouble = ""
        while True:
            try:
                value = self.driver.script(source, *args)
            except HarnessError as e:
                value, trouble = None, str(e)
            if value:
                return value
            if time.monotonic() > deadline:
                raise HarnessError("%s: not within %d s%s" % (what, timeout, trouble and " (last: %s)" % trouble))
            time.sleep(0.2)

    def hide(self, hidden):
        """Software WebGL draws and composes the 1280 x 960 picture at a few frames a second
        here: while a match is left to play itself out, its drawing is clipped to one pixel
        and the canvas hidden, and the game runs at its full 60 steps a second. The rules
        never read the picture back, so what the match comes to is the same."""
        self.driver.script("const g = Module.ctx, hidden = arguments[0];"
                           "document.getElementById('canvas').style.visibility = hidden ? 'hidden' : '';"
                           "if (hidden) { g.enable(g.SCISSOR_TEST); g.scissor(0, 0, 1, 1); } else g.disable(g.SCISSOR_TEST);",
                           hidden)

    def waitFramesFor(self, source, what, limit, *args):
        """The first truthy value of the script, given up when the game has drawn `limit`
        frames without it, or has stopped drawing."""
        start = last = self.frames()
        moved = time.monotonic()
        while True:
            value = self.driver.script(source, *args)
            if value:
                return value
            frames = self.frames()
            if frames - start > limit:
                raise HarnessError("%s: not after %d frames" % (what, frames - start))
            if frames != last:
                last, moved = frames, time.monotonic()
            elif time.monotonic() - moved > FRAMES_TIMEOUT:
                raise HarnessError("%s: the game stopped drawing frames" % what)
            time.sleep(0.5)


# Of the title's still parts (everything but the bouncing faces), the share that may differ
# from the desktop's: the page's scaling and a face passing over them. The play screen, a
# blank canvas or a broken backdrop differ by far more.
TITLE_SHARE = 0.15


class DesktopReference:
    """What the desktop game built from the same sources shows, under our own Xvfb: three
    quarter-size pictures of its title a second apart, and its pitch count's digits as
    play starts (20) and after the first pitch (19)."""

    def __init__(self, game_path, artifacts):
        self.titles = []
        with harness.Xvfb(artifacts) as x, harness.Game(x, game_path, os.path.join(artifacts, "desktop.log")) as game:
            game.find_window()
            game.focus()
            game.wait_for(harness.is_title, SCREEN_TIMEOUT, "the desktop title")
            for n in range(3):
                if n:
                    time.sleep(1.0)
                grab = game.grab()
                if n == 0:
                    grab.save(os.path.join(artifacts, "0-desktop-title.png"))
                self.titles.append(shrink(grab))
            game.press("z")
            game.wait_for(harness.is_instructions, SCREEN_TIMEOUT, "the desktop instructions")
            game.press("z")
            start = game.wait_for(harness.hud_visible, SCREEN_TIMEOUT, "the desktop play screen")
            self.twenty = (digitAt(start, 0), digitAt(start, 1))
            pitched = game.wait_for(lambda s: harness.hud_visible(s) and not readsSame(s, 1, self.twenty[1]),
                                    SCREEN_TIMEOUT, "the desktop's first pitch")
            pitched.save(os.path.join(artifacts, "0-desktop-pitch.png"))
            self.nineteen = (digitAt(pitched, 0), digitAt(pitched, 1))


def titleDifference(small, desktopTitles, threshold=48):
    """Share of the still pixels (alike in all desktop shots) where the page's title differs."""
    first = desktopTitles[0]
    still = differ = 0
    for i in range(0, len(small.data), 3):
        ref = first.data[i:i + 3]
        if any(max(abs(a - b) for a, b in zip(ref, other.data[i:i + 3])) > threshold for other in desktopTitles[1:]):
            continue
        still += 1
        if max(abs(a - b) for a, b in zip(ref, small.data[i:i + 3])) > threshold:
            differ += 1
    return differ / still if still else 1.0


def shrink(screen):
    r = subprocess.run([CONVERT, "ppm:-", "-resize", "320x240!", "-depth", "8", "ppm:-"],
                       input=screen.to_ppm(), capture_output=True)
    if r.returncode != 0:
        raise HarnessError("cannot shrink a screenshot: " + r.stderr.decode(errors="replace"))
    return Image.from_ppm(r.stdout)


def audioStates(driver):
    """The state of each of the page's audio outputs ('suspended' until the player acts)."""
    return driver.script("const a = window.miniaudio; if (!a || !a.devices) return [];"
                         "return a.devices.filter(d => d && d.webaudio).map(d => d.webaudio.state);")


def suspendAudio(driver):
    return driver.script("const a = window.miniaudio; if (!a || !a.devices) return [];"
                         "const outs = a.devices.filter(d => d && d.webaudio).map(d => d.webaudio);"
                         "return Promise.all(outs.map(w => w.suspend())).then(() => outs.map(w => w.state));")


def batterPose(screen):
    return screen.crop(*BATTER)


def digitAt(screen, index):
    """The pitch count's digit `index` (0 tens, 1 ones) as drawn on the HUD."""
    x, y, w, h = harness.PITCH_TENS
    return screen.crop(x + index * harness.DIGIT_ADVANCE, y, w, h)


def readsSame(screen, index, picture):
    x, y = harness.PITCH_TENS[:2]
    return harness.shows_at(screen, x + index * harness.DIGIT_ADVANCE, y, picture, max_shift=6, share=0.08)


# The settings screen's heading, bright over the dimmed title.
PANEL_HEADING = (300, 196, 680, 76)
SETTINGS_FILE = "/bottlebat/settings.ini"
# From the name's line down to ONLINE's: volume, full screen, reduced motion, online.
LINES_TO_ONLINE = 4


# Nothing of the room above the panel is this bright while the settings dim it.
TOP_STRIP = (0, 0, 1280, 150)


def isBright(r, g, b):
    return r > 235 and g > 235 and b > 235


def isSettings(screen):
    return (screen.crop(*TOP_STRIP).count(isBright, step=4) < 5
            and screen.crop(*PANEL_HEADING).count(isBright, step=2) > 200)


def storedText(page, path, wanted, timeout=SCREEN_TIMEOUT):
    """A file as the page's IndexedDB holds it, as text, once it holds wanted (the game
    writes it back a moment after it changes); what it holds by then otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        stored = page.driver.script(STORED_FILE, path)
        text = base64.b64decode(stored).decode(errors="replace") if stored else ""
        if wanted in text or time.monotonic() > deadline:
            return text
        time.sleep(0.2)


def turnOnlineOn(checks, page):
    """S on the title, down to ONLINE, Z, S back: as a player turns online on. The page is
    served by a board, so the line turns on with no address asked for."""
    page.press("s")
    page.require(checks, "S on the title opens the settings", isSettings, "the settings screen")
    for _ in range(LINES_TO_ONLINE):
        page.press(KEY_DOWN)
    page.press("z")
    page.save("1a-settings-online.png")
    page.press("s")
    page.require(checks, "S leaves the settings for the title", lambda s: harness.is_title(s) and not isSettings(s),
                 "the title after the settings")
    text = storedText(page, SETTINGS_FILE, "online = yes")
    checks.check("the settings screen turns online on with the page's own board (no address to give)",
                 "online = yes" in text and "board = \n" in text, repr(text))


# The ONLINE line's middle, empty between "ONLINE" and "ON" or "OFF"; the line saying there
# is no board runs across it.
ONLINE_GAP = (460, 592, 280, 40)


def isLit(r, g, b):
    return max(r, g, b) > 140


def noBoardHere(checks, page):
    """A page no board serves has no board to send to: ONLINE asked for says so on its own
    line, and stays off."""
    page.press("s")
    page.require(checks, "S on this page's title opens the settings", isSettings, "the settings screen")
    for _ in range(LINES_TO_ONLINE):
        page.press(KEY_DOWN)
    page.press("z")
    shown = page.save("10a-settings-no-board.png")
    page.press("s")
    page.require(checks, "and S leaves them", lambda s: harness.is_title(s) and not isSettings(s), "the title")
    stored = page.driver.script(STORED_FILE, SETTINGS_FILE)
    text = base64.b64decode(stored).decode(errors="replace") if stored else ""
    lit = shown.crop(*ONLINE_GAP).count(isLit)
    checks.check("served by no board, the ONLINE line says there is none and online stays off",
                 lit > 200 and "online = yes" not in text, "%d lit pixels across the line; settings %r" % (lit, text))


def body(args, checks, driver, page):
    driver.go(args.board_site)
    page.waitStarted()

    # The title, as the desktop game built from the same sources shows it.
    titles = args.desktop.titles
    shown = page.waitFor(lambda s: harness.is_title(s) and titleDifference(shrink(s), titles) <= TITLE_SHARE,
                         "the title")
    shown = shown or page.grab()
    page.save("1-title.png")
    with open(os.path.join(args.artifacts, "0-page.png"), "wb") as f:
        f.write(base64.b64decode(driver.call("GET", "/screenshot")))
    difference = titleDifference(shrink(shown), titles)
    checks.check("the title shows as on the desktop", difference <= TITLE_SHARE,
                 "%.1f%% of the title's still parts differ at quarter size" % (100 * difference))
    turnOnlineOn(checks, page)

    # Z held and released: the sound wakes, the instructions show, then play. A browser on
    # the desktop holds sound back until the player acts; the driven browser lets it play
    # at once, so the sound is put on hold first, as such a browser would have it.
    before = suspendAudio(driver)
    page.press("z")
    after = audioStates(driver)
    checks.check("the first key press starts the sound", before == ["suspended"] and after == ["running"],
                 "audio %s before the key, %s after" % (before, after))
    page.require(checks, "Z leads from the title to the instructions", harness.is_instructions, "the instructions")
    page.save("2-instructions.png")
    page.press("z")
    play = page.require(checks, "Z leads on to play", harness.hud_visible, "the play screen")
    page.save("3-play.png")

    # The pitch count reads as the desktop's does when play starts.
    twenty, nineteen = args.desktop.twenty, args.desktop.nineteen
    checks.check("the HUD starts at 20 pitches", readsSame(play, 0, twenty[0]) and readsSame(play, 1, twenty[1]))

    # The arrows reach the batter: up and down each show their own stance.
    neutral = batterPose(play)
    page.hold(KEY_UP)
    up = batterPose(page.save("4-bat-high.png"))
    page.release(KEY_UP)
    page.hold(KEY_DOWN)
    down = batterPose(page.save("5-bat-low.png"))
    page.release(KEY_DOWN)
    back = batterPose(page.grab())
    changed = [neutral.diff_fraction(up, 48, 2), neutral.diff_fraction(down, 48, 2), up.diff_fraction(down, 48, 2)]
    checks.check("Up and Down raise and lower the bat, and letting go levels it",
                 min(changed) > 0.005 and neutral.diff_fraction(back, 48, 2) < 0.003,
                 "stances differ by %s; level again differs by %.3f"
                 % (", ".join("%.3f" % c for c in changed), neutral.diff_fraction(back, 48, 2)))

    # A pitch is thrown: the count drops to 19, drawn as the desktop draws it.
    page.require(checks, "a pitch is thrown and the HUD reads 19",
                 lambda s: harness.hud_visible(s) and readsSame(s, 0, nineteen[0]) and readsSame(s, 1, nineteen[1]),
                 "the first pitch")
    page.save("6-pitch.png")

    # X swings while the ball is on its way (the swing pose holds for two seconds).
    page.hold("x")
    swung = batterPose(page.save("7-swing.png"))
    page.release("x")
    checks.check("X swings the bat", neutral.diff_fraction(swung, 48, 2) > 0.005,
                 "the batter differs by %.3f from standing level" % neutral.diff_fraction(swung, 48, 2))

    measure(args, driver, page)
    scaling(checks, driver)

    entries = driver.console()
    with open(os.path.join(args.artifacts, "console.log"), "w") as f:
        for e in entries:
            f.write("%s %s\n" % (e.get("level"), e.get("message")))
    errors = [e.get("message") for e in entries if e.get("level") == "SEVERE"]
    checks.check("no errors in the browser console", not errors, "; ".join(errors[:5]))
    # The library logs each shader it builds: the drunk view's must compile for WebGL 1.
    messages = [e.get("message", "") for e in entries]
    loaded = [i for i, m in enumerate(messages) if "[shader/chroma.fs] Text file loaded" in m]
    compiled = loaded and any("Fragment shader compiled successfully" in m for m in messages[loaded[0]:])
    failed = [m for m in messages if "SHADER" in m and ("fail" in m.lower() or "WARNING" in m)]
    checks.check("the drunk view's shader compiles in the browser", bool(compiled) and not failed,
                 "; ".join(failed[:3]))


# --------------------------------------------------------------------------- replays

REPLAYS = "/bottlebat/replays"
TALLY_ROWS = (200, 300, 380, 460, 540, 620)
# The REPLAY marker: yellow lettering on a dark plate in the top right corner.
MARKER = (1000, 0, 280, 90)

# The newest replay the page's game has kept, as {name, data (base64)}; null before there is one.
NEWEST_REPLAY = """
const FS = Module.FS, folder = arguments[0];
let names;
try { names = FS.readdir(folder).filter((n) => /^recent-[0-9]+\\.bbr$/.test(n)); } catch (e) { return null; }
if (names.length === 0) return null;
names.sort((a, b) => FS.stat(folder + '/' + b).mtime - FS.stat(folder + '/' + a).mtime);
const bytes = FS.readFile(folder + '/' + names[0]);
let text = '';
for (const b of bytes) text += String.fromCharCode(b);
return {name: names[0], data: btoa(text)};
"""

# A file as the browser's IndexedDB holds it for the page's data folder (base64), or null.
STORED_FILE = """
const path = arguments[0];
return new Promise((resolve) => {
  const open = indexedDB.open('/bottlebat');
  open.onerror = () => resolve(null);
  open.onsuccess = () => {
    const db = open.result;
    if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); resolve(null); return; }
    const get = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').get(path);
    get.onsuccess = () => {
      db.close();
      const entry = get.result;
      if (!entry || !entry.contents) { resolve(null); return; }
      // The game's writes reach the store as signed bytes.
      let text = '';
      for (const b of entry.contents) text += String.fromCharCode(b & 255);
      resolve(btoa(text));
    };
    get.onerror = () => { db.close(); resolve(null); };
  };
});
"""

# A file dropped on the page, as a player's drag and drop delivers it.
DROP = """
const [name, data, size] = arguments;
const bytes = data === null ? new Uint8Array(size) : Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
const files = new DataTransfer();
files.items.add(new File([bytes], name));
document.getElementById('canvas').dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: files}));
"""


class ReplayHandler(serve.QuietHandler):
    """The site, and under /replays/ the test's own replay files."""
    folder = None

    def translate_path(self, path):
        name = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        if name.startswith("/replays/"):
            return os.path.join(self.folder, os.path.basename(name))
        return super().translate_path(path)


def makeServer(site, replays):
    handler = type("Handler", (ReplayHandler,), {"folder": replays})
    return http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=site))


def desktopVerify(game, path, dataDir):
    """bottlebat --verify on the desktop, with no display: (status, verdict)."""
    return harness.verify_replay(game, path, data_dir=dataDir)


def withoutTiming(verdict):
    """A verdict without how long the check took, which differs from run to run."""
    return {k: v for k, v in verdict.items() if k != "ms"} if isinstance(verdict, dict) else verdict


def raisedScore(data):
    """The replay with its claimed score raised by one and its checksum made good again."""
    return harness.replay_edited(data, harness.REPLAY_AT_SCORE, "<i", lambda v: v + 1)


def platformOf(data):
    return data[77:77 + data[76]].decode(errors="replace") if len(data) > 77 else ""


def isMarkerInk(r, g, b):
    return r > 230 and 210 < g < 250 and b < 130


def markerInk(screen):
    """The marker's lettering in the top right corner, or None when there is no marker (too
    little ink, or ink with no dark plate behind it)."""
    area = screen.crop(*MARKER)
    ink = bytes(1 if isMarkerInk(*p) else 0 for p in area.samples(1))
    plate = area.count(lambda r, g, b: max(r, g, b) < 60, step=2)
    return ink if sum(ink) > 40 and plate > 200 else None


def tallyInk(screen):
    """Where the game-over tallies' green and yellow lettering is (the backdrop behind them
    scrolls, the lettering does not)."""
    rows = [screen.crop(220, y - 4, 900, 40) for y in TALLY_ROWS]
    return [bytes(1 if harness.is_score_green(*p) or harness.is_yellow(*p) else 0 for p in row.samples(1))
            for row in rows]


def sameTallies(a, b):
    """Share of the tallies' lettering that differs between two game-over screens."""
    differ = total = 0
    for ra, rb in zip(tallyInk(a), tallyInk(b)):
        differ += sum(x != y for x, y in zip(ra, rb))
        total += sum(ra) + sum(rb)
    return differ / max(total, 1)


def verdictIn(page, url):
    page.driver.go(url)
    return page.waitScript("return window.bottlebatVerdict;", "the page's verdict on " + url)


def replays(args, checks, driver, page):
    """The match the first part began, played out and kept, then checked and watched."""
    site = "http://127.0.0.1:%d/index.html" % args.port
    began = time.monotonic()

    # The rest of the match plays itself out (no more swings); at its end the game keeps it.
    started, frames = time.monotonic(), page.frames()
    page.hide(True)
    kept = page.waitFramesFor(NEWEST_REPLAY, "the replay of the match", MATCH_FRAMES, REPLAYS)
    page.hide(False)
    print("the match played itself out in %.0f s (%d frames)" % (time.monotonic() - started, page.frames() - frames),
          flush=True)
    over = page.require(checks, "the match plays out to the game-over screen", harness.is_game_over, "game over")
    page.save("8-game-over.png")
    orange = over.crop(*harness.NOTE_BAND).count(harness.is_orange)
    checks.check("the page's first match ends on NEW BEST!", harness.has_note(over),
                 "%d orange pixels under the heading" % orange)
    # The page sends the match to the board that serves it, by itself; the board plays it
    # again before it answers.
    ranked = page.waitFor(harness.has_world_rank, "WORLD RANK under the tallies")
    if ranked:
        page.save("8-game-over-world-rank.png")
    # The game's log reaches the browser's console; read here, it is kept for the check of
    # errors below.
    matchConsole = driver.console()
    online = [e.get("message", "") for e in matchConsole if "online:" in e.get("message", "")]
    checks.check("the game over shows WORLD RANK 1 once the page's own board answers",
                 ranked is not None and any("world rank 1\"" in m or m.endswith("world rank 1") for m in online)
                 and harness.has_note(ranked) and sameTallies(over, ranked) < 0.02,
                 "%s; the game said %s" % ("WORLD RANK shown" if ranked else "no WORLD RANK", online))
    data = base64.b64decode(kept["data"])
    path = os.path.join(args.replays, "web-match.bbr")
    for folder in (args.replays, args.artifacts):
        with open(os.path.join(folder, "web-match.bbr"), "wb") as f:
            f.write(data)
    checks.check("the page keeps the match as a replay recorded on the web", platformOf(data) == "web",
                 "%s/%s: %d bytes, platform %r" % (REPLAYS, kept["name"], len(data), platformOf(data)))

    # The game writes it back to IndexedDB by itself: nothing survives a reload otherwise.
    stored = REPLAYS + "/" + kept["name"]
    try:
        inStore = page.waitScript(STORED_FILE, "the replay in IndexedDB", stored, timeout=SCREEN_TIMEOUT)
    except HarnessError:
        inStore = None
    checks.check("the game writes the replay to IndexedDB", inStore and base64.b64decode(inStore) == data,
                 "IndexedDB holds %s" % ("the same bytes" if inStore and base64.b64decode(inStore) == data
                                         else "something else" if inStore else "nothing for " + stored))

    bestAfterReload(args, checks, page, kept, data)

    # (a) The desktop game checks the web's replay.
    status, desktop = desktopVerify(args.game, path, args.replays)
    checks.check("a replay recorded by the web build verifies on Linux",
                 status == 0 and desktop and desktop.get("verdict") == "match", "status %d: %s" % (status, desktop))

    # (b) The page checks it to the same verdict ((c), the replay kept over a reload, is
    # checked above, in the origin the match was played in).
    web = verdictIn(page, site + "?verify=replays/web-match.bbr")
    checks.check("the replay verifies the same in the web build", withoutTiming(web) == withoutTiming(desktop),
                 "web %s, desktop %s" % (withoutTiming(web), withoutTiming(desktop)))
    shown = page.status() or ""
    checks.check("the page's status line gives the verdict",
                 "it holds" in shown and "Score %s over %s frames" % (web.get("score"), web.get("frames")) in shown, shown)

    # A copy whose claimed score was raised by one, checksum made good: refused alike.
    with open(os.path.join(args.replays, "raised-score.bbr"), "wb") as f:
        f.write(raisedScore(data))
    status, desktopForged = desktopVerify(args.game, os.path.join(args.replays, "raised-score.bbr"), args.replays)
    forged = verdictIn(page, site + "?verify=replays/raised-score.bbr")
    checks.check("a raised claimed score does not hold in the web build, as on Linux",
                 forged.get("verdict") == "mismatch" and status == 1
                 and withoutTiming(forged) == withoutTiming(desktopForged),
                 "web %s; desktop status %d: %s" % (withoutTiming(forged), status, withoutTiming(desktopForged)))

    # A whole match recorded by the desktop game checks the same in the page.
    served = os.path.join(args.replays, "linux-match.bbr")
    linux, stamped = harness.replay_for_these_rules(args.game, os.path.join(harness.REPO_ROOT, "bench", "data",
                                                                            "match.bbr"), served)
    if not stamped:
        shutil.copyfile(linux, served)
    status, desktopLinux = desktopVerify(args.game, served, args.replays)
    webLinux = verdictIn(page, site + "?verify=replays/linux-match.bbr")
    checks.check("a replay recorded on Linux verifies the same in the web build",
                 status == 0 and desktopLinux.get("verdict") == "match"
                 and withoutTiming(webLinux) == withoutTiming(desktopLinux),
                 "web %s; desktop status %d: %s%s" % (withoutTiming(webLinux), status, withoutTiming(desktopLinux),
                                                      " (stamped with these rules)" if stamped else ""))

    # (d) Watched in the page: the REPLAY marker, Right speeding it up, the same game over.
    page.driver.go(site + "?replay=replays/web-match.bbr")
    page.waitStarted()
    marked = page.require(checks, "?replay= plays the replay with the REPLAY marker", markerInk, "the REPLAY marker")
    page.save("9-replay.png")
    for _ in range(3):
        page.press(KEY_RIGHT)
    faster = page.grab()
    checks.check("Right speeds the replay up (the marker changes)",
                 markerInk(faster) is not None and markerInk(faster) != markerInk(marked))
    # Eight steps a drawn frame at most: the end is no sooner than this many frames on.
    frameCount = int.from_bytes(data[20:24], "little")
    started, frames = time.monotonic(), page.frames()
    page.hide(True)
    page.waitFramesFor("return Module.stepFrames >= %d;" % (frames + frameCount // 8),
                       "the replay's last frames", MATCH_FRAMES)
    page.hide(False)
    print("the replay's %d frames played at eight times the speed in %.0f s" % (frameCount, time.monotonic() - started),
          flush=True)
    watched = page.require(checks, "the watched replay reaches the game-over screen", harness.is_game_over,
                           "the replay's game over")
    page.save("10-replay-game-over.png")
    differ = sameTallies(over, watched)
    checks.check("the watched replay ends on the recorded match's tallies", differ < 0.02,
                 "%.1f%% of the lettering differs" % (100 * differ))
    checks.check("the marker stays up on the replay's game over", markerInk(watched) is not None)

    # Dropped on the page: too large is refused on the spot; a replay plays after a reload,
    # and Z while it plays leads back to the game.
    page.driver.go(site)
    page.waitStarted()
    driver.script(DROP, "huge.bbr", None, 1024 * 1024 + 1)
    shown = page.status() or ""
    checks.check("a dropped file over 1 MiB is refused in the status line",
                 "at most 1 MiB" in shown and driver.script("return sessionStorage.length;") == 0, shown)
    driver.script(DROP, "web-match.bbr", kept["data"], 0)
    page.waitScript("return window.Module && Module.stepFrames > 30 && "
                    "document.getElementById('status').textContent.startsWith('Watching web-match.bbr');",
                    "the dropped replay playing")
    page.require(checks, "a dropped replay plays after the page reloads", markerInk, "the dropped replay's marker")
    # Held until the page has gone: the game reads the key once a drawn frame.
    driver.keys((True, "z"))
    page.waitScript("return location.search === '' && window.Module && Module.stepFrames > 30 && "
                    "!document.getElementById('status').textContent;", "the game after Z")
    driver.keys((False, "z"))
    page.require(checks, "Z ends the replay and leads back to the game's title", harness.is_title, "the title")
    noBoardHere(checks, page)

    # Replays that cannot be had: one line says why, and the game starts as usual.
    with open(os.path.join(args.replays, "not-a-replay.bbr"), "wb") as f:
        f.write(b"these bytes are no replay " * 4)
    for query, says, verdict in (
            ("?replay=replays/not-a-replay.bbr", "cannot be watched: /replay.bbr: not a replay", None),
            ("?verify=replays/missing.bbr", "cannot be checked: replays/missing.bbr could not be fetched (404",
             "unreadable"),
            ("?replay=http://localhost:%d/replays/web-match.bbr" % args.port, "is not on this site", None)):
        page.driver.go(site + query)
        page.waitStarted()
        title = page.waitFor(harness.is_title, "the title after " + query)
        shown = page.status() or ""
        got = driver.script("return window.bottlebatVerdict || null;")
        checks.check("%s: the status line says why and the game starts" % query,
                     says in shown and title is not None and (got or {}).get("verdict") == verdict,
                     "%r%s" % (shown, "; verdict %s" % got if got else ""))
    print("the replays' part took %.0f s" % (time.monotonic() - began), flush=True)

    # Only the replay asked for and not there may be an error (its 404).
    entries = matchConsole + driver.console()
    with open(os.path.join(args.artifacts, "console-replays.log"), "w") as f:
        for e in entries:
            f.write("%s %s\n" % (e.get("level"), e.get("message")))
    errors = [e.get("message", "") for e in entries if e.get("level") == "SEVERE" and "missing.bbr" not in e.get("message", "")]
    checks.check("no errors in the browser console while replays are kept, checked and watched", not errors,
                 "; ".join(errors[:5]))
    return data, over, web


BEST_TABLE = "/bottlebat/scores/best.txt"


def bestAfterReload(args, checks, page, kept, data):
    """The best scores outlive the page: IndexedDB holds the table, and the page loaded
    again (from the board, where the match was played) keeps the replay and, left alone on
    its title for twenty seconds of frames, shows the hall of fame with that one match,
    then the match's replay under REPLAY."""
    try:
        stored = page.waitScript(STORED_FILE, "the best scores in IndexedDB", BEST_TABLE, timeout=SCREEN_TIMEOUT)
    except HarnessError:
        stored = None
    lines = base64.b64decode(stored).decode(errors="replace").splitlines() if stored else []
    checks.check("the game writes its best scores to IndexedDB", len(lines) == 3,
                 "%s holds %s" % (BEST_TABLE, lines or "nothing"))

    page.driver.go(args.board_site)
    page.waitStarted()
    page.require(checks, "the page loaded again shows its title", harness.is_title, "the title after a reload")
    again = page.driver.script(NEWEST_REPLAY, REPLAYS)
    checks.check("the replay is still in %s after a reload" % REPLAYS,
                 again is not None and again["name"] == kept["name"] and base64.b64decode(again["data"]) == data,
                 "found %s" % (again and again["name"]))
    # Undrawn, the twenty seconds pass at the game's own pace; the hall of fame then stays
    # up for ten more, long enough to be drawn and seen.
    began = time.monotonic()
    untouched = page.frames()
    page.hide(True)
    page.waitFramesFor("return Module.stepFrames >= %d;" % (untouched + ATTRACT_AFTER_FRAMES), "twenty seconds",
                       ATTRACT_AFTER_FRAMES * 2)
    page.hide(False)
    hall = page.waitFor(lambda s: harness.hall_of_fame_lines(s) is not None, "the hall of fame")
    page.save("8a-hall-of-fame.png")
    shown = harness.hall_of_fame_lines(hall) if hall else None
    checks.check("after a reload, left alone on the title, the hall of fame lists the match", shown == 1,
                 "%s lines" % shown)
    page.hide(True)
    page.waitFramesFor("return Module.stepFrames >= %d;" % (page.frames() + HALL_OF_FAME_FRAMES), "the hall of fame",
                       HALL_OF_FAME_FRAMES * 2)
    page.hide(False)
    replay = page.waitFor(markerInk, "the best match's replay")
    page.save("8b-attract-replay.png")
    checks.check("then the best match's replay plays under REPLAY",
                 replay is not None and harness.hall_of_fame_lines(replay) is None)
    print("the best scores' reload and hall of fame took %.0f s" % (time.monotonic() - began), flush=True)


def replayName(data):
    """The player's name a replay carries (after its platform and version texts)."""
    at = board_support.AT_TEXTS
    at += 1 + data[at]
    at += 1 + data[at]
    return data[at + 1:at + 1 + data[at]].decode(errors="replace")


# Each entry of the board's page: its row's cells and where its link goes.
BOARD_ROWS = """
return Array.from(document.querySelectorAll('tbody tr')).map((row) => ({
  cells: Array.from(row.querySelectorAll('td')).map((td) => td.textContent.trim()),
  link: row.querySelector('a') ? row.querySelector('a').textContent.trim() : null}));
"""


def boardWatch(args, checks, driver, page, board, data, over, verdict):
    """The leaderboard that served the page: the match the page sent by itself listed under
    its name with the score the page showed, on the board's page too, and its "watch" link
    followed in the browser plays it to the same game over."""
    began = time.monotonic()
    status, listed = board.json("GET", "/api/v1/scores")
    entries = listed.get("scores") or []
    name = replayName(data)
    checks.check("the board lists the page's own submission under its name with the score the page showed",
                 status == 200 and len(entries) == 1 and entries[0].get("name") == name
                 and entries[0].get("score") == verdict.get("score") and entries[0].get("rank") == 1
                 and entries[0].get("platform") == "web",
                 "%d %s; the page showed %s for %s" % (status, listed, verdict.get("score"), name))
    driver.go("http://127.0.0.1:%d/" % board.port)
    rows = driver.script(BOARD_ROWS)
    score = str(verdict.get("score"))
    checks.check("the board's page lists it with its name, score and a watch link",
                 len(rows) == 1 and rows[0]["cells"][1:3] == [name, score] and rows[0]["link"] == "watch",
                 "rows %s" % rows)
    link = driver.call("POST", "/element", {"using": "link text", "value": "watch"})
    driver.call("POST", "/element/%s/click" % next(iter(link.values())), {})
    page.waitScript("return location.pathname.startsWith('/play/') && window.Module && "
                    "Module.stepFrames > 30;", "the web build opened by watch")
    marked = page.require(checks, "watch opens the game playing the replay, under REPLAY", markerInk,
                          "the watched replay's marker")
    page.save("11-board-watch.png")
    shown = page.status() or ""
    for _ in range(3):
        page.press(KEY_RIGHT)
    frameCount = int.from_bytes(data[20:24], "little")
    frames = page.frames()
    page.hide(True)
    page.waitFramesFor("return Module.stepFrames >= %d;" % (frames + frameCount // 8),
                       "the watched replay's last frames", MATCH_FRAMES)
    page.hide(False)
    watched = page.require(checks, "the replay watched from the board reaches its game over",
                           lambda s: harness.is_game_over(s) and markerInk(s) is not None,
                           "the watched replay's game over")
    page.save("12-board-watch-game-over.png")
    differ = sameTallies(over, watched)
    checks.check("with the tallies of the match played in the page", differ < 0.02 and marked is not None,
                 "%.1f%% of the lettering differs; status line %r" % (100 * differ, shown))
    stopped = board.stop()
    checks.check("the board stops with status 0", stopped == 0, "status %r" % stopped)
    print("the board's part took %.0f s" % (time.monotonic() - began), flush=True)


def descendants(root):
    """Process ids under `root` (the chromedriver this test started, and its browser)."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        for child, parent in parents.items():
            if parent == pid and child not in found:
                found.add(child)
                todo.append(child)
    return found


def cpuSeconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


# Stage sizes in screen pixels, and the canvas the page should fit into each: sharp pixels
# (nearest sampling) only at a whole-number factor, smooth sampling at any other, so no
# column of game pixels comes out wider than the next.
SCALING_CASES = [
    # stage w, h -> canvas w, h, sharp
    ((1000, 700), (932, 699, False)),     # smaller than the game: the largest 4:3, smooth
    ((1300, 980), (1280, 960, True)),     # just past 1x: 1x with a thin border, sharp
    ((1500, 1200), (1500, 1125, False)),  # between 1x and 2x: fills the stage, smooth
    ((2600, 1930), (2560, 1920, True)),   # just past 2x: 2x, sharp
]

FIT_STAGE = """
const [w, h] = arguments, stage = document.getElementById('stage'), canvas = document.getElementById('canvas');
const ratio = window.devicePixelRatio || 1;
if (w === null) { stage.style.width = stage.style.height = stage.style.flex = ''; }
else { stage.style.flex = 'none'; stage.style.width = w / ratio + 'px'; stage.style.height = h / ratio + 'px'; }
return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
  const box = canvas.getBoundingClientRect();
  done([Math.round(box.width * ratio), Math.round(box.height * ratio), getComputedStyle(canvas).imageRendering]);
})));
"""


def scaling(checks, driver):
    """The page fits the canvas to stages of several sizes, then to its own again."""
    wrong = []
    for (w, h), (cw, ch, sharp) in SCALING_CASES:
        got = driver.script(FIT_STAGE, w, h)
        if got[:2] != [cw, ch] or (got[2] == "pixelated") != sharp:
            wrong.append("stage %dx%d: canvas %dx%d %s, wanted %dx%d %s"
                         % (w, h, got[0], got[1], got[2], cw, ch, "pixelated" if sharp else "smooth"))
    driver.script(FIT_STAGE, None, None)
    checks.check("the canvas is sharp at whole-number factors and smooth between them", not wrong,
                 "; ".join(wrong) or "%d stage sizes" % len(SCALING_CASES))


def measure(args, driver, page):
    """Frame rate and the browser's CPU per frame over a stretch of play, beside the rate
    the browser offers animation frames at: figures to read, not to check (speed belongs
    to benchmarks)."""
    driver.script("window.offered = 0; (function count() { window.offered++; requestAnimationFrame(count); })();")
    pids = descendants(args.driver_pid)
    frames0, offered0, cpu0, t0 = page.frames(), driver.script("return window.offered;"), cpuSeconds(pids), time.monotonic()
    time.sleep(args.measure)
    frames1, offered1, cpu1, t1 = page.frames(), driver.script("return window.offered;"), cpuSeconds(pids), time.monotonic()
    frames = max(1, frames1 - frames0)
    load = os.getloadavg()[0]
    print("measured over %.0f s of play: %.1f game frames/s (browser offered %.1f animation frames/s), "
          "browser CPU %.1f ms a frame (%.0f%% of one core), load average %.1f"
          % (t1 - t0, frames / (t1 - t0), (offered1 - offered0) / (t1 - t0), 1000 * (cpu1 - cpu0) / frames,
             100 * (cpu1 - cpu0) / (t1 - t0), load), flush=True)


def requireTools():
    missing = [p for p in (CHROMIUM, CHROMEDRIVER, CONVERT) if not os.access(p, os.X_OK)]
    if missing:
        raise HarnessError("missing: %s (run tools/setup-web.sh)" % ", ".join(missing))


def stopDriver(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser(description="the browser build in headless Chromium")
    ap.add_argument("--site", required=True, help="the built web folder")
    ap.add_argument("--artifacts", required=True, help="where screenshots and logs go")
    ap.add_argument("--game", required=True, help="the desktop game built from the same sources")
    ap.add_argument("--board", required=True, help="bottlebat-board built from the same sources")
    ap.add_argument("--measure", type=float, default=10.0, help="seconds of play to measure")
    args = ap.parse_args()
    # Only this run's pictures: a stale one would pass for a screen the page never showed.
    shutil.rmtree(args.artifacts, ignore_errors=True)
    os.makedirs(args.artifacts)
    checks = Checks()
    server = driverProc = driver = board = None
    profile = tempfile.mkdtemp(prefix="bottlebat-chromium-")
    boardFolder = tempfile.mkdtemp(prefix="bottlebat-board-")
    args.replays = tempfile.mkdtemp(prefix="bottlebat-replays-")
    try:
        requireTools()
        args.desktop = DesktopReference(os.path.abspath(args.game), args.artifacts)
        for name in ("index.html", "index.js", "index.wasm", "index.data", "page.js"):
            if not os.path.isfile(os.path.join(args.site, name)):
                raise HarnessError("the web build has no %s (run make web)" % name)
        server = makeServer(args.site, args.replays)
        args.port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
        # The board serves the page the match is played in, and takes the page's match.
        board = board_support.Board(os.path.abspath(args.board), boardFolder,
                                    args=["--site", os.path.abspath(args.site), "--rate", "0", "--workers", "1"])
        board.start()
        args.board_site = "http://127.0.0.1:%d/play/index.html" % board.port

        driverPort = freePort()
        log = open(os.path.join(args.artifacts, "chromedriver.log"), "w")
        driverProc = subprocess.Popen([CHROMEDRIVER, "--port=%d" % driverPort], stdout=log, stderr=subprocess.STDOUT)
        args.driver_pid = driverProc.pid
        driver = WebDriver(driverPort)
        deadline = time.monotonic() + 60
        while not driver.ready():
            if driverProc.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("chromedriver did not start (see chromedriver.log)")
            time.sleep(0.1)
        driver.start(profile)
        page = Page(driver, args.artifacts)
        body(args, checks, driver, page)
        data, over, verdict = replays(args, checks, driver, page)
        boardWatch(args, checks, driver, page, board, data, over, verdict)
    except Exception as exc:  # any failure of the test itself is a failure, with its reason
        checks.error("test aborted", exc)
    finally:
        if driver is not None and driver.session:
            try:
                driver.call("DELETE", "", timeout=60)
            except (HarnessError, OSError):
                pass
        if driverProc is not None:
            # The browser goes with its session; anything of ours still running goes by its id.
            leftovers = descendants(driverProc.pid)
            stopDriver(driverProc)
            for pid in leftovers:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        if server is not None:
            server.shutdown()
        if board is not None:
            board.stop()
            # Its log, for a failure's reasons.
            for kept in (board.log_path, board.err_path):
                if os.path.isfile(kept):
                    shutil.copyfile(kept, os.path.join(args.artifacts, os.path.basename(kept)))
        shutil.rmtree(boardFolder, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(args.replays, ignore_errors=True)
    print("artifacts in " + args.artifacts)
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
