"""Sound effects from recipes: oscillators, noise, envelopes, pitch sweeps
and a few simple filters. Every sound is 16-bit mono at 44.1 kHz, starts and
ends on silence, and is levelled for the volume the game plays it at."""

import math
import random
import struct

RATE = 44100
TAU = 2 * math.pi


# ------------------------------------------------------------------ basics

def silence(sec):
    return [0.0] * int(sec * RATE)


def mix_into(dst, src, at=0.0, gain=1.0):
    i0 = int(at * RATE)
    need = i0 + len(src)
    if need > len(dst):
        dst.extend([0.0] * (need - len(dst)))
    for i, v in enumerate(src):
        dst[i0 + i] += v * gain
    return dst


def env_exp(n, decay_sec, attack_sec=0.0, tail_sec=0.006):
    """Exponential decay after a linear attack. The last tail_sec (at most
    half the length) rounds off to zero with a half cosine, so a partial
    that is cut short never ends on a click."""
    out = []
    a = max(1, int(attack_sec * RATE))
    k = 1.0 / max(1e-6, decay_sec * RATE)
    tail = max(1, min(n // 2, int(tail_sec * RATE)))
    for i in range(n):
        e = math.exp(-(i - a) * k) if i >= a else i / a
        left = n - 1 - i
        if left < tail:
            e *= 0.5 - 0.5 * math.cos(math.pi * left / tail)
        out.append(e)
    return out


def tone(freq, sec, decay, wave="sine", attack=0.002, sweep_to=None, phase=0.0, tail_sec=0.006):
    """A tone with an exponential decay; optional exponential pitch sweep."""
    n = int(sec * RATE)
    env = env_exp(n, decay, attack, tail_sec)
    out = []
    ph = phase
    for i in range(n):
        f = freq
        if sweep_to is not None:
            f = freq * (sweep_to / freq) ** (i / n)
        ph += TAU * f / RATE
        if wave == "sine":
            v = math.sin(ph)
        elif wave == "square":
            v = 1.0 if math.sin(ph) >= 0 else -1.0
        elif wave == "tri":
            v = 2 / math.pi * math.asin(math.sin(ph))
        else:
            raise ValueError(wave)
        out.append(v * env[i])
    return out


def noise(sec, rnd):
    return [rnd.uniform(-1.0, 1.0) for _ in range(int(sec * RATE))]


def lowpass(x, cutoff):
    a = 1 - math.exp(-TAU * cutoff / RATE)
    y, s = [], 0.0
    for v in x:
        s += a * (v - s)
        y.append(s)
    return y


def highpass(x, cutoff):
    lp = lowpass(x, cutoff)
    return [a - b for a, b in zip(x, lp)]


def bandpass(x, freq, q):
    """RBJ biquad band-pass (constant peak gain)."""
    w0 = TAU * freq / RATE
    alpha = math.sin(w0) / (2 * q)
    b0, b1, b2 = alpha, 0.0, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w0), 1 - alpha
    b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
    y = []
    x1 = x2 = y1 = y2 = 0.0
    for v in x:
        o = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, v
        y2, y1 = y1, o
        y.append(o)
    return y


def shape(x, env):
    return [a * b for a, b in zip(x, env)]


def modes(freqs, decays, gains, sec, rnd=None, detune=0.0):
    """Sum of damped sinusoids: the ring of wood, glass or metal."""
    out = [0.0] * int(sec * RATE)
    for f, d, g in zip(freqs, decays, gains):
        ph = rnd.uniform(0, TAU) if rnd else 0.0
        mix_into(out, tone(f, sec, d, attack=0.0005, phase=ph), 0.0, g)
    return out


def finish(x, peak, fade_in=0.002, fade_out=0.015):
    """Level to a target peak, fade the ends and pin them to zero."""
    m = max(1e-9, max(abs(v) for v in x))
    g = peak / m
    n = len(x)
    fi = max(1, int(fade_in * RATE))
    fo = max(1, int(fade_out * RATE))
    out = []
    for i, v in enumerate(x):
        e = 1.0
        if i < fi:
            e = i / fi
        if i >= n - fo:
            e = min(e, (n - 1 - i) / fo)
        out.append(v * g * e)
    out[0] = 0.0
    out[-1] = 0.0
    return out


def soft_clip(x, drive):
    return [math.tanh(v * drive) / math.tanh(drive) for v in x]


def wav_bytes(x, rate=None):
    frames = bytearray()
    for v in x:
        s = int(round(max(-1.0, min(1.0, v)) * 32767))
        frames += struct.pack("<h", s)
    data = bytes(frames)
    rate = rate or RATE
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
              + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
              + b"data" + struct.pack("<I", len(data)))
    return header + data


