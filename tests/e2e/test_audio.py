"""What the game plays, heard: the real game under Xvfb plays into a sound server of
our own (PulseAudio with a null sink), everything it plays is recorded from the
sink's monitor, and the recording is searched for the game's own sound files.

  * Z released on the title (and on the instructions) plays the confirm blip, once,
    after the key comes up and not while it is held;
  * a swing that meets the ball plays one bat crack (any of the four), right after the
    swing key goes down; a swing after which the pitch is called (the STRIKE or BALL
    banner shows, so the bat never met it) plays none, and no crack is heard at any
    other moment. Whether a swing connects is up to the batting under a busy machine's
    frame rate: with --need-hit play goes on until one does and fails without one;
    without it, a run in which no swing connected says so and checks the rest;
  * control runs with the confirm file swapped for a bat crack, then for the glass,
    show the search tells the files apart and finds each over the bar's ambience: at
    the title the swapped sound is heard, the confirm is not;
  * the ambience plays under the title: no half-second of the recording is silent.

A sound is found by normalised cross-correlation of the recording against the file
(1.0 is the file alone, at any volume). Recording time is tied to the test's clock
through the arrival times of the recorded chunks, so a match can be compared with
the moment a key went down or up. The sound files are read when the test runs: the
test knows which file is which, never what they sound like."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_audio"

RATE = 44100
CHANNELS = 2
SINK = "bottlebat_test"
CONFIRM_FILE = "sfx/002.wav"
BAT_FILES = ["sfx/004.wav", "sfx/005.wav", "sfx/006.wav", "sfx/007.wav"]
GLASS_FILE = "sfx/009.wav"
# The bar's ambience loop plays under everything from the title on: between the effects the
# recording is never silent, and the loop stays well under the effects.
AMBIENCE_FLOOR_DB = -55.0
AMBIENCE_CEILING_DB = -20.0

# A match: the recording looks like the file at least this much (1.0 = nothing else playing).
MATCH_NCC = 0.6
# How much of each sound is compared: its start, before anything else can overlap it much.
KNOWN_BY_S = 0.12
# Windows under this level count as silence and never match.
SILENCE_RMS = 1e-4
# Where a sound may start, from the key that plays it: the game reads keys once a frame
# (software-rendered frames can be slow) and the sound server adds its own latency.
# A little before the key, for the jitter of tying the two clocks together.
EARLIEST_S = -0.05
LATEST_S = 1.2
# The title's Z is held this long, so a blip on the press could not pass for one on the release.
TITLE_HOLD_S = 2.0
# How long play goes on for the bat's sound: until a swing is heard meeting the ball, or
# this long (a whole match of misses takes about that long here, or more when asked to
# keep going until a hit).
PLAY_S = 120
PLAY_S_FOR_A_HIT = 15 * 60


def numpy():
    try:
        import numpy as np
    except ImportError:
        raise HarnessError("python3-numpy is missing (tools/setup.sh installs it)")
    return np


def run_on_debian_python():
    """numpy comes from Debian's package, for Debian's own python3: when the python3 found
    first on the PATH is another one without numpy, go on under Debian's."""
    try:
        import numpy  # noqa: F401
        return
    except ImportError:
        pass
    system = "/usr/bin/python3"
    if os.access(system, os.X_OK) and os.path.realpath(sys.executable) != os.path.realpath(system):
        sys.stdout.flush()
        os.execv(system, [system] + sys.argv)


# --------------------------------------------------------------------------- sound server

