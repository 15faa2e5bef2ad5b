"""Image fonts in the layout raylib's LoadFontFromImage reads: a magenta
sheet, glyph cells of non-magenta pixels separated by one magenta pixel, a
one-pixel magenta margin at the top left, characters 32..126 in order."""

import os

from pixel import Canvas, C, CLEAR, HERE, load_grids

MAGENTA = (255, 0, 255, 255)
WHITE = (255, 255, 255, 255)
# A cool light grey on the lower lip of each bubble letter: it survives the
# game's tints and gives the letters a rounded, puffy look.
SHADE = C("E")
FIRST, LAST = 32, 126
PER_ROW = 16


def _bitmaps(path, w, h):
    grids = load_grids(path)
    out = {}
    for name, rows in grids.items():
        if len(rows) != h or any(len(r) != w for r in rows):
            raise ValueError("%s: glyph %r is not %dx%d" % (path, name, w, h))
        out[name] = [[ch == "X" for ch in r] for r in rows]
    return out


def round_bits():
    return _bitmaps(os.path.join(HERE, "fonts", "round5x7.txt"), 5, 7)


def square_bits():
    return _bitmaps(os.path.join(HERE, "fonts", "square5x5.txt"), 5, 5)


def glyph_bits_5x7(ch, rnd=None, sq=None):
    """5x7 master shape for any printable character (lower case = small caps)."""
    rnd = rnd or round_bits()
    sq = sq or square_bits()
    if ch == " ":
        return [[False] * 5 for _ in range(7)]
    if "a" <= ch <= "z":
        small = sq[ch.upper()]
        return [[False] * 5 for _ in range(2)] + [list(r) for r in small]
    return [list(r) for r in rnd[ch]]


def epx(bits):
    """Scale a bitmap by two, rounding the corners (EPX / Scale2x)."""
    h, w = len(bits), len(bits[0])

    def g(x, y):
        return bits[y][x] if 0 <= x < w and 0 <= y < h else False

    out = [[False] * (2 * w) for _ in range(2 * h)]
    for y in range(h):
        for x in range(w):
            p = bits[y][x]
            a, b, c, d = g(x, y - 1), g(x + 1, y), g(x - 1, y), g(x, y + 1)
            e1 = e2 = e3 = e4 = p
            if c == a and c != d and a != b:
                e1 = a
            if a == b and a != c and b != d:
                e2 = b
            if d == c and d != b and c != a:
                e3 = c
            if b == d and b != a and d != c:
                e4 = d
            out[2 * y][2 * x] = e1
            out[2 * y][2 * x + 1] = e2
            out[2 * y + 1][2 * x] = e3
            out[2 * y + 1][2 * x + 1] = e4
    return out


def fatten(bits):
    """Widen every stroke by one pixel to the right: bold, bubbly strokes."""
    h, w = len(bits), len(bits[0])
    out = [[False] * (w + 1) for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if bits[y][x]:
                out[y][x] = True
                out[y][x + 1] = True
    return out


def _seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    L = dx * dx + dy * dy
    t = 0.0 if L == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / L))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return (qx * qx + qy * qy) ** 0.5


def bubble_ink(bits, w=13, h=14, r=1.55):
    """Round, fat strokes: every master texel becomes a disc and touching
    texels are joined by capsules, spread over a w x h box."""
    rows, cols = len(bits), len(bits[0])
    sx = (w - 2 * r) / (cols - 1)
    sy = (h - 2 * r) / (rows - 1)

    def centre(x, y):
        return r + x * sx, r + y * sy

    segs = []
    for y in range(rows):
        for x in range(cols):
            if not bits[y][x]:
                continue
            cx, cy = centre(x, y)
            segs.append((cx, cy, cx, cy))
            for ox, oy in ((1, 0), (0, 1), (1, 1), (-1, 1)):
                nx, ny = x + ox, y + oy
                if not (0 <= nx < cols and 0 <= ny < rows) or not bits[ny][nx]:
                    continue
                if ox and oy and (bits[y][nx] or bits[ny][x]):
                    continue  # a corner is already joined through its neighbours
                ex, ey = centre(nx, ny)
                segs.append((cx, cy, ex, ey))
    ink = [[False] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            px, py = x + 0.5, y + 0.5
            for s in segs:
                if _seg_dist(px, py, *s) <= r:
                    ink[y][x] = True
                    break
    return ink


def bubble_glyph(ch, rnd=None, sq=None):
    """A 16x16 cell: white fill, shaded lower lip, dark rounded outline."""
    cell = Canvas(16, 16)
    if ch == " ":
        return cell
    if "a" <= ch <= "z":
        # lower case: small capitals, the capital shape in a shorter box
        bits = bubble_ink(glyph_bits_5x7(ch.upper(), rnd, sq), w=12, h=10, r=1.45)
        ox, oy = 1, 5
    else:
        bits = bubble_ink(glyph_bits_5x7(ch, rnd, sq))
        ox, oy = 1, 1
    h, w = len(bits), len(bits[0])
    for y in range(h):
        for x in range(w):
            if bits[y][x]:
                below = bits[y + 1][x] if y + 1 < h else False
                cell.set(ox + x, oy + y, WHITE if below else SHADE)
    cell.outline(C("K"), diagonal=True)
    return cell


def square_glyph(ch, sq=None):
    sq = sq or square_bits()
    cell = Canvas(5, 5)
    if ch == " ":
        return cell
    bits = sq[ch.upper()] if ch.upper() in sq else sq[ch]
    for y in range(5):
        for x in range(5):
            if bits[y][x]:
                cell.set(x, y, WHITE)
    return cell


def font_sheet(cells, cw, ch):
    """Lay glyph cells out 16 to a row on a magenta sheet."""
    n = len(cells)
    rows = (n + PER_ROW - 1) // PER_ROW
    sheet = Canvas(1 + PER_ROW * (cw + 1), 1 + rows * (ch + 1), MAGENTA)
    for i, cell in enumerate(cells):
        x0 = 1 + (i % PER_ROW) * (cw + 1)
        y0 = 1 + (i // PER_ROW) * (ch + 1)
        for y in range(ch):
            for x in range(cw):
                c = cell.get(x, y)
                # Inside a cell nothing may be the key colour.
                sheet.set(x0 + x, y0 + y, c if c[3] else CLEAR)
    return sheet


def bubble_font():
    rnd, sq = round_bits(), square_bits()
    return font_sheet([bubble_glyph(chr(c), rnd, sq) for c in range(FIRST, LAST + 1)], 16, 16)


def square_font():
    sq = square_bits()
    return font_sheet([square_glyph(chr(c), sq) for c in range(FIRST, LAST + 1)], 5, 5)


def parse_font_sheet(get, width, height, key=MAGENTA):
    """Read glyph rectangles the way raylib's LoadFontFromImage does.
    `get(x, y)` returns an RGBA tuple. Returns a list of (x, y, w, h)."""
    x = y = 0
    found = False
    for y in range(height):
        for x in range(width):
            if get(x, y) != key:
                found = True
                break
        if found:
            break
    if not found or x == 0 or y == 0:
        return []
    spacing, line = x, y
    ch = 0
    while get(spacing, line + ch) != key:
        ch += 1
    recs = []
    row = 0
    while line + row * (ch + line) < height:
        ry = line + row * (ch + line)
        xp = spacing
        while xp < width and get(xp, ry) != key:
            cw = 0
            while xp + cw < width and get(xp + cw, ry) != key:
                cw += 1
            recs.append((xp, ry, cw, ch))
            xp += cw + spacing
        row += 1
    return recs