def db(v):
    return 20 * math.log10(max(1e-9, v))


# ------------------------------------------------------------------ recipes

def blip_confirm():
    # two bright steps up: a little "ding-ding" for menu confirm
    out = silence(0.16)
    mix_into(out, tone(988, 0.07, 0.03, "square", 0.002), 0.0, 0.35)
    mix_into(out, tone(1976, 0.07, 0.025, "sine", 0.002), 0.0, 0.25)
    mix_into(out, tone(1319, 0.10, 0.04, "square", 0.002), 0.05, 0.35)
    mix_into(out, tone(2637, 0.10, 0.03, "sine", 0.002), 0.05, 0.2)
    return finish(lowpass(out, 6000), 0.70)


def blip_cancel():
    # soft falling tone, rounded off so it never sounds like an error buzz
    t = tone(660, 0.16, 0.07, "tri", 0.004, sweep_to=330)
    return finish(lowpass(t, 2500), 0.66)


def bat_crack(seed, ring, crack, split=0.0, knock=0.35, length=0.12):
    """Wood bat on ball: a crack, not a tok. A broadband click of a couple of
    milliseconds (the ball meeting the barrel), a burst of noise ringing in
    the bat's band around `crack` Hz, and the bat's own ring: three damped
    modes between 1 and 2.5 kHz (`ring`, the lowest, and two above it) that
    die away within the 120 ms. `split` adds a second, smaller click that
    many seconds later (a grain letting go); `knock` is how much of a short,
    low body knock sits under it, kept small so the crack never thuds. A
    limiter, not a clip, keeps the peak under full scale."""
    rnd = random.Random(seed)
    out = [0.0] * int(length * RATE)
    click = noise(0.004, rnd)
    mix_into(out, shape(click, env_exp(len(click), 0.0007, 0.0001, 0.002)), 0.0, 1.6)
    if split:
        click2 = highpass(noise(0.003, rnd), 800)
        mix_into(out, shape(click2, env_exp(len(click2), 0.0006, 0.0001, 0.0015)), split, 0.9)
    for f, q, g, d in ((crack, 3.0, 5.0, 0.018), (crack * 1.6, 4.0, 3.0, 0.012)):
        band = bandpass(noise(length * 0.7, rnd), f, q)
        mix_into(out, shape(band, env_exp(len(band), d, 0.0004, 0.01)), 0.0003, g)
    freqs = [ring, min(2450.0, ring * 1.41), min(2500.0, ring * 1.93)]
    mix_into(out, modes(freqs, [0.030, 0.022, 0.016], [0.55, 0.4, 0.3], length, rnd), 0.0005, 1.0)
    if knock:
        mix_into(out, tone(rnd.uniform(380, 460), 0.05, 0.008, attack=0.0003, tail_sec=0.01), 0.0, knock)
    return finish(limit(out, 0.9), 0.94, fade_in=0.0002, fade_out=0.012)


def limit(x, ceiling, release=0.05):
    """A peak limiter: the gain drops at once to keep every sample under the
    ceiling and recovers smoothly over `release` seconds, so loud parts are
    turned down, not squared off."""
    k = math.exp(-1.0 / (release * RATE))
    gain, out = 1.0, []
    for v in x:
        need = ceiling / abs(v) if abs(v) > ceiling else 1.0
        gain = need if need < gain else 1.0 - (1.0 - gain) * k
        gain = min(gain, need)
        out.append(v * gain)
    return out


def thud():
    rnd = random.Random(8)
    out = tone(95, 0.22, 0.05, attack=0.001, sweep_to=48)
    lp = lowpass(noise(0.22, rnd), 400)
    mix_into(out, shape(lp, env_exp(len(lp), 0.03)), 0.0, 2.0)
    return finish(out, 0.37, fade_in=0.001, fade_out=0.04)


