#!/usr/bin/env python3
"""How loud each sound is as the game plays it, and what the bat sounds are made of.

    python3 tools/gen/sound_levels.py [--sfx DIR]

Reads the WAV files and the game's own volume table (src/shell/assets.cpp,
where a volume below 0 means raylib's default of 1.0), and prints for each
sound: its peak, its loudest 50 ms (RMS), that loudness as played (file
level plus the volume in dB), how long it rings (from its peak until its
5 ms envelope stays 40 dB down), and the level of its last 5 ms. For the bat
sounds it adds the share of energy in the wood's body (200-800 Hz), in the
crack's band (1-2.5 kHz) and in the snap above it (2.5-5 kHz). Standard library only."""

import argparse
import math
import os
import re
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NAMES = {"bar_ambience": "ambience", 2: "confirm", 3: "cancel", 4: "bat", 5: "bat", 6: "bat", 7: "bat", 8: "thud", 9: "glass",
         10: "glass", 11: "gulp", 20: "crash", 21: "crash", 22: "can", 23: "crash", 24: "door bell",
         25: "door slide"}


def read_wav(path):
    data = open(path, "rb").read()
    pos, rate, samples = 12, 44100, []
    while pos < len(data):
        tag, n = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + n]
        if tag == b"fmt ":
            rate = struct.unpack("<I", body[4:8])[0]
        elif tag == b"data":
            samples = [v / 32768.0 for v in struct.unpack("<%dh" % (len(body) // 2), body)]
        pos += 8 + n + (n & 1)
    return rate, samples


def game_volumes():
    src = open(os.path.join(ROOT, "src", "shell", "assets.cpp")).read()
    vols = {}
    for num, vol in re.findall(r"\{(\d+),\s*\"sfx/\d+\.wav\",\s*(-?[\d.]+)f", src):
        vols[int(num)] = float(vol) if float(vol) >= 0 else 1.0
    return vols


def db(v):
    return 20 * math.log10(max(1e-9, v))


def window_rms(x, n):
    """RMS of every n-sample window (hop n // 2)."""
    out = []
    for i in range(0, max(1, len(x) - n + 1), max(1, n // 2)):
        seg = x[i:i + n]
        out.append(math.sqrt(sum(v * v for v in seg) / max(1, len(seg))))
    return out


def ring_ms(x, rate):
    step = int(0.005 * rate) // 2
    env = window_rms(x, step * 2)
    top = max(env)
    peak_at = env.index(top)
    last = peak_at
    for i in range(peak_at, len(env)):
        if env[i] > top * 0.01:
            last = i
    return (last - peak_at) * step * 1000.0 / rate


def band_shares(x, rate, bands, seconds=0.12):
    """Energy share per band from a plain DFT of the first `seconds`."""
    seg = x[:int(seconds * rate)]
    n = len(seg)
    power = {}
    for f in range(50, 10001, 25):
        re_, im = 0.0, 0.0
        w = 2 * math.pi * f / rate
        for i, v in enumerate(seg):
            re_ += v * math.cos(w * i)
            im -= v * math.sin(w * i)
        power[f] = re_ * re_ + im * im
    total = sum(power.values())
    return [sum(p for f, p in power.items() if lo <= f <= hi) / total for lo, hi in bands]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sfx", default=os.path.join(ROOT, "sfx"))
    args = ap.parse_args()
    vols = game_volumes()
    rows = []
    for name in sorted(os.listdir(args.sfx)):
        if not name.endswith(".wav"):
            continue
        # The ambience loop plays outside the sound table, at its own volume (1.0 unless
        # the player turns it down).
        num = int(name[:-4]) if name[:-4].isdigit() else name[:-4]
        rate, x = read_wav(os.path.join(args.sfx, name))
        loud = db(max(window_rms(x, int(0.05 * rate))))
        vol = vols.get(num, 1.0)
        played = loud + db(vol)
        tail = db(max(abs(v) for v in x[-int(0.005 * rate):]))
        extra = ""
        if NAMES.get(num) == "bat":
            body, crack, snap = band_shares(x, rate, ((200, 800), (1000, 2500), (2500, 5000)))
            extra = "  body %2.0f%%  crack %2.0f%%  snap %2.0f%%" % (body * 100, crack * 100, snap * 100)
        rows.append((played, "%s %-10s %4.0f ms  peak %5.1f dBFS  loudest 50 ms %5.1f dBFS  x vol %.2f"
                              "  = %5.1f dB as played  ring %3.0f ms  last 5 ms %6.1f dBFS%s"
                     % (name[:-4][:3], NAMES.get(num, "?"), len(x) * 1000.0 / rate, db(max(abs(v) for v in x)),
                        loud, vol, played, ring_ms(x, rate), tail, extra)))
    for _, line in sorted(rows, reverse=True):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
