"""Title-screen art: the BOTTLEBAT logo, the four bar-room faces, and the
BALL / STRIKE! call banners. All drawn on a texel grid and then enlarged,
so they share the 4-screen-pixel look of the room."""

import math
import random
import os

from pixel import Canvas, C, CLEAR, HERE, dither, grid_canvas, load_grids
import fonts


def letter_bits(ch, twice=True):
    bits = fonts.epx(fonts.glyph_bits_5x7(ch, fonts.round_bits(), fonts.square_bits()))
    if twice:
        bits = fonts.epx(bits)
    return bits


def stamp_letters(text, ramp, twice, gap, wobble, depth, extrude_col):
    """Chunky lettering: gradient fill from `ramp` (top to bottom palette
    chars), highlight on upper-left edges, an extruded block shadow down
    and to the right, and a dark outline around everything."""
    bits = [letter_bits(ch, twice) for ch in text]
    lw = len(bits[0][0])
    lh = len(bits[0])
    w = len(text) * (lw + gap) - gap + depth + 4
    h = lh + depth + 4 + 2 * wobble
    c = Canvas(w, h)
    mask = Canvas(w, h)
    for i, b in enumerate(bits):
        ox = 2 + i * (lw + gap)
        oy = 2 + wobble + int(round(math.sin(i * 1.3) * wobble))
        # extrusion first, so the face sits on top
        for d in range(depth, 0, -1):
            for y in range(lh):
                for x in range(lw):
                    if b[y][x]:
                        c.set(ox + x + d, oy + y + d, C(extrude_col))
        for y in range(lh):
            t = y / (lh - 1)
            k = min(len(ramp) - 2, int(t * (len(ramp) - 1)))
            f = t * (len(ramp) - 1) - k
            for x in range(lw):
                if not b[y][x]:
                    continue
                col = C(ramp[k + 1]) if dither(ox + x, oy + y, f) else C(ramp[k])
                up = y == 0 or not b[y - 1][x]
                left = x == 0 or not b[y][x - 1]
                if up or left:
                    col = C("H")
                c.set(ox + x, oy + y, col)
    c.outline(C("K"))
    return c


def ball_glyph(size):
    """A baseball standing in for the O of the logo."""
    c = Canvas(size, size)
    r = size / 2 - 0.5
    cx = cy = size / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= r:
                lit = math.hypot(x + 0.5 - cx + r * 0.35, y + 0.5 - cy + r * 0.35) / r
                col = C("e") if lit < 0.8 else (C("E") if lit < 1.15 else C("m"))
                c.set(x, y, col)
    # two curved seams with stitches
    for side in (-1, 1):
        for k in range(-int(r) + 2, int(r) - 1):
            yy = cy + k
            xx = cx + side * (r * 0.55 + (k * k) / (r * 2.2))
            xi, yi = int(xx), int(yy)
            c.set(xi, yi, C("r"))
            if k % 2 == 0:
                c.set(xi - side, yi, C("R"))
                c.set(xi + side, yi, C("R"))
    c.outline(C("K"))
    return c


