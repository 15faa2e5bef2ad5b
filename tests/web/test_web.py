"""The browser build played in Debian's headless Chromium, driven through WebDriver:
the title (compared with the desktop game's title picture), Z to the instructions and
on to play, the HUD counting 20 pitches, a pitch thrown, the arrows and X reaching the
batter, and a browser console free of errors. Screenshots are kept as artifacts.

    python3 tests/web/test_web.py --site build-web --artifacts build-web/artifacts

Everything it needs (chromium, chromedriver, ImageMagick) must be there: a missing tool
fails the test, it never skips."""

import argparse
import base64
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
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools", "web"))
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
# A key is held until the game has drawn this many frames, so no frame can miss it.
HOLD_FRAMES = 6
# The batter stands at the left end of the aisle.
BATTER = (40, 400, 180, 180)
KEY_UP, KEY_DOWN = "\ue013", "\ue015"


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


def body(args, checks, driver, page):
    driver.call("POST", "/url", {"url": "http://127.0.0.1:%d/index.html" % args.port}, timeout=LOAD_TIMEOUT)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while page.frames() < 30:
        if time.monotonic() > deadline:
            raise HarnessError("the game never started drawing frames in the page")
        time.sleep(0.2)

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
    ap.add_argument("--measure", type=float, default=10.0, help="seconds of play to measure")
    args = ap.parse_args()
    # Only this run's pictures: a stale one would pass for a screen the page never showed.
    shutil.rmtree(args.artifacts, ignore_errors=True)
    os.makedirs(args.artifacts)
    checks = Checks()
    server = driverProc = driver = None
    profile = tempfile.mkdtemp(prefix="bottlebat-chromium-")
    try:
        requireTools()
        args.desktop = DesktopReference(os.path.abspath(args.game), args.artifacts)
        for name in ("index.html", "index.js", "index.wasm", "index.data", "page.js"):
            if not os.path.isfile(os.path.join(args.site, name)):
                raise HarnessError("the web build has no %s (run make web)" % name)
        server = serve.makeServer(args.site)
        args.port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()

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
        body(args, checks, driver, Page(driver, args.artifacts))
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
        shutil.rmtree(profile, ignore_errors=True)
    print("artifacts in " + args.artifacts)
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