class SoundServer:
    """A private PulseAudio daemon with one null sink, reachable through a socket in a
    temp dir. Only this daemon is ever stopped; the machine's own sound is untouched."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.dir = None
        self.proc = None
        self._log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def client_env(self):
        return {
            "PULSE_SERVER": "unix:" + os.path.join(self.dir, "native"),
            "PULSE_CLIENTCONFIG": os.path.join(self.dir, "client.conf"),
            "HOME": os.path.join(self.dir, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "run"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "home", ".config"),
        }

    def start(self):
        for tool in ("pulseaudio", "parec", "pactl"):
            if shutil.which(tool) is None:
                raise HarnessError("missing tool: %s (tools/setup.sh installs pulseaudio and pulseaudio-utils)"
                                   % tool)
        self.dir = tempfile.mkdtemp(prefix="bottlebat-pulse-")
        for sub in ("home", "run", "home/.config"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700, exist_ok=True)
        # No client may start a daemon of its own behind our back: ours or none. Audio goes
        # over the socket, not shared memory: pulseaudio's shared-memory blocks can trip its
        # own assertion and abort the daemon mid-recording (its issue 824).
        with open(os.path.join(self.dir, "client.conf"), "w") as f:
            f.write("autospawn = no\nenable-shm = no\nenable-memfd = no\n")
        env = dict(os.environ, **self.client_env())
        os.makedirs(self.log_dir, exist_ok=True)
        self._log = open(os.path.join(self.log_dir, "pulseaudio.log"), "wb")
        socket_path = os.path.join(self.dir, "native")
        cmd = ["pulseaudio", "--system=false", "--daemonize=no", "--exit-idle-time=-1", "-n",
               "--use-pid-file=false", "--realtime=false", "--high-priority=false", "--disable-shm=yes",
               "--log-target=stderr",
               "-L", "module-null-sink sink_name=%s rate=%d channels=%d format=s16le" % (SINK, RATE, CHANNELS),
               "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket_path]
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, preexec_fn=harness._own_session_dying_with_us)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise HarnessError("pulseaudio ended (status %s):\n%s" % (self.proc.returncode, self.log_tail()))
            r = subprocess.run(["pactl", "list", "short", "sinks"], env=env, capture_output=True, text=True)
            if r.returncode == 0 and SINK in r.stdout:
                return
            time.sleep(0.2)
        raise HarnessError("pulseaudio did not answer within 30 s:\n" + self.log_tail())

    def log_tail(self, lines=15):
        if self._log:
            self._log.flush()
        try:
            with open(os.path.join(self.log_dir, "pulseaudio.log"), "rb") as f:
                return "\n".join(f.read().decode(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        if self.proc is not None:
            harness._end(self.proc)
            self.proc = None
        if self._log:
            self._log.close()
            self._log = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


class Recorder:
    """parec on the sink's monitor: raw 16-bit stereo, each chunk stamped on arrival."""

    def __init__(self, server):
        self.server = server
        self.proc = None
        self.chunks = []  # (arrival time, bytes)
        self._thread = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        env = dict(os.environ, **self.server.client_env())
        cmd = ["parec", "--device=%s.monitor" % SINK, "--raw", "--format=s16le", "--rate=%d" % RATE,
               "--channels=%d" % CHANNELS, "--latency-msec=20"]
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=harness._own_session_dying_with_us)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # The monitor delivers silence while nothing plays: wait for the first of it.
        deadline = time.monotonic() + 20
        while not self.chunks:
            if self.proc.poll() is not None:
                raise HarnessError("parec ended (status %s): %s" % (
                    self.proc.returncode, self.proc.stderr.read().decode(errors="replace")))
            if time.monotonic() > deadline:
                raise HarnessError("parec delivered nothing within 20 s")
            time.sleep(0.05)

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            if not data:
                return
            self.chunks.append((time.monotonic(), data))

    def stop(self):
        if self.proc is not None:
            harness._end(self.proc)
            self._thread.join(5)
            self.proc = None

    def recording(self):
        """The mono recording (floats, -1..1) and the test-clock time of its first sample.

        A sample cannot arrive before it was recorded, so the earliest start that every
        chunk's arrival allows is the start nearest the truth (late arrivals only ever
        push it later, never earlier)."""
        np = numpy()
        raw = b"".join(c[1] for c in self.chunks)
        frame_bytes = 2 * CHANNELS
        start = float("inf")
        total = 0
        for arrived, data in self.chunks:
            total += len(data)
            start = min(start, arrived - (total // frame_bytes) / RATE)
        raw = raw[:len(raw) - len(raw) % frame_bytes]
        pcm = np.frombuffer(raw, dtype="<i2").astype(np.float64).reshape(-1, CHANNELS)
        return pcm.mean(axis=1) / 32768.0, start


# --------------------------------------------------------------------------- matching

def read_sound(path):
    """A sound file as mono floats at the recording's rate, trimmed to where it sounds."""
    np = numpy()
    try:
        with wave.open(path, "rb") as w:
            channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
            raw = w.readframes(w.getnframes())
    except (OSError, wave.Error, EOFError) as exc:
        raise HarnessError("cannot read %s: %s" % (path, exc))
    if width == 1:
        x = (np.frombuffer(raw, np.uint8).astype(np.float64) - 128.0) / 128.0
    elif width == 2:
        x = np.frombuffer(raw, "<i2").astype(np.float64) / 32768.0
    elif width == 4:
        x = np.frombuffer(raw, "<i4").astype(np.float64) / 2.0 ** 31
    else:
        raise HarnessError("%s: %d-byte samples are not read here" % (path, width))
    x = x[:len(x) - len(x) % channels].reshape(-1, channels).mean(axis=1)
    if rate != RATE:
        t = np.arange(int(len(x) * RATE / rate)) * (rate / RATE)
        x = np.interp(t, np.arange(len(x)), x)
    loud = np.flatnonzero(np.abs(x) > 0.001 * max(1e-9, np.abs(x).max()))
    if len(loud) == 0:
        raise HarnessError("%s is silent" % path)
    # The start is where the sound begins; its first moments are plenty to know it by.
    return x[loud[0]:min(loud[-1] + 1, loud[0] + int(KNOWN_BY_S * RATE))]


def ncc_curve(rec, sound):
    """For each start in rec, how much the stretch of rec there looks like the sound."""
    np = numpy()
    n_out = len(rec) - len(sound) + 1
    if n_out <= 0:
        return np.zeros(0), np.zeros(0)
    size = 1 << int(np.ceil(np.log2(len(rec) + len(sound))))
    corr = np.fft.irfft(np.fft.rfft(rec, size) * np.conj(np.fft.rfft(sound, size)), size)[:n_out]
    sums = np.concatenate(([0.0], np.cumsum(rec * rec)))
    energy = sums[len(sound):] - sums[:n_out]
    floor = SILENCE_RMS ** 2 * len(sound)
    norm = np.sqrt(np.dot(sound, sound))
    ncc = np.where(energy > floor, corr / (norm * np.sqrt(np.maximum(energy, floor))), 0.0)
    # Least-squares gain of the sound in the recording: the level it is played at.
    gain = corr / (norm * norm)
    return ncc, gain


class Match:
    def __init__(self, time, ncc, gain, which):
        self.time, self.ncc, self.gain, self.which = time, ncc, gain, which

    def describe(self, since):
        return "%s at %+.3f s, ncc %.2f, gain %.3f" % (self.which, self.time - since, self.ncc, self.gain)


def find_sounds(rec, rec_start, sounds, t_from, t_to):
    """Every place in [t_from, t_to] where one of the sounds (name -> samples) starts.
    Matches closer together than the shortest sound are one sound: the best of them."""
    np = numpy()
    a = max(0, int((t_from - rec_start) * RATE))
    b = min(len(rec), int((t_to - rec_start) * RATE))
    longest = max(len(s) for s in sounds.values())
    part = rec[a:min(len(rec), b + longest)]
    best = np.zeros(max(0, b - a))
    gains = np.zeros_like(best)
    which = np.full(len(best), -1)
    names = list(sounds)
    for k, name in enumerate(names):
        ncc, gain = ncc_curve(part, sounds[name])
        n = min(len(ncc), len(best))
        better = ncc[:n] > best[:n]
        best[:n][better] = ncc[:n][better]
        gains[:n][better] = gain[:n][better]
        which[:n][better] = k
    hits = np.flatnonzero(best >= MATCH_NCC)
    gap = min(len(s) for s in sounds.values())
    matches = []
    for group in np.split(hits, np.flatnonzero(np.diff(hits) > gap) + 1) if len(hits) else []:
        i = group[np.argmax(best[group])]
        matches.append(Match(rec_start + (a + i) / RATE, float(best[i]), float(gains[i]), names[which[i]]))
    peak = float(best.max()) if len(best) else 0.0
    return matches, peak


def check_ambience(checks, rec, start):
    """The quietest and loudest half-seconds of a recording of the title: the ambience alone."""
    np = numpy()
    half = RATE // 2
    levels = [20 * np.log10(max(1e-9, float(np.sqrt(np.mean(rec[i:i + half] ** 2)))))
              for i in range(0, len(rec) - half, half)]
    quiet = min(levels) if levels else -200.0
    checks.check("the bar's ambience plays under the title: no half-second of the recording is silent",
                 quiet > AMBIENCE_FLOOR_DB and sorted(levels)[len(levels) // 2] < AMBIENCE_CEILING_DB,
                 "quietest half-second %.1f dBFS, median %.1f dBFS over %d" % (
                     quiet, sorted(levels)[len(levels) // 2] if levels else -200.0, len(levels)))


def loudest(rec, rec_start, t_from, t_to):
    """RMS of the loudest 20 ms in a stretch of the recording."""
    np = numpy()
    a = max(0, int((t_from - rec_start) * RATE))
    b = min(len(rec), int((t_to - rec_start) * RATE))
    x = rec[a:b]
    w = RATE // 50
    if len(x) < w:
        return 0.0
    sums = np.concatenate(([0.0], np.cumsum(x * x)))
    return float(np.sqrt((sums[w:] - sums[:-w]).max() / w))


# --------------------------------------------------------------------------- the game

class KeyLog(Game):
    """The game, with the time of every key the test sends (taken before it is sent:
    the game cannot have seen a key earlier than that)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.keys = []  # (time, "down"/"up", key)

    def key_down(self, key):
        self.keys.append((time.monotonic(), "down", key))
        super().key_down(key)

    def key_up(self, key):
        self.keys.append((time.monotonic(), "up", key))
        super().key_up(key)


def start_game(x, server, args, log_name, cwd=harness.REPO_ROOT):
    game = KeyLog(x, args.game, os.path.join(args.artifacts, log_name), cwd=cwd)
    game.env.update(server.client_env())
    # The game asks for a few milliseconds of buffer; on a machine busy enough to starve
    # its sound thread that breaks sounds into pieces. A quarter second of buffer keeps
    # them whole and only delays them, which the checks allow for.
    game.env["PULSE_LATENCY_MSEC"] = "250"
    return game


def confirm_on(game, hold, screen_after, what):
    """Z held on a screen and let go; returns (time down, time up) once the next screen shows."""
    game.focus()
    game.key_down("z")
    down = game.keys[-1][0]
    time.sleep(hold)
    game.key_up("z")
    up = game.keys[-1][0]
    game.wait_for(screen_after, 30, what)
    return down, up


def require_pulse_backend(game):
    """The game's own log says which audio backend it opened; anything but our server
    would leave the recording silent, so say so plainly."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        log = game.log_tail(400)
        if "PulseAudio" in log and "AUDIO: Device initialized successfully" in log:
            return
        time.sleep(0.2)
    raise HarnessError("the game did not open its sound on our PulseAudio server; log tail:\n" + game.log_tail(40))


# --------------------------------------------------------------------------- the checks

def check_confirm(checks, label, rec, start, confirm, down, up, next_press=None):
    """One confirm blip, started between the release and a generous latency after it.
    The search ends before the next screen's key goes down: on a fast machine that
    screen's own confirm can follow within the latency allowed here."""
    end = up + LATEST_S + 1.0
    if next_press is not None:
        end = min(end, next_press)
    found, peak = find_sounds(rec, start, {"confirm": confirm}, down - 0.5, end)
    ok = (len(found) == 1 and EARLIEST_S <= found[0].time - up <= LATEST_S)
    detail = ("held %.1f s; heard: %s; best ncc %.2f"
              % (up - down, "; ".join(m.describe(up) for m in found) or "nothing", peak))
    checks.check("the confirm blip plays once when Z is released on the " + label, ok, detail)


def control_run(x, server, args, checks, confirm, swapped, what, sound):
    """The confirm file swapped for another of the game's sounds (a bat crack, the glass):
    at the title's release that sound is heard and the confirm is not, over the bar's
    ambience, so the search below cannot mistake one for the other and finds each sound
    as the game plays it."""
    copy = tempfile.mkdtemp(prefix="bottlebat-audio-data-")
    try:
        harness.make_data_copy(copy)
        shutil.copyfile(os.path.join(harness.REPO_ROOT, swapped), os.path.join(copy, CONFIRM_FILE))
        with Recorder(server) as recorder:
            game = start_game(x, server, args, "control-%s.log" % what, cwd=copy)
            with game:
                game.find_window()
                game.wait_for(harness.is_title, 60, "the title screen (control run)")
                require_pulse_backend(game)
                down, up = confirm_on(game, 0.5, harness.is_instructions, "the instructions (control run)")
                time.sleep(LATEST_S + 1.0)
        rec, start = recorder.recording()
    finally:
        shutil.rmtree(copy, ignore_errors=True)
    window = (down - 0.5, up + LATEST_S + 1.0)
    as_confirm, confirm_peak = find_sounds(rec, start, {"confirm": confirm}, *window)
    as_swapped, _ = find_sounds(rec, start, {what: sound}, *window)
    level = loudest(rec, start, *window)
    checks.check("control: %s in the confirm's place is heard as %s, not as the confirm" % (swapped, what),
                 not as_confirm and len(as_swapped) == 1 and EARLIEST_S <= as_swapped[0].time - up <= LATEST_S,
                 "loudest %.3f; as confirm: best ncc %.2f; as %s: %s"
                 % (level, confirm_peak, what, "; ".join(m.describe(up) for m in as_swapped) or "nothing"))
    return rec, start


# The near end of the aisle, where the ball comes to the batter: from just left of the zone
# to the middle of the room, from the top of a lobbed ball's arc down to the floor.
NEAR_AISLE = (40, 400, 640, 172)
# A pitch is picked up in the right part of that view and followed as it comes left.
PITCH_FIRST_SEEN_X = 450
# The bat meets balls whose centre is 100..180 across (a level bat meets nearly every
# pitch that has not bounced). How far the ball moves between the frame on the screen and
# the frame that reads the key depends on how busy the machine is, so the key goes down
# at a different point for each pitch in turn, where the ball is seen at these centres.
SWING_POINTS = [220, 250, 195, 280, 235]
BALL_HALF_W = 8
MAX_STEP_PX = 150
# The game reads keys as held once a frame, and a frame can take a quarter second on a
# busy machine: the key stays down long enough for one to see it (it swings once a pitch).
SWING_HOLD_S = 0.4


def swing_when_near(game, timeout, swing_at, banners):
    """Watch the near aisle; swing (level bat) when a pitch coming in reaches the zone.
    Returns (time X went down, "called" or "not called" as was_called tells), or None
    if no pitch came."""
    deadline = time.monotonic() + timeout
    ref = harness._white_mask(game.grab(NEAR_AISLE))
    ref_time = time.monotonic()
    track = []  # (time, centre, row) of the pitch being followed, one per frame it moved
    while time.monotonic() < deadline:
        game.assert_alive("while waiting for a pitch")
        now = time.monotonic()
        blobs = harness.find_blobs(game.grab(NEAR_AISLE), ref)
        if track and now - track[-1][0] > 0.8:
            track = []  # lost it
        if not track:
            fresh = [b for b in blobs if b[0] >= PITCH_FIRST_SEEN_X]
            if fresh:
                b = min(fresh)
                track.append((now, b[0] + BALL_HALF_W, b[2]))
            elif now - ref_time > 0.5:
                # Nothing coming: keep the picture of the still room fresh.
                ref = harness._white_mask(game.grab(NEAR_AISLE))
                ref_time = now
            time.sleep(0.002)
            continue
        _, x, row = track[-1]
        level = [b for b in blobs if abs(b[2] - row) <= 60]
        # The same frame again (looks come faster than frames): the ball has not moved, and
        # anything else white to its left (the batter's shirt) must not be taken for it.
        if any(abs(b[0] + BALL_HALF_W - x) <= 1 for b in level):
            continue
        # The pitch's next sighting: a little further left (a pitch flies at most 18 px
        # a frame, and a look may miss a few frames), at about the same height.
        near = [b for b in level if 0 < x - (b[0] + BALL_HALF_W) <= MAX_STEP_PX]
        if not near:
            continue
        b = max(near)
        track.append((now, b[0] + BALL_HALF_W, b[2]))
        if track[-1][1] > swing_at:
            continue
        game.key_down("x")
        down = game.keys[-1][0]
        time.sleep(SWING_HOLD_S)
        game.key_up("x")
        return down, was_called(game, banners)
    return None


# The pitch-result banner (STRIKE or BALL) is drawn at twice its picture's size, centred
# across the room with its top at 240, when an unhit pitch comes to rest; a hit pitch gets
# none. The game itself says so, which no reading of the ball's path after the swing can:
# the shake of a hit moves the batter's white shirt about, which looks like a ball going past.
BANNER_FILES = ["gfx/tex_strike.png", "gfx/tex_ball.png"]
BANNER_SCALE = 2
BANNER_TOP = 240
# Where to look: the banner's place with room around it for the drunk view's rocking.
BANNER_AREA = (400, 190, 480, 190)
# How much of each picture is compared: its middle, with the lettering.
BANNER_MIDDLE = (40, 10, 280, 68)
# A match: the look at the screen is like the banner at least this much (1.0 = the picture).
BANNER_NCC = 0.6
# ... and at least this strong: a called pitch's banner stays at full strength for about
# 100 frames, then fades for 100, so the last pitch's banner, faded when the next pitch
# comes, is not taken for the next one's (about 0.8 at full strength through the drunk view).
BANNER_GAIN = 0.6
# An unhit pitch rests at the latest a few seconds after the swing, even at the slow
# software-rendered frame rates; its banner then stays for over a second.
BANNER_WAIT_S = 12.0


def load_banners():
    """The banners as grey pictures at the size they are drawn, their middles only."""
    out = []
    for name in BANNER_FILES:
        raw = subprocess.run(["/usr/bin/convert", os.path.join(harness.REPO_ROOT, name),
                              "-background", "black", "-flatten", "-filter", "point",
                              "-resize", "%d%%" % (100 * BANNER_SCALE), "ppm:-"],
                             check=True, stdout=subprocess.PIPE).stdout
        x, y, w, h = BANNER_MIDDLE
        out.append((name, grey(harness.Image.from_ppm(raw))[y:y + h, x:x + w]))
    return out


def grey(img):
    np = numpy()
    return np.frombuffer(img.data, np.uint8).reshape(img.h, img.w, 3).astype(np.float64).mean(axis=2)


def ncc_2d(area, template):
    """The best normalised cross-correlation of the template anywhere inside the area, and
    the template's least-squares gain there (1.0 at full strength, less as it fades)."""
    np = numpy()
    th, tw = template.shape
    ah, aw = area.shape
    if ah < th or aw < tw:
        return 0.0, 0.0
    t = template - template.mean()
    tnorm = np.sqrt((t * t).sum())
    size = (ah + th, aw + tw)
    corr = np.fft.irfft2(np.fft.rfft2(area, size) * np.conj(np.fft.rfft2(t, size)), size)
    corr = corr[:ah - th + 1, :aw - tw + 1]
    # Each window's own spread, from running sums: only the window's variation counts.
    s1 = np.pad(area, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    s2 = np.pad(area * area, ((1, 0), (1, 0))).cumsum(0).cumsum(1)

    def window(s):
        return s[th:, tw:] - s[:-th, tw:] - s[th:, :-tw] + s[:-th, :-tw]
    n = th * tw
    var = np.maximum(window(s2) - window(s1) ** 2 / n, 0.0)
    score = np.where(var > 1.0 * n, corr / (tnorm * np.sqrt(np.maximum(var, 1e-9))), 0.0)
    best = np.unravel_index(int(score.argmax()), score.shape)
    return float(score[best]), float(corr[best] / (tnorm * tnorm))


def banner_seen(game, banners):
    """The best match of either banner on the screen now: (ncc, gain, file)."""
    area = grey(game.grab(BANNER_AREA))
    return max(ncc_2d(area, t) + (name,) for name, t in banners)


def was_called(game, banners):
    """After a swing: "called" when the STRIKE or BALL banner shows (the bat did not meet
    the ball), "not called" when none shows within BANNER_WAIT_S."""
    end = time.monotonic() + BANNER_WAIT_S
    while time.monotonic() < end:
        score, gain, _ = banner_seen(game, banners)
        if score >= BANNER_NCC and gain >= BANNER_GAIN:
            return "called"
        time.sleep(0.1)
    return "not called"


def play_until_hits(game, log, play_s, rec_hits, banners):
    """Swing at pitches until some are heard hit, a match after another if need be;
    returns [(time X went down, whether the pitch was called)]."""
    swings = []
    started = time.monotonic()
    while time.monotonic() - started < play_s and not rec_hits(swings):
        swing = swing_when_near(game, 6.0, SWING_POINTS[len(swings) % len(SWING_POINTS)], banners)
        if swing is None:
            if harness.is_game_over(game.grab()):
                # Another match: Z back to the title, and Z again goes straight to play.
                game.press("z")
                game.wait_for(harness.is_title, 60, "the title after game over")
                game.press("z")
                game.wait_for(harness.hud_visible, 60, "the next match's play screen")
            continue
        swings.append(swing)
        log("swing %d: the pitch was %s" % (len(swings), swing[1]))
    return swings


def check_bat(checks, rec, start, bats, swings, play_from, play_to, need_hit):
    found, _ = find_sounds(rec, start, bats, play_from, play_to)

    def heard_after(x_down):
        return [m for m in found if EARLIEST_S <= m.time - x_down <= LATEST_S]

    heard = [(x, heard_after(x)) for x, _ in swings if heard_after(x)]
    misses = [x for x, call in swings if call == "called"]
    print("play: %d swings (%d pitches called STRIKE or BALL after them), %d heard meeting the ball%s"
          % (len(swings), len(misses), len(heard),
             "".join("; " + m[0].describe(x) for x, m in heard)), flush=True)
    if need_hit or heard:
        checks.check("a swing that meets the ball plays one bat crack, right after the key",
                     heard and all(len(m) == 1 for _, m in heard),
                     "; ".join("%d heard: %s" % (len(m), m[0].describe(x)) for x, m in heard)
                     or "no crack heard after any of %d swings" % len(swings))
    else:
        print("NOTE  no swing met the ball in %.0f s of play, so no crack on contact was heard this run"
              % (play_to - play_from), flush=True)
    missed_heard = [x for x in misses if heard_after(x)]
    checks.check("a swing that misses plays no bat crack", not missed_heard,
                 "%d pitches called after the swing, %d of them heard with a crack"
                 % (len(misses), len(missed_heard)))
    # Every crack in the whole of play belongs to a swing.
    stray = [m for m in found if not any(EARLIEST_S <= m.time - x <= LATEST_S for x, _ in swings)]
    checks.check("no bat crack plays except right after a swing", not stray,
                 "%d cracks in %.0f s of play%s" % (len(found), play_to - play_from,
                                                   "".join("; stray " + m.describe(play_from) for m in stray)))


def body(args, checks):
    confirm = read_sound(os.path.join(harness.REPO_ROOT, CONFIRM_FILE))
    bats = {name: read_sound(os.path.join(harness.REPO_ROOT, name)) for name in BAT_FILES}
    banners = load_banners()
    art = args.artifacts
    t0 = time.monotonic()
    with Xvfb(art) as x, SoundServer(art) as server:
        control_run(x, server, args, checks, confirm, BAT_FILES[0], "bat", bats[BAT_FILES[0]])
        rec, start = control_run(x, server, args, checks, confirm, GLASS_FILE, "glass",
                                 read_sound(os.path.join(harness.REPO_ROOT, GLASS_FILE)))
        check_ambience(checks, rec, start)
        print("control run: %.0f s" % (time.monotonic() - t0), flush=True)

        with Recorder(server) as recorder:
            game = start_game(x, server, args, "game.log")
            with game:
                game.find_window()
                game.wait_for(harness.is_title, 60, "the title screen")
                require_pulse_backend(game)
                title = confirm_on(game, TITLE_HOLD_S, harness.is_instructions, "the instructions screen")
                instructions = confirm_on(game, 0.3, harness.hud_visible, "the play screen's HUD")
                play_from = time.monotonic()

                def heard_a_hit(swings):
                    if not swings:
                        return False
                    rec, start = recorder.recording()
                    x_down = swings[-1][0]
                    return bool(find_sounds(rec, start, bats, x_down + EARLIEST_S, x_down + LATEST_S)[0])

                swings = play_until_hits(game, lambda m: print("%6.1f s  %s" % (time.monotonic() - t0, m),
                                                               flush=True),
                                         PLAY_S_FOR_A_HIT if args.need_hit else PLAY_S, heard_a_hit,
                                         banners)
                time.sleep(LATEST_S)
                play_to = time.monotonic()
        rec, start = recorder.recording()
    print("recorded %.1f s; whole run %.0f s" % (len(rec) / RATE, time.monotonic() - t0), flush=True)
    a, b = int((play_from - start) * RATE), int((play_to - start) * RATE)
    if b > a:
        np = numpy()
        print("play as recorded: peak %.1f dBFS, loudest 20 ms %.1f dBFS" % (
            20 * np.log10(max(1e-9, float(np.abs(rec[a:b]).max()))),
            20 * np.log10(max(1e-9, loudest(rec, start, play_from, play_to)))), flush=True)

    check_confirm(checks, "title", rec, start, confirm, *title, next_press=instructions[0])
    check_confirm(checks, "instructions", rec, start, confirm, *instructions)
    check_bat(checks, rec, start, bats, swings, play_from, play_to, args.need_hit)
    if checks.failed:
        # What was heard and when each key went, for a look at the failure afterwards.
        save_recording(rec, os.path.join(art, "recording.wav"))
        with open(os.path.join(art, "events.json"), "w") as f:
            json.dump({"recording_start": start, "title": title, "instructions": instructions,
                       "play": [play_from, play_to], "swings": swings, "keys": game.keys}, f, indent=1)
        print("recording and key times kept in " + art)


def save_recording(rec, path):
    np = numpy()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(rec, -1, 1) * 32767).astype("<i2").tobytes())


if __name__ == "__main__":
    run_on_debian_python()
    harness.run_main(NAME, body, lambda ap: ap.add_argument(
        "--need-hit", action="store_true",
        help="play on (up to %d min) until a swing is heard meeting the ball, and fail without one"
        % (PLAY_S_FOR_A_HIT // 60)))