def bat_sprite(length):
    """A baseball bat lying flat: knob, taped handle, a smooth swell to the
    barrel and a rounded end; lit from above."""
    h = 11
    c = Canvas(length, h)
    mid = h / 2
    for x in range(length):
        t = x / (length - 1)
        if t < 0.035:
            half = 2.4                      # knob
        elif t < 0.30:
            half = 1.3                      # handle
        else:
            u = min(1.0, (t - 0.30) / 0.55)
            half = 1.3 + (3.4 - 1.3) * (u * u * (3 - 2 * u))
        if t > 0.97:                        # rounded end of the barrel
            half *= math.sqrt(max(0.0, 1 - ((t - 0.97) / 0.03) ** 2)) * 0.6 + 0.4
        for y in range(h):
            d = (y + 0.5 - mid) / half
            if abs(d) > 1:
                continue
            if 0.035 <= t < 0.30:
                col = C("K") if (x // 2) % 2 else C("n")   # grip tape
            elif d < -0.55:
                col = C("T")
            elif d < -0.2:
                col = C("t")
            elif d < 0.45:
                col = C("W")
            else:
                col = C("w")
            c.set(x, y, col)
    c.outline(C("K"))
    return c


def logo_letters():
    g = load_grids(os.path.join(HERE, "fonts", "logo.txt"))
    return {k: [[ch == "X" for ch in row] for row in v] for k, v in g.items()}


def logo():
    """The game's name on a tipsy baseline, a baseball for the O and a bat
    underneath. Built at 1/4 size and enlarged 4x (drawn at scale 1)."""
    shapes = logo_letters()
    text = "BOTTLEBAT"
    lw, lh = 14, 17
    gap, depth, wob = 2, 3, 2
    w = len(text) * (lw + gap) - gap + depth + 6
    word = Canvas(w, lh + depth + 4 + 2 * wob + 4)
    ramp = "YYyyo"
    ball_at = None
    for i, ch in enumerate(text):
        ox = 3 + i * (lw + gap)
        oy = 2 + wob + int(round(math.sin(i * 1.3 + 0.4) * wob))
        if ch == "O":
            ball_at = (ox, oy)
            continue
        b = shapes[ch]
        for d in range(depth, 0, -1):
            for y in range(lh):
                for x in range(lw):
                    if b[y][x]:
                        word.set(ox + x + d, oy + y + d, C("r" if d < depth else "d"))
        # letters are glasses of beer: amber body with bubbles, a foamy head
        rnd = random.Random(900 + i)
        foam = [3 + (1 if (x * 7 + i * 3) % 5 < 2 else 0) for x in range(lw)]
        for y in range(lh):
            t = y / (lh - 1)
            k = min(len(ramp) - 2, int(t * (len(ramp) - 1)))
            f = t * (len(ramp) - 1) - k
            for x in range(lw):
                if not b[y][x]:
                    continue
                col = C(ramp[k + 1]) if dither(ox + x, oy + y, f) else C(ramp[k])
                up = y == 0 or not b[y - 1][x]
                left = x == 0 or not b[y][x - 1]
                down = y == lh - 1 or not b[y + 1][x]
                right = x == lw - 1 or not b[y][x + 1]
                # how far below the stroke's top edge: the head is foam
                top = y
                while top > 0 and b[top - 1][x]:
                    top -= 1
                in_foam = (y - top) < foam[x] and top <= 4
                if in_foam:
                    col = C("E") if (down or right or (y - top) == foam[x] - 1) else C("e")
                    if up or left:
                        col = C("H")
                elif up or left:
                    col = C("Y")
                elif down or right:
                    col = C("o")
                elif rnd.random() < 0.07:
                    col = C("H")   # a rising bubble
                word.set(ox + x, oy + y, col)
    ball = ball_glyph(lh + 1)
    word.blit(ball, ball_at[0] + (lw - ball.w) // 2 + 1, ball_at[1])
    word.outline(C("K"))

    bat = bat_sprite(word.w - 14)
    h = word.h + bat.h + 2
    c = Canvas(w + 4, h)
    c.blit(bat, 9, word.h - 5)
    c.blit(word, 0, 0)
    # sparks off the sweet spot of the bat
    for sx, sy in ((w - 4, word.h - 3), (w, word.h + 1), (w - 6, word.h + 4)):
        for d in (-1, 1):
            c.set(sx + d, sy, C("Y"))
            c.set(sx, sy + d, C("Y"))
        c.set(sx, sy, C("e"))
    # maker's mark in cyan neon on a dark tag, tucked under the bat's barrel
    sq = fonts.square_bits()
    tx, ty = 12, h - 7
    c.rect(tx - 2, ty - 2, 6 * 6 + 3, 9, C("K"))
    for i, ch in enumerate("KV-412"):
        b = sq[ch]
        for y in range(5):
            for x in range(5):
                if b[y][x]:
                    c.set(tx + i * 6 + x, ty + y, C("c"))
    # a second, warmer ring round the whole lettering: a thick outline
    c.outline(C("k"))
    return with_prompt_plate(logo_plate(c)).scaled(4)


# The game prints "PRESS [Z] TO START" (16 pixels tall, 305 wide, centred) at
# y 936, across the front wall's dark edge, brass line and cream strip; the
# logo is drawn with its top at y 350. In logo texels (4 pixels each) the
# prompt's own little sign starts 144 rows below the logo's top: screen y 926.
PROMPT_PLATE_TOP = 144
PROMPT_PLATE_W = 86


def with_prompt_plate(sign):
    """The logo sign with a small board of the same make below it, under
    the title prompt: white lettering on one dark board reads at every
    moment of its blink, where the bare wall gives it three bands. The
    prompt stays where the game prints it; only the picture grows."""
    w = sign.w
    rows = ["K", "h", "v", "v", "v", "v", "v", "u", "h", "K"]
    c = Canvas(w, PROMPT_PLATE_TOP + len(rows))
    c.blit(sign, 0, 0)
    x0 = (w - PROMPT_PLATE_W) // 2
    for i, ch in enumerate(rows):
        y = PROMPT_PLATE_TOP + i
        for x in range(x0, x0 + PROMPT_PLATE_W):
            edge = min(x - x0, x0 + PROMPT_PLATE_W - 1 - x)
            if edge == 0 and ch != "K":
                col = C("K")
            elif edge == 1 and ch not in "Kh":
                col = C("h")
            elif ch == "v" and i == 2:
                col = C("b")            # the board catches a little light on top
            else:
                col = C(ch)
            if edge == 0 and i in (0, len(rows) - 1):
                continue                # rounded corners
            c.set(x, y, col)
    # a brass bulb at each end, as on the logo's frame
    for x in (x0 + 3, x0 + PROMPT_PLATE_W - 4):
        c.set(x, PROMPT_PLATE_TOP + 1, C("Y"))
        c.set(x, PROMPT_PLATE_TOP + len(rows) - 2, C("Y"))
    return c


def logo_plate(art):
    """The logo on its own sign: a solid dark board with a brass frame and a
    row of marquee bulbs, the same size as the logo picture. The title
    screen pulses the whole picture down to a quarter of its opacity; on a
    board of its own the lettering keeps its contrast over the busy room
    at every moment of the pulse."""
    w, h = art.w, art.h
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            cx, cy = min(x, w - 1 - x), min(y, h - 1 - y)
            if cx + cy < 3:
                continue                      # rounded corners
            if cx == 0 or cy == 0 or cx + cy == 3:
                col = C("K")
            elif cx == 1 or cy == 1 or cx + cy == 4:
                col = C("H") if cy == 1 and y < h // 2 else C("h")
            elif cx == 2 or cy == 2 or cx + cy == 5:
                col = C("u")
            else:
                # deep night-purple board, a touch lighter at the top
                col = C("b") if dither(x, y, max(0.0, 0.5 - y / h)) else C("v")
            c.set(x, y, col)
    # marquee bulbs along the frame
    for x in range(6, w - 5, 6):
        for y in (1, h - 2):
            c.set(x, y, C("Y"))
    for y in range(7, h - 6, 6):
        for x in (1, w - 2):
            c.set(x, y, C("Y"))
    c.blit(art, 0, 0)
    return c


def banner(text, ramp, extrude):
    """BALL / STRIKE! call: lettering on a small brass-rimmed board. Both
    calls share the board and the frame; only the lettering's colours differ.
    Built at texel size and enlarged 2x (drawn at scale 2 in game)."""
    word = stamp_letters(text, ramp, False, 1, 0, 2, extrude)
    w, h = 90, 22
    c = Canvas(w, h)
    # board with rounded corners
    for y in range(h):
        for x in range(w):
            corner = (min(x, w - 1 - x) < 2 and min(y, h - 1 - y) < 2 and
                      (min(x, w - 1 - x) + min(y, h - 1 - y)) < 2)
            if corner:
                continue
            edge = x in (0, w - 1) or y in (0, h - 1)
            rim = x in (1, w - 2) or y in (1, h - 2)
            ring2 = x in (2, w - 3) or y in (2, h - 3)
            if edge:
                col = C("K")
            elif rim:
                # one brass frame all round, lit along its top edge
                col = C("H") if y == 1 else C("h")
            elif ring2:
                col = C("u")
            else:
                col = C("k") if dither(x, y, 0.25 + 0.5 * y / h) else C("n")
            c.set(x, y, col)
    c.blit(word, (w - word.w) // 2 + 1, (h - word.h) // 2 + 1)
    return c.scaled(2)


# The faces' discs in the 128-pixel pictures: grid columns 1..30 of 32.
FACE_CENTRE = 63.5
FACE_RIM = 60.0
FACE_RING = 7.0


def smooth_face(big):
    """One title face, enlarged 4x, with its stepped outline redrawn as a
    smooth round ring at full resolution. The title spins each face a full
    turn; a round, even outline looks the same at every angle, so the turn
    reads as a turn rather than as a crawl of jagged steps round the edge."""
    c = big.copy()
    inner = FACE_RIM - FACE_RING
    for y in range(big.h):
        for x in range(big.w):
            d = math.hypot(x - FACE_CENTRE, y - FACE_CENTRE)
            here = big.get(x, y)
            if d >= FACE_RIM + 1.0:
                # outside the disc: keep only what the grid draws there (a drop of
                # sweat, a spark), but none of the old stepped outline
                if here[:3] == C("K")[:3] and d < FACE_RIM + 4.0:
                    c.set(x, y, (0, 0, 0, 0))
                continue
            if d >= FACE_RIM:
                a = int(255 * (FACE_RIM + 1.0 - d))
                c.set(x, y, C("K", a) if a >= 128 else (0, 0, 0, 0))
            elif d >= inner:
                c.set(x, y, C("K"))
            elif d >= inner - 8 and here[:3] == C("K")[:3]:
                # a step of the old outline reaching inside the ring: fill it
                # with the face colour further in along the same radius
                k = (inner - 9) / d
                c.set(x, y, big.get(int(FACE_CENTRE + (x - FACE_CENTRE) * k),
                                    int(FACE_CENTRE + (y - FACE_CENTRE) * k)))
    return c


def faces():
    g = load_grids(os.path.join(HERE, "sprites", "faces.txt"))
    out = []
    for name in ("grin", "tipsy", "dizzy", "sick"):
        f = grid_canvas(g[name])
        assert f.w == 32 and f.h == 32, name
        out.append(smooth_face(f.scaled(4)))
    return out