def glass_crack(seed, length, shards, base):
    """The back glass giving way: a hard impact (a broadband crack and a low
    thump), the pane's ring, then the shards: pieces falling and tinkling,
    close together at first and sparser and quieter as they settle. Only the
    first moment of the break sprays wide; nothing is flat noise to the top
    of the band. The game plays it quietly, so the file is limited close to
    full scale to keep it the hardest hit in the bar."""
    rnd = random.Random(seed)
    out = [0.0] * int(length * RATE)
    hit = noise(0.006, rnd)
    mix_into(out, shape(hit, env_exp(len(hit), 0.0012, 0.0001, 0.002)), 0.0, 1.6)
    mix_into(out, tone(120, 0.09, 0.025, attack=0.0005, sweep_to=70), 0.0, 0.8)
    spray = lowpass(lowpass(highpass(noise(0.4, rnd), 2500), 7000), 7000)
    mix_into(out, shape(spray, env_exp(len(spray), 0.1, 0.001)), 0.0, 12.0)
    mix_into(out, modes([base, base * 1.53, base * 2.41, base * 3.3],
                        [0.10, 0.08, 0.06, 0.045], [0.5, 0.4, 0.3, 0.2], min(length, 0.5), rnd), 0.0, 0.6)
    t = 0.03
    for k in range(shards):
        if t > length - 0.08:
            break
        f = rnd.uniform(2600, 6800)
        g = rnd.uniform(0.35, 1.0) * math.exp(-t * 2.2)
        ring = modes([f, f * rnd.uniform(1.35, 1.6), f * rnd.uniform(2.2, 2.7)],
                     [rnd.uniform(0.012, 0.04), 0.012, 0.008], [0.6, 0.3, 0.2], 0.07, rnd)
        mix_into(out, ring, t, g)
        tick = highpass(noise(0.004, rnd), 3000)
        mix_into(out, shape(tick, env_exp(len(tick), 0.0008)), t, g * 0.8)
        # Falling pieces land further and further apart.
        t += rnd.expovariate(1.0 / (0.012 + 0.05 * t))
    return finish(limit(out, 0.9), 0.97, fade_in=0.0003, fade_out=0.04)


def gulp():
    """A swallow: a short throaty vowel that drops in pitch, then a small
    bubble pop as the drink goes down."""
    rnd = random.Random(11)
    n = int(0.34 * RATE)
    out = [0.0] * n
    # throat: a buzzy low tone shaped by two formants
    src = tone(150, 0.20, 0.2, "square", 0.01, sweep_to=95)
    v = bandpass(src, 520, 3.0)
    v2 = bandpass(src, 1100, 4.0)
    body = [a + 0.5 * b for a, b in zip(v, v2)]
    env = [math.sin(math.pi * min(1.0, i / len(body))) ** 1.5 for i in range(len(body))]
    mix_into(out, shape(body, env), 0.0, 1.0)
    # the "glk": a quick upward bloop
    b = tone(260, 0.09, 0.03, "sine", 0.003, sweep_to=620)
    mix_into(out, b, 0.17, 0.9)
    nn = lowpass(noise(0.05, rnd), 900)
    mix_into(out, shape(nn, env_exp(len(nn), 0.012)), 0.17, 0.6)
    return finish(out, 0.50, fade_in=0.004, fade_out=0.03)


def crash(seed, length, clinks, noise_gain, tin=False, peak=0.23):
    """Things falling off a shelf: a noisy smash followed by a spray of
    glassy clinks (or the hollow ring and rattle of a can)."""
    rnd = random.Random(seed)
    out = [0.0] * int(length * RATE)
    sm = bandpass(noise(0.25, rnd), 3500 if not tin else 1800, 0.8)
    mix_into(out, shape(sm, env_exp(len(sm), 0.05 if not tin else 0.03)), 0.0, noise_gain)
    if tin:
        # hollow can: a few metallic modes that ring a while, knocked again as it bounces
        base = rnd.uniform(420, 520)
        for k, (t, g) in enumerate(((0.0, 1.0), (0.16, 0.55), (0.29, 0.35), (0.38, 0.22), (0.44, 0.15))):
            ring = modes([base, base * 2.13, base * 3.47, base * 5.1, base * 6.8],
                         [0.18, 0.12, 0.09, 0.06, 0.04], [0.6, 0.5, 0.4, 0.3, 0.2], length - t, rnd)
            mix_into(out, ring, t, g)
            kn = highpass(noise(0.01, rnd), 1500)
            mix_into(out, shape(kn, env_exp(len(kn), 0.002)), t, g * 0.9)
    t = 0.0
    for i in range(clinks):
        f = rnd.uniform(1800, 5200)
        g = rnd.uniform(0.2, 0.6) * math.exp(-t * 3.0)
        partials = [f, f * 2.73, f * 1.41]
        ring = modes(partials, [rnd.uniform(0.03, 0.12), 0.03, 0.05], [0.6, 0.2, 0.3], 0.2, rnd)
        mix_into(out, ring, t, g)
        t += rnd.expovariate(clinks / (length * 0.55))
        if t > length - 0.22:
            break
    return finish(soft_clip(out, 1.3), peak, fade_in=0.0005, fade_out=0.05)


