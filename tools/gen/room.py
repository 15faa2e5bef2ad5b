"""The bar itself: background (street through the window, walls, floor,
counter), the back wall with its glass, the front wall with the doorway,
the racks, the counter end, the doors and the text-box tile.

Room pictures are 1 texel = 4 screen pixels. Screen row = depth - height, so
a room point at depth y and height z lands on texel row (y - z) / 4."""

import math
import random

import fonts
from pixel import Canvas, C, dither

W, H = 320, 240

# Where things are, in texels (screen px / 4).
CEIL_ROWS = 15            # HUD band, rows 0..59 on screen
WINDOW = (1, 40, 220, 80)  # x0, y0, x1 (excl), y1 (excl): screen 4..880, 160..320
BACK_FLOOR = 80           # back wall meets the floor at screen row 320
LAMP_XS = [11 + 20 * i for i in range(11)]  # screen x 44..844
LAMP_ROW = 39             # screen row 156

# Bar counter, 60 px (15 texels) high.
CTR_BACK = (220, 280)     # along the back glass, x 881..1120
CTR_RUN = (281, 293)      # running toward the viewer, x 1124..1172
CTR_TOP0 = 65             # counter top at depth 320 -> screen 260
CTR_BACK_FACE = (69, 84)  # front face of the back section, rows 276..336
CTR_RUN_END = 166         # depth 724 - 60 = 664 -> texel 166
CTR_FRONT_FACE = (166, 181)
DOOR_X = (232, 284)       # doorway in the front wall, screen x 928..1136


def mix(a, b, t, x, y):
    return b if dither(x, y, t) else a


# ------------------------------------------------------------------ pieces

