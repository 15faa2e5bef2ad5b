"""The player's controls through the real window, with a controller plugged in.

No controller reaches the test machines, so the game is started with a virtual one
preloaded (tests/e2e/virtual_pad.c, built by CMake as `virtual_pad`): SDL sees a game
controller from the first frame, and this test moves its buttons and stick through a FIFO.

Through it: Y opens the settings (with the version in their corner) and B closes them;
Start and A confirm; the D-pad and the stick set the bat as the arrow keys do; A and X
swing; Back pauses and resumes; the shoulders step the volume. By keys: P pauses, M mutes,
- and + step the volume. And another window taking the focus pauses the game. The
volume cannot be read off the picture reliably, so the settings file the game writes at
once is read for it, beside the flash the screen shows."""

import errno
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_controls"
WAIT = harness.SCREEN_WAIT  # safety net, not a measure

# The batter and his bat at the plate, and the strips the overlays write in.
BATTER = (40, 400, 180, 180)
PANEL_HEADING = (300, 196, 680, 76)   # "SETTINGS"
PAUSED_WORD = (300, 396, 680, 76)     # "PAUSED"
TOP_STRIP = (0, 0, 1280, 150)         # nothing of either overlay: dimmed under both
CORNER = (0, 866, 640, 36)            # the version, bottom left, under the settings only
FLASH = (900, 860, 380, 100)          # the volume's flash, bottom right


def bright(r, g, b):
    return r > 235 and g > 235 and b > 235


def lit(r, g, b):
    # Brighter than anything of the room under the overlays' dimming can be.
    return max(r, g, b) > 140


def dimmed(img):
    return img.crop(*TOP_STRIP).count(bright, step=4) < 5


def is_settings(img):
    return dimmed(img) and img.crop(*PANEL_HEADING).count(bright, step=2) > 200


def is_paused(img):
    return (dimmed(img) and img.crop(*PAUSED_WORD).count(bright, step=2) > 200
            and img.crop(*PANEL_HEADING).count(bright, step=2) < 20)


def above_flash(img):
    # The volume's flash fades on its own, paused or not: the picture above it stands still.
    return img.crop(0, 0, 1280, 850)


def is_bare_title(img):
    return harness.is_title(img) and not is_settings(img)


def is_playing(img):
    return harness.hud_visible(img) and not dimmed(img)


class Pad:
    """The test's end of the virtual controller's FIFO."""

    def __init__(self, path):
        self.path = path
        self.fd = None

    def connect(self, game, timeout=WAIT):
        # The game opens its end once SDL is up; until then a writer cannot open without a reader.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            game.assert_alive("before the controller was attached")
            try:
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                return
            except OSError as exc:
                if exc.errno != errno.ENXIO:
                    raise
            time.sleep(0.1)
        raise HarnessError("the game never opened the controller's FIFO")

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def button(self, name, down):
        self.send("button %s %d" % (name, 1 if down else 0))

    def axis(self, name, value):
        self.send("axis %s %d" % (name, value))

    def press(self, name, hold=0.25):
        self.button(name, True)
        time.sleep(hold)
        self.button(name, False)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def hold_until(game, down, up, predicate, what, region=None):
    """Hold a key or button until the screen shows what it does, then let go: on a busy
    machine a frame may take longer than a quick tap, and a tap inside one frame is lost."""
    down()
    try:
        return game.wait_for(predicate, WAIT, what, region=region)
    finally:
        up()


def key_until(game, key, predicate, what):
    return hold_until(game, lambda: game.key_down(key), lambda: game.key_up(key), predicate, what)


def pad_until(game, pad, button, predicate, what, region=None):
    return hold_until(game, lambda: pad.button(button, True), lambda: pad.button(button, False), predicate, what,
                      region=region)


def settings_file(data):
    try:
        with open(os.path.join(data, "settings.ini")) as f:
            return dict(line.split(" = ", 1) for line in f.read().splitlines() if " = " in line)
    except OSError:
        return {}


def setting_is(data, key, value):
    return lambda img: settings_file(data).get(key) == value


def wait_pitch(game):
    """Until a pitch is on its way down the aisle: a swing is taken only at a ball."""
    ref = harness._white_mask(game.grab(harness.AISLE))
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        game.assert_alive("while waiting for a pitch")
        blobs = harness.find_blobs(game.grab(harness.AISLE), ref)
        if any(450 <= b[0] <= 900 for b in blobs):
            return
        time.sleep(0.03)
    raise HarnessError("no pitch came")


def steady(game, region, tries=20):
    """A grab of region that the next one, a moment later, agrees with: a passing ball or a
    swing still moving is waited out."""
    last = game.grab(region)
    for _ in range(tries):
        time.sleep(0.12)
        now = game.grab(region)
        if now.diff_fraction(last, step=2) < 0.004:
            return now
        last = now
    return last