def door_chime():
    """A two-note shop bell over the door: ding-dong with bell partials."""
    out = [0.0] * int(1.2 * RATE)
    rnd = random.Random(24)
    for t, f in ((0.0, 1318.5), (0.28, 1046.5)):
        ring = modes([f, f * 2.0, f * 2.76, f * 5.4, f * 0.5],
                     [0.45, 0.25, 0.18, 0.07, 0.5], [0.6, 0.25, 0.2, 0.1, 0.15], 1.2 - t, rnd)
        mix_into(out, ring, t, 1.0)
    return finish(out, 0.36, fade_in=0.001, fade_out=0.1)


def door_slide():
    """Glass doors gliding on their runners: a swell of filtered noise with
    a low rumble and a soft bump at the end."""
    rnd = random.Random(25)
    n = int(0.6 * RATE)
    src = noise(0.6, rnd)
    # sweep the filter: a band that rises then settles
    out = []
    lp = 0.0
    for i, v in enumerate(src):
        t = i / n
        cutoff = 600 + 2200 * math.sin(math.pi * min(1, t * 1.1))
        a = 1 - math.exp(-TAU * cutoff / RATE)
        lp += a * (v - lp)
        out.append(lp)
    out = highpass(out, 250)
    env = [math.sin(math.pi * min(1.0, i / (n * 0.85))) ** 2 if i < n * 0.85 else 0.0 for i in range(n)]
    out = shape(out, env)
    rumble = lowpass(noise(0.6, rnd), 120)
    mix_into(out, shape(rumble, env), 0.0, 3.0)
    bump = tone(110, 0.1, 0.025, attack=0.001, sweep_to=70)
    mix_into(out, bump, 0.5, 0.35)
    return finish(out, 0.45, fade_in=0.01, fade_out=0.03)


# ------------------------------------------------------------------ the bar around the game

AMBIENCE_RATE = 22050
AMBIENCE_SECONDS = 16.0


def ambience():
    """The bar the game is played in, as a loop that never shows its seam: a
    low room tone, the murmur of a few drinkers talking at once (voices made
    from a buzz through two vowel bands, in phrases of syllables), the odd
    clink of glasses, and a jukebox across the room playing eight bars of a
    shuffle, heard through the crowd (only its low end carries). Made at half
    the effects' rate, which is plenty for a background that high notes never
    reach, so the file stays small. Events wrap round the end of the loop;
    continuous layers are cross-faded into their own beginning."""
    global RATE
    saved, RATE = RATE, AMBIENCE_RATE
    try:
        return _ambience(random.Random(31), AMBIENCE_SECONDS)
    finally:
        RATE = saved