def bottle_silhouette(c, x, base_y, rnd, tall=None):
    """A bottle on the back-bar shelf, 3 wide, with a highlight."""
    kinds = [("g", "G"), ("u", "y"), ("b", "B"), ("E", "e"), ("r", "R"), ("g", "l"), ("u", "o")]
    dark, light = kinds[rnd.randrange(len(kinds))]
    h = tall or rnd.randint(6, 9)
    neck = max(2, h // 3)
    for yy in range(base_y - h + neck, base_y):
        c.set(x - 1, yy, C(light))
        c.set(x, yy, C(dark))
        c.set(x + 1, yy, C("K") if dark != "E" else C("m"))
    for yy in range(base_y - h, base_y - h + neck):
        c.set(x, yy, C(dark))
    c.set(x, base_y - h, C("t") if rnd.random() < 0.5 else C("h"))
    # label
    if h > 6 and rnd.random() < 0.7:
        ly = base_y - 3
        c.set(x - 1, ly, C("T"))
        c.set(x, ly, C("T"))


def neon_text(c, x, y, text, col, glow, font, wide=False):
    """Thin neon lettering with a soft halo: the square 5x5 letters, or the
    taller 5x7 ones when wide is set."""
    pts = []
    cx = x
    shapes = fonts.round_bits() if wide else font
    for ch in text:
        bits = shapes[ch]
        for yy in range(len(bits)):
            for xx in range(5):
                if bits[yy][xx]:
                    pts.append((cx + xx, y + yy))
        cx += 7 if wide else 6
    s = set(pts)
    for px, py in pts:
        for ox in (-1, 0, 1):
            for oy in (-1, 0, 1):
                if (px + ox, py + oy) not in s:
                    c.blend(px + ox, py + oy, glow)
    for px, py in pts:
        c.set(px, py, col)
    return cx - x


# ------------------------------------------------------------------ city

def draw_city(c, rnd):
    x0, y0, x1, y1 = WINDOW
    # sky: deep purple at the top fading to a city glow near the horizon
    for y in range(y0, y1):
        t = (y - y0) / (y1 - y0)
        for x in range(x0, x1):
            if t < 0.45:
                col = mix(C("K"), C("v"), t / 0.45, x, y)
            else:
                col = mix(C("v"), C("P"), (t - 0.45) / 0.55 * 0.7, x, y)
            c.set(x, y, col)
    # stars and a moon
    for _ in range(40):
        sx, sy = rnd.randrange(x0, x1), rnd.randrange(y0, y0 + 14)
        c.set(sx, sy, C("E") if rnd.random() < 0.3 else C("m"))
    c.ellipse(34, 47, 3.2, 3.2, C("T"))
    c.ellipse(35.5, 46.2, 2.8, 2.8, C("K"))  # crescent: bite out of the disc
    # far skyline
    x = x0
    while x < x1:
        bw = rnd.randint(8, 18)
        top = rnd.randint(50, 60)
        for yy in range(top, y1):
            for xx in range(x, min(x1, x + bw)):
                c.set(xx, yy, C("b") if xx > x else C("B"))
        for wy in range(top + 2, 70, 3):
            for wx in range(x + 2, min(x1, x + bw) - 1, 3):
                if rnd.random() < 0.35:
                    c.set(wx, wy, C("y") if rnd.random() < 0.8 else C("c"))
        x += bw + rnd.randint(0, 2)
    # near buildings, darker, with neon signs
    x = x0 - 4
    while x < x1:
        bw = rnd.randint(14, 30)
        top = rnd.randint(56, 64)
        for yy in range(top, y1):
            for xx in range(max(x0, x), min(x1, x + bw)):
                c.set(xx, yy, C("v"))
        c.hline(max(x0, x), min(x1, x + bw) - 1, top, C("P"))
        for wy in range(top + 3, 72, 4):
            for wx in range(x + 3, x + bw - 2, 5):
                if x0 <= wx < x1 - 1 and rnd.random() < 0.5:
                    lit = C("Y") if rnd.random() < 0.5 else C("o")
                    c.set(wx, wy, lit)
                    c.set(wx + 1, wy, lit)
                    c.set(wx, wy + 1, C("y"))
                    c.set(wx + 1, wy + 1, C("y"))
        x += bw + rnd.randint(1, 4)
    # neon signs across the street
    for sx, sy, col, h in ((62, 58, "p", 10), (148, 60, "c", 8), (196, 57, "p", 12)):
        for yy in range(sy, sy + h):
            c.set(sx, yy, C(col))
            c.set(sx + 1, yy, C(col))
            c.blend(sx - 1, yy, C(col, 90))
            c.blend(sx + 2, yy, C(col, 90))
        for k in range(2, h, 3):
            c.set(sx, sy + k, C("e"))
    for xx in range(96, 124):
        c.set(xx, 62, C("c"))
        c.set(xx, 66, C("c"))
        c.blend(xx, 61, C("c", 70))
        c.blend(xx, 67, C("c", 70))
    for yy in range(62, 67):
        c.set(96, yy, C("c"))
        c.set(123, yy, C("c"))
    for k, xx in enumerate(range(99, 121, 4)):
        c.set(xx, 64, C("p"))
        c.set(xx + 1, 64, C("p"))
    # street: pavement, kerb, wet road with reflections
    for yy in range(72, y1):
        for xx in range(x0, x1):
            t = (yy - 72) / (y1 - 72)
            c.set(xx, yy, mix(C("n"), C("M"), 0.5 - t * 0.5, xx, yy) if yy < 75 else mix(C("k"), C("n"), 0.3, xx, yy))
    c.hline(x0, x1 - 1, 72, C("m"))
    c.hline(x0, x1 - 1, 75, C("E"))
    for sx, col in ((62, "p"), (148, "c"), (196, "p"), (110, "c")):
        for yy in range(76, y1, 1):
            if (yy + sx) % 2 == 0:
                c.blend(sx, yy, C(col, 150))
                c.blend(sx + 1, yy, C(col, 100))
    # a street lamp with a warm pool
    lx = 172
    c.vline(lx, 52, 74, C("K"))
    c.hline(lx - 3, lx, 52, C("K"))
    c.set(lx - 3, 53, C("Y"))
    c.set(lx - 4, 53, C("Y"))
    for yy in range(54, 75):
        spread = (yy - 54) // 3
        for xx in range(lx - 4 - spread, lx - 2 + spread):
            if dither(xx, yy, 0.35):
                c.blend(xx, yy, C("y", 60))


# ------------------------------------------------------------------ walls

def draw_ceiling(c):
    for y in range(0, CEIL_ROWS):
        for x in range(W):
            c.set(x, y, C("K"))
    # faint beams so the band is not a flat hole, kept very quiet for the HUD
    for y in (4, 5, 10, 11):
        for x in range(W):
            if dither(x, y, 0.5):
                c.set(x, y, C("k"))
    for y in range(12, CEIL_ROWS):
        for x in range(W):
            c.set(x, y, mix(C("k"), C("n"), (y - 12) / 3 * 0.5, x, y))
    c.hline(0, W - 1, CEIL_ROWS - 1, C("d"))


def draw_back_wall(c, rnd, font):
    """Dark vertical boards, lit from the upper left, a shadow under the
    ceiling, a brass picture rail and a soft halo around each lamp."""
    y0, y1 = CEIL_ROWS, BACK_FLOOR
    plank = 7
    for y in range(y0, y1):
        for x in range(W):
            col = C("d")
            k = x % plank
            if k == 0:
                col = C("k")
            elif k == 1:
                col = C("w")
            c.set(x, y, col)
    # grain: long thin streaks inside the planks
    for _ in range(160):
        gx = rnd.randrange(W)
        if gx % plank in (0, 1):
            continue
        gy = rnd.randrange(y0, y1)
        for k in range(rnd.randint(4, 12)):
            if gy + k < y1:
                c.set(gx, gy + k, C("n"))
    # shadow under the ceiling
    for y in range(y0, y0 + 6):
        for x in range(W):
            if y < y0 + 4 or dither(x, y, 0.5):
                if c.get(x, y) != C("k"):
                    c.set(x, y, C("n"))
    # lamp halo on the boards just above the window
    for lx in LAMP_XS:
        for y in range(28, 40):
            for x in range(lx - 9, lx + 10):
                d = math.hypot((x - lx) / 9.0, (y - 36) / 7.0)
                if d < 1 and c.get(x, y) in (C("d"), C("n")) and dither(x, y, (1 - d) * 0.7):
                    c.set(x, y, C("w"))
    # picture rail and the head of the window frame
    c.hline(0, W - 1, y0, C("K"))
    c.hline(0, W - 1, 36, C("k"))
    c.hline(0, W - 1, 37, C("h"))
    c.hline(0, W - 1, 38, C("d"))
    for x in range(0, W, 4):
        c.set(x, 37, C("H"))
    # neon sign on the wall: BAR in pink with a cyan cocktail glass
    neon_text(c, 92, 19, "BAR", C("p"), C("p", 70), font, wide=True)
    gx, gy = 124, 18
    for i in range(6):
        c.set(gx + i, gy + i // 2, C("c"))
        c.set(gx + 11 - i, gy + i // 2, C("c"))
    c.hline(gx + 1, gx + 10, gy, C("c"))
    c.vline(gx + 5, gy + 3, gy + 7, C("c"))
    c.vline(gx + 6, gy + 3, gy + 7, C("c"))
    c.hline(gx + 3, gx + 8, gy + 7, C("c"))
    c.set(gx + 8, gy - 2, C("y"))
    c.set(gx + 9, gy - 3, C("y"))
    glass = set((x, y) for y in range(gy - 4, gy + 10) for x in range(gx - 2, gx + 14)
                if c.get(x, y) in (C("c"), C("y")))
    for x, y in sorted(glass):
        for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            if (x + ox, y + oy) not in glass:
                c.blend(x + ox, y + oy, C("c", 60))
    # a framed picture on the right of the sign
    fx, fy = 158, 18
    c.rect(fx, fy, 20, 13, C("h"))
    c.rect(fx + 1, fy + 1, 18, 11, C("k"))
    c.rect(fx + 2, fy + 2, 16, 9, C("b"))
    c.ellipse(fx + 10, fy + 6.5, 3, 3, C("e"))
    c.set(fx + 9, fy + 5, C("R"))
    c.set(fx + 11, fy + 7, C("R"))
    c.hline(fx, fx + 19, fy, C("H"))
    # clock on the left
    c.ellipse(52, 25, 6, 6, C("h"))
    c.ellipse(52, 25, 5, 5, C("T"))
    c.vline(52, 21, 25, C("K"))
    c.hline(52, 55, 25, C("K"))
    c.set(51, 21, C("T"))


def draw_window(c, rnd):
    x0, y0, x1, y1 = WINDOW
    draw_city(c, rnd)
    # frame and mullions
    frame = C("k")
    c.rect(x0 - 1, y0 - 2, x1 - x0 + 2, 2, frame)
    c.hline(x0 - 1, x1, y0 - 2, C("w"))
    for mx in (x0 - 1, 55, 110, 165, x1):
        c.rect(mx, y0, 2, y1 - y0, frame)
        c.vline(mx, y0, y1 - 1, C("n"))
    c.rect(x0, y0 + 12, x1 - x0, 1, frame)
    c.hline(x0, x1 - 1, y0 + 11, C("n"))


def draw_back_bar(c, rnd):
    """Shelves of bottles behind the counter with a mirror and brass rails."""
    x0, x1 = CTR_BACK[0] + 1, W - 1
    c.rect(x0, 17, x1 - x0, 50, C("k"))
    # mirror panel behind the shelves
    for y in range(19, 64):
        for x in range(x0 + 2, x1 - 2):
            c.set(x, y, C("b"))
    # the mirror catches the room light in long diagonal streaks
    for k in (4, 9, 30, 52, 57, 80):
        for i in range(46):
            for j, col in ((0, C("B")), (1, C("B")), (2, C("M"))):
                x, y = x0 + k + i // 2 + j, 19 + i
                if x0 + 2 <= x < x1 - 2 and c.get(x, y) == C("b"):
                    c.set(x, y, col)
    c.rect(x0, 17, x1 - x0, 2, C("w"))
    c.hline(x0, x1 - 1, 17, C("W"))
    for sy in (33, 48, 62):
        for x in range(x0 + 2, x1 - 2, 5):
            bottle_silhouette(c, x, sy, rnd)
        c.rect(x0, sy, x1 - x0, 2, C("w"))
        c.hline(x0, x1 - 1, sy, C("W"))
        c.hline(x0, x1 - 1, sy + 2, C("K"))
        for x in range(x0 + 4, x1, 24):
            c.set(x, sy + 2, C("h"))
            c.set(x, sy + 3, C("h"))
    # neon on the mirror: a beer mug in amber
    mx, my = 292, 21
    pts = [(0, 0), (6, 0)] + [(0, k) for k in range(8)] + [(6, k) for k in range(8)] + [(k, 8) for k in range(7)]
    pts += [(7, 2), (8, 3), (8, 4), (8, 5), (7, 6)]
    for dx, dy in pts:
        c.set(mx + dx, my + dy, C("y"))
    for k in range(1, 6):
        c.set(mx + k, my - 1, C("e"))
        c.set(mx + k, my + 3 + (k % 2), C("Y"))
    for y in range(my - 3, my + 11):
        for x in range(mx - 2, mx + 11):
            if c.get(x, y) not in (C("y"), C("e"), C("Y")):
                c.blend(x, y, C("y", 26))


def counter_face(c, x0, y0, w, h, seed):
    """Front face of the bar: dark panels, a lighter frame, brass foot rail."""
    c.rect(x0, y0, w, h, C("d"))
    # panels
    pw = 12
    for px in range(x0 + 1, x0 + w - 3, pw):
        pr = min(px + pw - 2, x0 + w - 2)
        c.rect(px + 1, y0 + 2, pr - px - 1, h - 7, C("n"))
        c.hline(px + 1, pr - 1, y0 + 2, C("k"))
        c.vline(px + 1, y0 + 2, y0 + h - 6, C("k"))
        c.hline(px + 2, pr - 1, y0 + h - 6, C("w"))
        c.vline(pr - 1, y0 + 3, y0 + h - 6, C("w"))
    # brass foot rail on posts
    c.hline(x0, x0 + w - 1, y0 + h - 4, C("h"))
    c.hline(x0, x0 + w - 1, y0 + h - 3, C("d"))
    for px in range(x0 + 6, x0 + w, 14):
        c.set(px, y0 + h - 3, C("h"))
        c.set(px, y0 + h - 2, C("w"))
    for x in range(x0, x0 + w):
        if x % 3 == 0:
            c.set(x, y0 + h - 4, C("H"))
    c.hline(x0, x0 + w - 1, y0 + h - 1, C("K"))


def counter_top(c, x0, y0, w, h):
    """Polished bar top: light wood, a bright front edge."""
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            c.set(x, y, C("W") if y < y0 + h - 2 else C("w"))
    for x in range(x0, x0 + w, 11):
        c.hline(x + 2, x + 6, y0 + 1, C("t"))
    c.hline(x0, x0 + w - 1, y0 + h - 1, C("t"))


def draw_counter(c, rnd):
    # back section: top, then front face down to the floor line (depth 336)
    bx0, bx1 = CTR_BACK
    counter_top(c, bx0, CTR_TOP0, bx1 - bx0 + 1, CTR_BACK_FACE[0] - CTR_TOP0)
    counter_face(c, bx0, CTR_BACK_FACE[0], bx1 - bx0 + 1, CTR_BACK_FACE[1] - CTR_BACK_FACE[0], 1)
    # floor behind the bar, darker
    for y in range(BACK_FLOOR, CTR_RUN_END):
        for x in range(CTR_RUN[1], W):
            c.set(x, y, C("K") if (y - BACK_FLOOR) % 6 == 0 else C("k"))
    # kegs stacked behind the bar
    for kx, ky in ((305, 110), (305, 122), (299, 150)):
        c.ellipse(kx, ky, 5, 5.5, C("w"))
        c.ellipse(kx - 1, ky - 1, 3, 3.5, C("W"))
        c.hline(kx - 5, kx + 4, ky - 2, C("h"))
        c.hline(kx - 5, kx + 4, ky + 2, C("h"))
    # running section: long polished top seen from above, brass edge on the left
    rx0, rx1 = CTR_RUN
    for y in range(CTR_TOP0, CTR_RUN_END):
        for x in range(rx0, rx1):
            t = (x - rx0) / (rx1 - rx0)
            c.set(x, y, C("W") if t < 0.55 else C("w"))
        if y % 23 == 5:
            c.hline(rx0 + 3, rx0 + 5, y, C("t"))
        c.set(rx0, y, C("h"))
        c.set(rx0 + 1, y, C("T") if y % 9 else C("H"))
        c.set(rx1 - 1, y, C("d"))
    c.hline(CTR_BACK[1], rx0, CTR_TOP0, C("W"))
    # section to the right wall: a strip of top, then the front face
    for y in range(CTR_RUN_END - 2, CTR_RUN_END):
        for x in range(rx0, W):
            c.set(x, y, C("W"))
    c.hline(rx0, W - 1, CTR_RUN_END - 1, C("t"))
    counter_face(c, rx0, CTR_FRONT_FACE[0], W - rx0, CTR_FRONT_FACE[1] - CTR_FRONT_FACE[0], 2)
    # beer taps and a few glasses on the counter
    for tx, knob in ((236, "y"), (246, "R"), (256, "G")):
        c.rect(tx - 1, 61, 3, 5, C("h"))       # brass tap body
        c.vline(tx - 1, 61, 65, C("H"))
        c.set(tx + 1, 64, C("w"))
        c.vline(tx, 56, 60, C("K"))            # handle
        c.set(tx, 55, C(knob))
        c.set(tx, 56, C(knob))
    for gx in (226, 268):
        c.rect(gx, 62, 3, 4, C("C"))
        c.rect(gx, 63, 3, 3, C("y"))
        c.hline(gx, gx + 2, 62, C("e"))
    for gy in (96, 128):
        c.rect(285, gy, 4, 5, C("C"))
        c.rect(286, gy + 1, 2, 3, C("y"))
        c.hline(285, 288, gy, C("e"))
    # shadow of the counter on the floor
    for y in range(CTR_FRONT_FACE[1], CTR_FRONT_FACE[1] + 3):
        for x in range(rx0 - 1, W):
            if dither(x, y, 0.6 - (y - CTR_FRONT_FACE[1]) * 0.2):
                c.set(x, y, C("K"))
    for y in range(CTR_BACK_FACE[1], CTR_BACK_FACE[1] + 2):
        for x in range(bx0, rx0):
            if dither(x, y, 0.5):
                c.set(x, y, C("K"))
    for x in range(rx0 - 3, rx0):
        for y in range(CTR_BACK_FACE[1], CTR_RUN_END + 14):
            if dither(x, y, 0.35 - (rx0 - x) * 0.1):
                c.set(x, y, C("K"))


# Racks as the game places them (texel column, bottom row, width): their
# shadows are painted on the floor.
RACKS = [(43, 95, 82), (149, 95, 69), (43, 123, 175), (43, 160, 64),
         (132, 160, 86), (43, 188, 89), (156, 188, 62), (43, 216, 175)]
RUNNER = (127, 143)      # rows of the aisle runner the pitch flies over
FLOOR_VP = (150, -260)   # where the floorboards would meet, far above the room
BOARD = 13               # board width at the front edge of the room


def board_at(x, y):
    """Which board a floor texel is on, and whether it sits on a seam: the
    boards run toward the viewer and narrow gently toward the back."""
    vx, vy = FLOOR_VP
    s = (H - vy) / (y - vy)
    xb = vx + (x - vx) * s
    k = math.floor(xb / BOARD)
    seam = (xb - k * BOARD) / s < 1.0
    return k, seam


def draw_floor(c, rnd):
    """Floorboards running toward the viewer, a shade warmer and lighter
    than the walls, in calm flat tones: staggered plank ends, a grain line
    here and there, a woven runner along the aisle, soft shadows under the
    racks."""
    y0 = BACK_FLOOR
    tones = [("w", "d"), ("w", "d"), ("d", "w"), ("w", "W"), ("w", "d")]
    joint_at = {}
    for y in range(y0, H):
        depth_t = (y - y0) / (H - y0)
        for x in range(W):
            k, seam = board_at(x, y)
            if seam:
                c.set(x, y, C("k"))
                continue
            if k not in joint_at:
                r = random.Random(k * 7919 + 17)
                joint_at[k] = (r.randrange(60), r.randint(44, 72), r.randrange(len(tones)))
            off, every, tone = joint_at[k]
            if (y - y0 + off) % every == 0:
                c.set(x, y, C("k"))
                continue
            base, alt = tones[tone]
            col = C(base)
            # the lit edge of each plank end, and a long grain line down a few boards
            if (y - y0 + off) % every == 1:
                col = C(alt)
            elif k % 3 == 0 and board_at(x - 3, y)[0] == k - 1 and (y + off) % every > every // 2:
                col = C(alt)
            c.set(x, y, col)
    draw_runner(c)
    for col0, row, width in RACKS:
        for i, dens in enumerate((0.75, 0.5, 0.25)):
            for x in range(col0 + 2, col0 + width + 2):
                if dither(x, row + i, dens):
                    c.set(x, row + i, C("K"))
    # neon from the street spills onto the boards just inside the window
    for sx, col in ((62, "p"), (148, "c"), (196, "p")):
        for y in range(y0 + 2, y0 + 12):
            for x in (sx, sx + 1):
                if (x + y) % 2 == 0:
                    c.blend(x, y, C(col, 70 - (y - y0) * 6))
    # brass sill in the doorway, just above the controls line
    for y in range(H - 10, H - 6):
        for x in range(DOOR_X[0], DOOR_X[1]):
            c.set(x, y, C("h"))
    c.hline(DOOR_X[0], DOOR_X[1] - 1, H - 11, C("K"))
    c.hline(DOOR_X[0], DOOR_X[1] - 1, H - 10, C("H"))
    # skirting along the back wall
    c.hline(0, W - 1, y0, C("K"))
    c.hline(0, W - 1, y0 + 1, C("k"))
    draw_left_wall(c)
    for y in range(CEIL_ROWS, H):
        c.set(W - 1, y, C("K"))


def draw_runner(c):
    """A woven runner down the aisle: red and brass borders round a tan
    body with a diamond pattern. Mid-light, never white, so the ball stays
    the brightest thing on it."""
    r0, r1 = RUNNER
    x0, x1 = 2, CTR_RUN[0]
    for y in range(r0, r1):
        for x in range(x0, x1):
            i = y - r0
            if i == 0 or i == r1 - r0 - 1:
                col = C("K")
            elif i in (1, r1 - r0 - 2):
                col = C("r")
            elif i in (2, r1 - r0 - 3):
                col = C("h")
            else:
                mid = (r0 + r1 - 1) / 2
                d = abs((x % 12) - 6) + abs(y - mid)
                col = C("W") if d in (4, 5) else (C("r") if d < 2 else C("t"))
            c.set(x, y, col)
    # fringe at the batter's end, shadow along the front edge
    for y in range(r0 + 1, r1 - 1):
        if y % 2:
            c.set(x0 - 1, y, C("T"))
    for x in range(x0, x1):
        if dither(x, r1, 0.5):
            c.set(x, r1, C("K"))


LEFT_CORNER = 10         # the left wall meets the back wall at this column


def left_wall_edge(y):
    """How far the left wall reaches across a row, in texels (fractional):
    all the way to the back corner above the floor line, then less and less
    toward the front, where it meets the floor at the screen's edge."""
    return LEFT_CORNER - max(0.0, (y - BACK_FLOOR) / 13.0)


def draw_left_wall(c):
    """The left wall closing the room, seen at an angle and in shade: dark
    upright boards, a skirting along its foot and a brass chair rail that
    both run down toward the viewer, and the corner post at the back."""
    for y in range(CEIL_ROWS, H):
        edge = left_wall_edge(y)
        rail = LEFT_CORNER - (y - 30) / 14.0
        for x in range(int(math.ceil(edge))):
            col = C("k") if x % 3 == 0 else C("n")
            if y >= BACK_FLOOR and x >= edge - 1.0:
                col = C("K")                      # the seam to the floor
            elif y >= BACK_FLOOR and x >= edge - 2.6:
                col = C("d") if x >= edge - 1.8 else C("w")   # skirting
            elif rail - 0.9 <= x <= rail + 0.9 and y > 30:
                col = C("h") if x <= rail else C("K")
            c.set(x, y, col)
    # corner post where the two walls meet
    c.vline(LEFT_CORNER, CEIL_ROWS, BACK_FLOOR, C("K"))
    c.vline(LEFT_CORNER - 1, CEIL_ROWS, BACK_FLOOR - 1, C("d"))


def draw_lamps(c):
    for lx in LAMP_XS:
        c.vline(lx, 0, LAMP_ROW - 5, C("K"))
        # brass shade, lit from inside
        c.hline(lx - 1, lx + 1, LAMP_ROW - 4, C("h"))
        c.hline(lx - 2, lx + 2, LAMP_ROW - 3, C("h"))
        c.hline(lx - 3, lx + 3, LAMP_ROW - 2, C("h"))
        c.set(lx - 1, LAMP_ROW - 3, C("H"))
        c.set(lx - 2, LAMP_ROW - 2, C("H"))
        c.hline(lx - 4, lx + 4, LAMP_ROW - 1, C("w"))
        c.set(lx + 3, LAMP_ROW - 2, C("w"))
        c.hline(lx - 2, lx + 2, LAMP_ROW, C("Y"))
        c.set(lx, LAMP_ROW, C("e"))
        c.set(lx, LAMP_ROW + 1, C("Y"))


def background(font):
    rnd = random.Random(4120)
    c = Canvas(W, H, C("K"))
    draw_ceiling(c)
    draw_back_wall(c, rnd, font)
    draw_window(c, rnd)
    draw_back_bar(c, rnd)
    draw_floor(c, rnd)
    draw_counter(c, rnd)
    draw_lamps(c)
    return c


def back_wall(bg):
    """The back wall over the cracks: opaque wall, tinted glass in the
    window so cracks show on it, transparent everywhere else."""
    c = Canvas(W, H)
    for y in range(CEIL_ROWS, BACK_FLOOR):
        for x in range(W):
            c.set(x, y, bg.get(x, y))
    # the counter top and lamps are part of this band too; the glass panes:
    x0, y0, x1, y1 = WINDOW
    panes = [(x0, 56), (57, 111), (112, 166), (167, x1)]
    for px0, px1 in panes:
        for y in range(y0, y1):
            if y in (y0 + 11, y0 + 12):
                continue
            for x in range(px0, px1):
                if x in (55, 56, 110, 111, 165, 166) or x <= LEFT_CORNER:
                    continue
                # faint cool tint with diagonal reflections
                band = (x - y * 2 + 400) % 60
                if band < 6:
                    a = 46 if band in (1, 2, 3) else 28
                    col = C("C", a)
                elif band < 9:
                    col = C("C", 18)
                else:
                    col = C("c", 14)
                c.set(x, y, col)
    return c


# ------------------------------------------------------------------ front



def front_wall(font):
    """Low wall along the front of the room with the doorway cut through it.
    The bottom strip carries the controls line, which the game prints in
    black with the key names over-printed in orange: it is a calm cream
    plate across the whole width, the doorway included, so the line reads
    the same from end to end at every drink level."""
    c = Canvas(320, 40)
    cap, wall_top, plate = 27, 29, 35
    solid = [x for x in range(320) if not (DOOR_X[0] <= x < DOOR_X[1])]
    for x in solid:
        c.set(x, cap - 1, C("h") if x % 4 else C("H"))   # brass rail
        c.set(x, cap, C("t"))
        c.set(x, cap + 1, C("W"))
        c.set(x, wall_top, C("K"))
        for y in range(wall_top + 1, plate - 1):
            c.set(x, y, C("d"))
        c.set(x, plate - 1, C("K"))
    # raised panels on the low wall
    for x0, x1 in ((2, DOOR_X[0] - 12), (DOOR_X[1] + 14, 318)):
        for px in range(x0, x1 - 14, 16):
            c.rect(px + 1, wall_top + 2, 13, 3, C("n"))
            c.hline(px + 1, px + 13, wall_top + 1, C("k"))
            c.hline(px + 1, px + 13, wall_top + 5, C("w"))
            c.set(px + 13, wall_top + 2, C("w"))
    # door surround: pillars the panels slide behind
    for (x0, x1) in ((DOOR_X[0] - 12, DOOR_X[0]), (DOOR_X[1], DOOR_X[1] + 14)):
        for y in range(2, plate - 1):
            for x in range(x0, x1):
                t = (x - x0) / (x1 - x0)
                c.set(x, y, mix(C("w"), C("d"), t * 1.2, x, y))
        c.rect(x0, 1, x1 - x0, 2, C("W"))
        c.hline(x0, x1 - 1, 1, C("t"))
        c.hline(x0, x1 - 1, 3, C("K"))
        c.vline(x0, 1, plate - 1, C("K"))
        c.vline(x1 - 1, 1, plate - 1, C("K"))
        c.hline(x0, x1 - 1, plate - 1, C("K"))
        # inset panel
        c.rect(x0 + 3, 9, x1 - x0 - 6, 14, C("n"))
        c.hline(x0 + 3, x1 - 4, 9, C("k"))
        c.vline(x0 + 3, 9, 22, C("k"))
        c.hline(x0 + 3, x1 - 4, 22, C("w"))
    # a small brass lamp on each pillar
    for lx in (DOOR_X[0] - 6, DOOR_X[1] + 7):
        for y in range(2, 20):
            for x in range(lx - 6, lx + 7):
                d = math.hypot(x - lx, (y - 6) * 1.2)
                if 2 < d < 7 and dither(x, y, 0.55 - d / 12):
                    c.blend(x, y, C("y", 110))
        c.rect(lx - 1, 4, 3, 5, C("h"))
        c.hline(lx - 1, lx + 1, 4, C("H"))
        c.set(lx, 5, C("Y"))
        c.set(lx, 6, C("e"))
        c.set(lx, 7, C("Y"))
        c.hline(lx - 2, lx + 2, 9, C("h"))
    # the controls strip: a dark edge, a brass line, then plain cream
    for x in range(320):
        c.set(x, plate - 1, C("K"))
        c.set(x, plate, C("h"))
        for y in range(plate + 1, 40):
            c.set(x, y, C("H"))
    return c


def rack(width):
    """Open shelving, 24 texels tall: end posts, an upper board (items on it
    stand 10 texels above the floor) and a low board at the floor."""
    h = 24
    c = Canvas(width, h)
    up_top = 12         # board surface rows 12..13, front edge rows 14..15
    # each rack its own stain and trim, so the room is not one rack repeated
    rnd = random.Random(width * 31 + 7)
    top, edge, lip = [("W", "w", "t"), ("t", "W", "T"), ("w", "d", "W")][rnd.randrange(3)]
    # a rail across the back of the upper shelf on some racks
    if rnd.random() < 0.6:
        for x in range(2, width - 2):
            c.set(x, up_top - 4, C("K"))
            c.set(x, up_top - 5, C(edge))
    # upper board: top surface seen from above, then its front edge
    for x in range(width):
        c.set(x, up_top, C(top))
        c.set(x, up_top + 1, C(top) if x % 7 else C(lip))
        c.set(x, up_top + 2, C(edge))
        c.set(x, up_top + 3, C("d"))
        c.set(x, up_top + 4, C("K"))
    c.hline(0, width - 1, up_top, C(lip))

    # low board at the floor: just its top surface, items stand in front of it
    for x in range(width):
        c.set(x, 20, C("w"))
        c.set(x, 21, C("W") if x % 9 else C("t"))
        c.set(x, 22, C("w"))
        c.set(x, 23, C("d"))
    c.hline(0, width - 1, 19, C("K"))
    # brass brackets under the upper board
    for bx in list(range(10, width - 10, 28)):
        c.set(bx, up_top + 5, C("h"))
        c.set(bx + 1, up_top + 5, C("h"))
        c.set(bx, up_top + 6, C("h"))
    # end posts (and a middle one on the long racks)
    posts = [0, width - 3]
    if width > 120:
        posts.append(width // 2 - 1)
    for px in posts:
        for y in range(1, h):
            c.set(px, y, C("K"))
            c.set(px + 1, y, C("W") if px == 0 or True else C("w"))
            c.set(px + 2, y, C("w"))
        c.set(px, 0, C("K"))
        c.set(px + 1, 0, C("h"))
        c.set(px + 2, 0, C("h"))
        c.set(px + 1, 1, C("H"))
        c.set(px + 2, 1, C("h"))
        c.hline(px, px + 2, 2, C("K"))
    c.vline(width - 1, 0, h - 1, C("K"))
    return c


def counter_end():
    """Front end of the bar by the right wall: a strip of the top and the
    panelled face, matching the painted counter, plus a brass corner post."""
    w, h = 16, 18
    c = Canvas(w, h)
    c.rect(0, 0, w, 2, C("W"))
    c.hline(0, w - 1, 1, C("t"))
    counter_face(c, 0, 2, w, 15, 3)
    # corner post: the bar ends against the wall with a brass cap
    c.rect(w - 3, 0, 3, h - 1, C("w"))
    c.vline(w - 3, 0, h - 2, C("W"))
    c.rect(w - 3, 0, 3, 1, C("H"))
    c.vline(w - 1, 0, h - 2, C("K"))
    c.vline(0, 2, h - 2, C("k"))
    # floor shadow row under the face
    for x in range(w):
        c.set(x, h - 1, C("K", 140))
    return c


def doors():
    """Two sliding glass doors, 17 texels wide each, at the bottom of their
    32x64 cells; closed they meet in the middle of the doorway."""
    sheet = Canvas(64, 64)
    dh = 38
    for cell, (x0, x1) in enumerate(((8, 25), (7, 24))):
        ox = cell * 32
        top = 64 - dh
        for y in range(top, 64):
            for x in range(x0, x1):
                sheet.set(ox + x, y, C("w"))
        # frame
        for y in range(top, 64):
            sheet.set(ox + x0, y, C("K"))
            sheet.set(ox + x1 - 1, y, C("K"))
            sheet.set(ox + x0 + 1, y, C("W"))
        sheet.hline(ox + x0, ox + x1 - 1, top, C("K"))
        sheet.hline(ox + x0 + 1, ox + x1 - 2, top + 1, C("t"))
        # glass pane: dark smoky glass that lets the walker show through
        gx0, gx1, gy0, gy1 = x0 + 3, x1 - 3, top + 4, 64 - 16
        for y in range(gy0, gy1):
            for x in range(gx0, gx1):
                sheet.set(ox + x, y, C("b", 110))
        for k in range(gy1 - gy0):
            for j in (0, 1):
                xx = gx0 + (k // 2) + j
                if xx < gx1 and (k // 2) < (gx1 - gx0):
                    sheet.set(ox + xx, gy0 + k, C("C", 80 if j == 0 else 50))
        sheet.hline(ox + gx0 - 1, ox + gx1, gy0 - 1, C("K"))
        sheet.hline(ox + gx0 - 1, ox + gx1, gy1, C("t"))
        sheet.vline(ox + gx0 - 1, gy0 - 1, gy1, C("K"))
        sheet.vline(ox + gx1, gy0 - 1, gy1, C("t"))
        # brass kick plate, ending above the controls strip of the front
        # wall (cell rows 59 and below sit under it)
        sheet.rect(ox + x0 + 1, 50, x1 - x0 - 2, 9, C("h"))
        sheet.hline(ox + x0 + 1, ox + x1 - 2, 50, C("H"))
        sheet.hline(ox + x0 + 1, ox + x1 - 2, 49, C("K"))
        sheet.hline(ox + x0 + 1, ox + x1 - 2, 58, C("u"))
        hx = ox + (x1 - 3 if cell == 0 else x0 + 2)
        sheet.vline(hx, top + 14, top + 20, C("H"))
        sheet.vline(hx + (1 if cell == 0 else -1), top + 14, top + 20, C("h"))
    return sheet


def box_tile():
    """64x32 tile behind instruction text: dark quilted leather, low
    contrast so white and yellow text stays readable."""
    c = Canvas(64, 32, C("k"))
    for y in range(32):
        for x in range(64):
            # diamond quilting
            u = (x + 2 * y) % 32
            v = (x - 2 * y) % 32
            if u == 0 or v == 0:
                c.set(x, y, C("K"))
            elif u == 1 or v == 1:
                c.set(x, y, C("n") if dither(x, y, 0.5) else C("k"))
            # buttons where the seams cross
    for bx, by in ((0, 0), (32, 0), (16, 8), (48, 8), (0, 16), (32, 16), (16, 24), (48, 24)):
        c.set(bx % 64, by, C("d"))
    return c
