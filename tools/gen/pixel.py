"""Tiny pixel toolkit for the art generator: an RGBA canvas, the shared
palette, text-grid sprites and a deterministic PNG writer.

Everything is plain Python so the art can be rebuilt on any machine with
nothing but the standard library, and so the same input always produces the
same bytes (checked by tools/gen/check.sh)."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# 4x4 ordered-dither thresholds (0..15); used for gradients and soft edges
# so that large pictures stay inside the palette and keep a pixel-art look.
BAYER4 = [
    [0, 8, 2, 10],
    [12, 4, 14, 6],
    [3, 11, 1, 9],
    [15, 7, 13, 5],
]


def load_palette(path=None):
    path = path or os.path.join(HERE, "palette.txt")
    pal = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            ch = parts[0]
            r, g, b = int(parts[1]), int(parts[2]), int(parts[3])
            pal[ch] = (r, g, b, 0) if ch == "." else (r, g, b, 255)
    return pal


PAL = load_palette()
CLEAR = (0, 0, 0, 0)


def C(ch, alpha=255):
    """Palette colour by legend character, optionally translucent."""
    r, g, b, _ = PAL[ch]
    return (r, g, b, alpha)


def dither(x, y, t):
    """True when a pixel at (x, y) should take the 'upper' colour for a blend
    factor t in 0..1 (ordered dithering)."""
    return t * 16 > BAYER4[y & 3][x & 3] + 0.5


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w = w
        self.h = h
        self.px = [fill] * (w * h)

    # -- pixel access -------------------------------------------------
    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.px[y * self.w + x]
        return CLEAR

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def blend(self, x, y, c):
        """Source-over blend of an RGBA colour."""
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = c[3]
        if a >= 255:
            self.px[y * self.w + x] = c
            return
        if a <= 0:
            return
        d = self.px[y * self.w + x]
        da = d[3]
        oa = a + da * (255 - a) // 255
        if oa == 0:
            self.px[y * self.w + x] = CLEAR
            return
        out = []
        for i in range(3):
            v = (c[i] * a + d[i] * da * (255 - a) // 255) // oa
            out.append(v)
        self.px[y * self.w + x] = (out[0], out[1], out[2], oa)

    # -- shapes ---------------------------------------------------------
    def rect(self, x0, y0, w, h, c, blend=False):
        for y in range(max(0, y0), min(self.h, y0 + h)):
            for x in range(max(0, x0), min(self.w, x0 + w)):
                if blend:
                    self.blend(x, y, c)
                else:
                    self.px[y * self.w + x] = c

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, blend=False):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            if blend:
                self.blend(x0, y0, c)
            else:
                self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def ellipse(self, cx, cy, rx, ry, c, blend=False):
        """Filled ellipse centred on (cx, cy) in pixel-centre coordinates."""
        for y in range(int(cy - ry - 1), int(cy + ry + 2)):
            for x in range(int(cx - rx - 1), int(cx + rx + 2)):
                dx = (x + 0.5 - cx) / rx
                dy = (y + 0.5 - cy) / ry
                if dx * dx + dy * dy <= 1.0:
                    if blend:
                        self.blend(x, y, c)
                    else:
                        self.set(x, y, c)

    def vgradient(self, x0, y0, w, h, c_top, c_bot, steps=None):
        """Vertical dithered blend between two palette colours."""
        for y in range(y0, y0 + h):
            t = (y - y0) / max(1, h - 1)
            for x in range(x0, x0 + w):
                self.set(x, y, c_bot if dither(x, y, t) else c_top)

    # -- composition ----------------------------------------------------
    def blit(self, src, dx, dy, sx=0, sy=0, w=None, h=None):
        w = src.w if w is None else w
        h = src.h if h is None else h
        for y in range(h):
            for x in range(w):
                c = src.get(sx + x, sy + y)
                if c[3]:
                    self.blend(dx + x, dy + y, c)

    def copy(self):
        c = Canvas(self.w, self.h)
        c.px = list(self.px)
        return c

    def crop(self, x0, y0, w, h):
        c = Canvas(w, h)
        for y in range(h):
            for x in range(w):
                c.px[y * w + x] = self.get(x0 + x, y0 + y)
        return c

    def scaled(self, k):
        """Nearest-neighbour enlargement by an integer factor."""
        c = Canvas(self.w * k, self.h * k)
        for y in range(self.h):
            row = []
            for x in range(self.w):
                row.extend([self.px[y * self.w + x]] * k)
            for j in range(k):
                base = (y * k + j) * c.w
                c.px[base:base + c.w] = row
        return c

    def flipped(self):
        c = Canvas(self.w, self.h)
        for y in range(self.h):
            for x in range(self.w):
                c.px[y * self.w + x] = self.px[y * self.w + (self.w - 1 - x)]
        return c

    def outline(self, col=None, diagonal=False):
        """Add a one-pixel dark outline around every opaque shape so
        characters and items read against the wooden floor."""
        col = col or C("K")
        add = []
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y * self.w + x][3] >= 128:
                    continue
                nb = [(1, 0), (-1, 0), (0, 1), (0, -1)]
                if diagonal:
                    nb += [(1, 1), (-1, 1), (1, -1), (-1, -1)]
                for ox, oy in nb:
                    q = self.get(x + ox, y + oy)
                    if q[3] >= 128 and q != col:
                        add.append((x, y))
                        break
        for x, y in add:
            self.set(x, y, col)
        return self

    # -- output -----------------------------------------------------------
    def png_bytes(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for c in self.px[y * self.w:(y + 1) * self.w]:
                raw.extend(c)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(self.png_bytes())


def snap_to_palette(canvas):
    """Bring every opaque pixel back into the palette. Colours made by
    blending (glows, reflections) become an ordered dither between the two
    nearest palette colours, so soft light keeps its look."""
    opaque = [v for k, v in PAL.items() if k != "."]
    rgb = [c[:3] for c in opaque]
    cache = {}
    for y in range(canvas.h):
        for x in range(canvas.w):
            c = canvas.px[y * canvas.w + x]
            if c[3] != 255:
                continue
            key = c[:3]
            if key in cache:
                hit = cache[key]
            else:
                d = sorted(range(len(rgb)), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb[i], key)))
                a, b = rgb[d[0]], rgb[d[1]]
                if a == key:
                    hit = (a, a, 0.0)
                else:
                    ab = [q - p for p, q in zip(a, b)]
                    n = sum(v * v for v in ab) or 1
                    t = sum((k - p) * v for p, k, v in zip(a, key, ab)) / n
                    hit = (a, b, max(0.0, min(1.0, t)))
                cache[key] = hit
            a, b, t = hit
            col = b if t > 0 and dither(x, y, t) else a
            canvas.px[y * canvas.w + x] = (col[0], col[1], col[2], 255)
    return canvas


def grid_canvas(lines, pal=PAL):
    """Turn a text grid (one character per texel) into a canvas."""
    h = len(lines)
    w = max((len(l) for l in lines), default=0)
    c = Canvas(w, h)
    for y, line in enumerate(lines):
        for x, ch in enumerate(line):
            if ch in (".", " "):
                continue
            if ch not in pal:
                raise ValueError("unknown palette character %r in grid row %d: %r" % (ch, y, line))
            c.px[y * w + x] = pal[ch]
    return c


def load_grids(path):
    """Read a grid file: blocks start with '= name' and run until the next
    block; lines starting with '#' are comments. Trailing '|' marks the right
    edge so trailing transparent texels survive editors that strip spaces."""
    grids = {}
    name = None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if line.startswith("= "):
                name = line[2:].strip()
                if name in grids:
                    raise ValueError("%s: grid %s defined twice" % (path, name))
                grids[name] = []
                continue
            if name is None:
                continue
            if line.strip() == "":
                continue
            grids[name].append(line.rstrip("|"))
    return grids