def body(args, checks):
    art = args.artifacts
    data = os.path.join(art, "data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    fifo = os.path.join(art, "pad.fifo")
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    if not os.path.exists(args.pad):
        raise HarnessError("the virtual controller is not built: " + args.pad)

    with Xvfb(art) as x:
        game = Game(x, args.game, os.path.join(art, "game.log"), data_dir=data)
        game.env["LD_PRELOAD"] = args.pad
        game.env["BOTTLEBAT_TEST_PAD"] = fifo
        pad = Pad(fifo)
        others = []  # the other window, once opened
        with game:
            try:
                run(game, pad, data, art, checks, others)
            finally:
                pad.close()
                for proc in others:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()


def run(game, pad, data, art, checks, others):
    def save(img, name):
        img.save(os.path.join(art, name + ".png"))

    game.find_window(timeout=WAIT)
    game.focus()
    pad.connect(game)
    game.wait_for(is_bare_title, WAIT, "the title screen")
    log = open(game.log_path, "rb").read().decode(errors="replace")
    attached = [line for line in log.splitlines() if line.startswith("test pad: attached")]
    checks.check("the game finds the virtual controller as a game controller at start-up",
                 attached and "is a game controller" in attached[0], "; ".join(attached) or game.log_tail())

    # ---- Y on the title: the settings, with the version small in the corner; B back.
    pad_until(game, pad, "y", is_settings, "the settings screen after Y")
    time.sleep(0.3)
    settings = game.grab()
    save(settings, "1-settings")
    corner = settings.crop(*CORNER).count(lit, step=1)
    checks.check("Y opens the settings, with the version in the bottom left corner", corner > 40,
                 "%d lit pixels in the corner" % corner)
    pad_until(game, pad, "b", is_bare_title, "the title after B")
    checks.check("B closes the settings", True)

    # ---- Start, then A: title -> instructions -> play.
    # The title and the instructions go on when the button is let go.
    pad.press("start", hold=0.8)
    game.wait_for(harness.is_instructions, WAIT, "the instructions after Start")
    pad.press("a", hold=0.8)
    game.wait_for(is_playing, WAIT, "play after A")
    checks.check("Start and A confirm the title and the instructions", True)

    # ---- Aim: D-pad and stick show the bat as the arrow keys do.
    level = steady(game, BATTER)
    poses = {}
    for label, hold, let_go in (
        ("key Up", lambda: game.key_down("Up"), lambda: game.key_up("Up")),
        ("D-pad up", lambda: pad.button("dpup", True), lambda: pad.button("dpup", False)),
        ("stick up", lambda: pad.axis("lefty", -32767), lambda: pad.axis("lefty", 0)),
        ("key Down", lambda: game.key_down("Down"), lambda: game.key_up("Down")),
        ("D-pad down", lambda: pad.button("dpdown", True), lambda: pad.button("dpdown", False)),
        ("stick down", lambda: pad.axis("lefty", 32767), lambda: pad.axis("lefty", 0)),
        ("stick a third down", lambda: pad.axis("lefty", 11000), lambda: pad.axis("lefty", 0)),
    ):
        hold()
        time.sleep(0.2)
        poses[label] = steady(game, BATTER)
        let_go()
        time.sleep(0.2)
    for label, img in poses.items():
        save(img, "2-bat-" + label.replace(" ", "-"))
    up, down = poses["key Up"], poses["key Down"]
    checks.check("the arrow keys move the bat", up.diff_fraction(level, step=2) > 0.01
                 and down.diff_fraction(level, step=2) > 0.01 and up.diff_fraction(down, step=2) > 0.01,
                 "up %.3f, down %.3f from level" % (up.diff_fraction(level, step=2), down.diff_fraction(level, step=2)))
    for label, same_as in (("D-pad up", up), ("stick up", up), ("D-pad down", down), ("stick down", down),
                           ("stick a third down", level)):
        d = poses[label].diff_fraction(same_as, step=2)
        checks.check("%s sets the bat as %s" % (label, "the keys do" if same_as is not level else
                                                "a resting stick: level"), d < 0.004, "%.4f differs" % d)

    # ---- Swings: one a pitch, at the ball. Heavy and light look the same at the plate
    # (they differ in where a hit ball flies); that A is light and X heavy is the input's own
    # unit test. Here: each button swings the bat in the real window.
    rest = steady(game, BATTER)
    for button in ("a", "x"):
        wait_pitch(game)
        try:
            pose = pad_until(game, pad, button, lambda img: img.diff_fraction(rest, step=2) > 0.02,
                             "a swing on " + button, region=BATTER)
            save(pose, "3-swing-pad-" + button)
            checks.check("pad %s swings the bat at a pitch" % button.upper(), True,
                         "%.3f of the batter changed" % pose.diff_fraction(rest, step=2))
        except HarnessError as exc:
            checks.check("pad %s swings the bat at a pitch" % button.upper(), False, str(exc))
        steady(game, BATTER)

    # ---- Back pauses: the picture stands still under PAUSED; Back again goes on.
    paused = pad_until(game, pad, "back", is_paused, "the pause after Back")
    time.sleep(1.5)
    later = game.grab()
    save(later, "4-paused-by-back")
    still = above_flash(later).diff_fraction(above_flash(paused), threshold=8, step=2)
    checks.check("Back pauses, and the picture under PAUSED stands still", is_paused(later) and still < 0.001,
                 "%.4f of it changed in 1.5 s" % still)

    # The shoulders step the volume, paused or not; the file keeps it at once.
    pad_until(game, pad, "leftshoulder", setting_is(data, "volume", "9"), "volume 9")
    ok = True
    flash = game.wait_for(lambda img: img.crop(*FLASH).count(lambda r, g, b: r > 220 and g > 200 and b < 140) > 40,
                          WAIT, "the volume's flash")
    save(flash, "5-volume-flash")
    flash_ink = flash.crop(*FLASH).count(lambda r, g, b: r > 220 and g > 200 and b < 140)
    checks.check("the left shoulder steps the volume down, shown in the corner", ok and flash_ink > 40,
                 "settings %s, %d pixels of the flash" % (settings_file(data), flash_ink))
    pad_until(game, pad, "rightshoulder", setting_is(data, "volume", "10"), "volume 10")
    checks.check("the right shoulder steps it up", True, str(settings_file(data)))

    pad_until(game, pad, "back", is_playing, "play after Back again")
    before = game.grab()
    moved = game.wait_for(lambda img: img.diff_fraction(before, step=4) > 0.002, WAIT,
                          "the room to move after the pause")
    checks.check("Back again goes on with play", is_playing(moved))

    # ---- The keys: - and + step the volume, M mutes and unmutes, P pauses and resumes.
    for key, setting, value, what in (("minus", "volume", "9", "- steps the volume down"),
                                      ("equal", "volume", "10", "+ (=) steps it up"),
                                      ("m", "muted", "yes", "M mutes"),
                                      ("m", "muted", "no", "M again unmutes")):
        key_until(game, key, setting_is(data, setting, value), what)
        # Let go for a good while: a key let go and pressed again within one frame is, to
        # the game, a key held all along.
        time.sleep(1.0)
        checks.check(what, True, str(settings_file(data)))

    paused = key_until(game, "p", is_paused, "the pause after P")
    time.sleep(1.5)
    later = game.grab()
    still = above_flash(later).diff_fraction(above_flash(paused), threshold=8, step=2)
    checks.check("P pauses, and the picture stands still", is_paused(later) and still < 0.001,
                 "%.4f changed" % still)
    key_until(game, "p", is_playing, "play after P again")
    checks.check("P again goes on", True)

    # ---- Another window takes the focus: the game pauses on its own.
    decoy = subprocess.Popen([harness.xhelper(), "decoy"], env=game.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
    others.append(decoy)
    ready, _, _ = select.select([decoy.stdout], [], [], WAIT)
    if not ready or decoy.stdout.readline().strip() != b"ready":
        raise HarnessError("the other window never took the focus")
    away = game.wait_for(is_paused, WAIT, "the pause when the focus went elsewhere")
    time.sleep(1.5)
    later = game.grab()
    save(later, "6-paused-by-focus")
    # The decoy's own small window sits in the top left corner: compare the rest.
    still = later.crop(0, 200, 1280, 650).diff_fraction(away.crop(0, 200, 1280, 650), threshold=8, step=2)
    checks.check("losing the focus pauses, the picture standing still", still < 0.001, "%.4f changed" % still)
    decoy.stdin.close()
    decoy.wait(timeout=30)
    game.focus()
    time.sleep(0.3)
    checks.check("getting the focus back alone does not resume", is_paused(game.grab()))
    key_until(game, "p", is_playing, "play after the focus came back and P")
    before = game.grab()
    moved = game.wait_for(lambda img: img.diff_fraction(before, step=4) > 0.002, WAIT, "play to go on")
    checks.check("back in the window, P goes on with play", is_playing(moved))

    game.press("Escape", hold=0.15)
    status = game.wait_exit(harness.EXIT_WAIT)
    log = open(game.log_path, "rb").read().decode(errors="replace")
    checks.check("Escape exits with status 0, and every controller line was taken",
                 status == 0 and "test pad: refused" not in log, "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))


if __name__ == "__main__":
    harness.run_main(NAME, body, extra_args=lambda ap: ap.add_argument(
        "--pad", required=True, help="the virtual controller library (the virtual_pad target)"))