def _ambience(rnd, seconds):
    n = int(seconds * RATE)
    fade = int(0.5 * RATE)

    def seamless(x):
        # x runs fade samples past the loop; its end is faded into the loop's start.
        out = x[:n]
        for i in range(fade):
            w = 0.5 * math.pi * i / fade
            out[i] = x[i] * math.sin(w) + x[n + i] * math.cos(w)
        return out

    def wrap_into(dst, src, at, gain):
        i0 = int(at * RATE)
        for k, v in enumerate(src):
            dst[(i0 + k) % n] += v * gain

    def rms(x):
        return math.sqrt(sum(v * v for v in x) / len(x))

    def level(x, to_db):
        g = 10 ** (to_db / 20) / max(1e-9, rms(x))
        return [v * g for v in x]

    # Room tone: air and the building, far below everything else.
    room = seamless(lowpass(lowpass(noise(seconds + 0.5, rnd), 160), 160))

    # Voices: each a buzz at its own pitch, drifting a little, switched on in
    # syllables; voices that share a vowel colour share its filters.
    murmur = [0.0] * n
    for group, (f1, f2) in enumerate(((550, 1500), (420, 1900), (700, 1200))):
        src = [0.0] * (n + fade)
        for voice in range(3):
            f0 = rnd.uniform(95, 220)
            drift = rnd.uniform(0.05, 0.15)
            ph, buzz = rnd.uniform(0, TAU), []
            for i in range(n + fade):
                f = f0 * (1 + 0.04 * math.sin(TAU * drift * i / RATE + group + voice))
                ph += TAU * f / RATE
                buzz.append((ph / TAU) % 1.0 * 2 - 1)
            env = [0.0] * n
            t = rnd.uniform(0, seconds)
            talked = 0.0
            while talked < seconds * 0.45:
                phrase = rnd.uniform(0.8, 2.6)
                rate = rnd.uniform(3.5, 5.5)
                k = 0.0
                while k < phrase:
                    dur = rnd.uniform(0.1, 0.22)
                    bump = [math.sin(math.pi * j / int(dur * RATE)) ** 2 for j in range(int(dur * RATE))]
                    wrap_into(env, bump, t + k, rnd.uniform(0.4, 1.0))
                    k += 1.0 / rate * rnd.uniform(0.8, 1.2)
                talked += phrase
                t += phrase + rnd.uniform(0.6, 3.5)
            for i in range(n + fade):
                src[i] += buzz[i] * env[i % n]
        a = bandpass(src, f1, 4.0)
        b = bandpass(src, f2, 5.0)
        mix_into(murmur, seamless([x + 0.6 * y for x, y in zip(a, b)]), 0.0, 1.0)
    murmur = lowpass(murmur, 2200)

    # Glasses: a clink now and then, twice for a toast.
    clinks = [0.0] * n
    for _ in range(5):
        at = rnd.uniform(0, seconds)
        for k in range(2 if rnd.random() < 0.4 else 1):
            f = rnd.uniform(2200, 3600)
            ring = modes([f, f * 2.71, f * 1.52], [0.09, 0.03, 0.05], [0.6, 0.2, 0.3], 0.3, rnd)
            wrap_into(clinks, ring, at + k * 0.11, rnd.uniform(0.5, 1.0))

    # The jukebox: a shuffle at 120 beats a minute, C Am F G twice, eight bars
    # of two seconds that fill the loop exactly.
    juke = [0.0] * n
    beat = 0.5
    chords = [(261.6, 329.6, 392.0), (220.0, 261.6, 329.6), (174.6, 220.0, 261.6), (196.0, 246.9, 293.7)] * 2
    melody = [392.0, 440.0, 392.0, 329.6, 293.7, 329.6, 392.0, 440.0]
    for bar, chord in enumerate(chords):
        t0 = bar * 4 * beat
        root = chord[0] / 2
        for b, f in enumerate((root, root * 1.5, root, root * 1.5)):
            wrap_into(juke, tone(f / 2, 0.45, 0.18, "tri", 0.004), t0 + b * beat, 0.9)
            wrap_into(juke, tone(55, 0.15, 0.05, sweep_to=40) if b % 2 == 0
                      else shape(bandpass(noise(0.12, rnd), 1800, 1.0), env_exp(int(0.12 * RATE), 0.04)),
                      t0 + b * beat, 1.2 if b % 2 == 0 else 0.8)
        for b in (1, 3):
            for f in chord:
                wrap_into(juke, tone(f, 0.4, 0.15, "square", 0.003), t0 + b * beat + beat * 0.66, 0.12)
        wrap_into(juke, tone(melody[bar], 0.9, 0.4, "tri", 0.01), t0, 0.35)
        wrap_into(juke, tone(melody[(bar + 3) % 8] * 1.122, 0.5, 0.25, "tri", 0.01), t0 + 2.5 * beat, 0.25)
    # Across the room and through the crowd: only the low end arrives, and it
    # arrives blurred. Filtering the loop twice over round the seam keeps it whole.
    juke = lowpass(lowpass(juke + juke, 650), 650)[n:]

    out = [0.0] * n
    for layer, db_level in ((room, -44.0), (murmur, -33.0), (clinks, -40.0), (juke, -37.0)):
        mix_into(out, level(layer, db_level), 0.0, 1.0)
    out = limit(out, 0.25)
    return out


def all_sounds():
    return {
        "002": blip_confirm(),
        "003": blip_cancel(),
        "004": bat_crack(4, 1250, 1700),
        "005": bat_crack(5, 1500, 2100, knock=0.25),
        "006": bat_crack(6, 1100, 1450, split=0.006, knock=0.4),
        "007": bat_crack(7, 1700, 2400, split=0.004, knock=0.2),
        "008": thud(),
        "009": glass_crack(9, 1.0, 40, 3200),
        "010": glass_crack(10, 0.85, 32, 4100),
        "011": gulp(),
        "020": crash(20, 1.0, 14, 0.9),
        "021": crash(21, 0.8, 9, 1.2),
        "022": crash(22, 0.7, 4, 0.5, tin=True, peak=0.15),
        "023": crash(23, 1.2, 20, 0.7),
        "024": door_chime(),
        "025": door_slide(),
    }
