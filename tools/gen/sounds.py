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


def wav_bytes(x):
    frames = bytearray()
    for v in x:
        s = int(round(max(-1.0, min(1.0, v)) * 32767))
        frames += struct.pack("<h", s)
    data = bytes(frames)
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
              + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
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


def bat_crack(seed, body, snap, flam=0.0, grain=0.0, knock=0.016, length=0.13):
    """Wood bat on ball: a sharp snap of noise in the 2-5 kHz band, a hard
    click, and the short dead knock of the wood (three inharmonic modes
    between 200 and 800 Hz) that is gone within about a tenth of a second.
    `flam` adds a second, smaller snap that many ms later (a split crack),
    `grain` a little band of woody rattle, `knock` how long the wood rings
    (the time for its lowest mode to fall to a third)."""
    rnd = random.Random(seed)
    out = [0.0] * int(length * RATE)
    sn = bandpass(noise(0.016, rnd), snap, 1.4)
    mix_into(out, shape(sn, env_exp(len(sn), 0.003, 0.0002, 0.004)), 0.0, 9.0)
    mix_into(out, tone(snap * 1.18, 0.012, 0.003, attack=0.0001, tail_sec=0.004), 0.0, 1.0)
    if flam:
        fl = bandpass(noise(0.012, rnd), snap * 0.8, 1.6)
        mix_into(out, shape(fl, env_exp(len(fl), 0.0025, 0.0002, 0.004)), flam, 5.0)
    freqs = [body, body * 1.47, min(800.0, body * 2.09)]
    mix_into(out, modes(freqs, [knock, knock * 0.7, knock * 0.5], [1.0, 0.6, 0.35], 0.11, rnd), 0.0004, 0.9)
    if grain:
        rn = bandpass(noise(0.06, rnd), body * 1.25, 2.0)
        mix_into(out, shape(rn, env_exp(len(rn), 0.012, 0.001)), 0.002, grain)
    return finish(soft_clip(out, 1.8), 0.72, fade_in=0.0003, fade_out=0.008)


def thud():
    rnd = random.Random(8)
    out = tone(95, 0.22, 0.05, attack=0.001, sweep_to=48)
    lp = lowpass(noise(0.22, rnd), 400)
    mix_into(out, shape(lp, env_exp(len(lp), 0.03)), 0.0, 2.0)
    return finish(out, 0.37, fade_in=0.001, fade_out=0.04)


def glass_crack(seed, length, crackles, base):
    """The back glass giving way: a hard impact, a bright spray of shards
    (dense high noise with many ringing ticks), and the pane's ring under
    it. The game plays it at a low volume, so the file is packed as dense
    and loud as it will go without touching full scale."""
    rnd = random.Random(seed)
    out = [0.0] * int(length * RATE)
    imp = highpass(noise(0.03, rnd), 2000)
    mix_into(out, shape(imp, env_exp(len(imp), 0.008, 0.0003)), 0.0, 1.4)
    spray = highpass(noise(length, rnd), 3500)
    mix_into(out, shape(spray, env_exp(len(spray), length * 0.35, 0.002)), 0.0, 0.9)
    mix_into(out, modes([base, base * 1.53, base * 2.41, base * 3.3],
                        [0.12, 0.09, 0.07, 0.05], [0.5, 0.4, 0.3, 0.2], length, rnd), 0.0, 0.7)
    t = 0.004
    for i in range(crackles):
        t += rnd.expovariate(crackles / (length * 0.7))
        if t > length - 0.05:
            break
        f = rnd.uniform(2500, 8000)
        g = rnd.uniform(0.4, 1.0) * (1 - t / length)
        tick = tone(f, 0.04, rnd.uniform(0.005, 0.014), attack=0.0003, phase=rnd.uniform(0, TAU))
        mix_into(out, tick, t, g)
        hn = highpass(noise(0.008, rnd), 3000)
        mix_into(out, shape(hn, env_exp(len(hn), 0.002)), t, g)
    return finish(soft_clip(out, 4.0), 0.97, fade_in=0.0005, fade_out=0.03)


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


def all_sounds():
    return {
        "002": blip_confirm(),
        "003": blip_cancel(),
        "004": bat_crack(4, 330, 3000),
        "005": bat_crack(5, 470, 4300, grain=0.5, knock=0.013),
        "006": bat_crack(6, 250, 2300, flam=0.007, knock=0.021),
        "007": bat_crack(7, 600, 3600, flam=0.004, grain=0.9, knock=0.011),
        "008": thud(),
        "009": glass_crack(9, 0.6, 70, 3200),
        "010": glass_crack(10, 0.5, 50, 4100),
        "011": gulp(),
        "020": crash(20, 1.0, 14, 0.9),
        "021": crash(21, 0.8, 9, 1.2),
        "022": crash(22, 0.7, 4, 0.5, tin=True, peak=0.15),
        "023": crash(23, 1.2, 20, 0.7),
        "024": door_chime(),
        "025": door_slide(),
    }
