"""Sprite sheets: the 16x16 item sheet, the 32x32 character sheet, the
glass crack decal. Shapes come from the text grids in tools/gen/sprites/."""

import math
import os
import random

from pixel import Canvas, C, CLEAR, HERE, grid_canvas, load_grids


def _grids(name):
    return load_grids(os.path.join(HERE, "sprites", name))


def place_bottom(cell, spr, bottom_row=None, cx=None):
    """Stand a sprite on the bottom row of a cell, centred across it."""
    bottom_row = cell.h - 1 if bottom_row is None else bottom_row
    cx = cell.w // 2 if cx is None else cx
    x0 = cx - spr.w // 2
    y0 = bottom_row - spr.h + 1
    cell.blit(spr, x0, y0)


def outlined(grid_lines):
    """A grid sprite with a one-texel dark border around its silhouette."""
    g = grid_canvas(grid_lines)
    c = Canvas(g.w + 2, g.h + 2)
    c.blit(g, 1, 1)
    return c.outline(C("K"))


# ---------------------------------------------------------------- effects

def smoke_puff():
    """Puff left behind the ball, drawn like the rest of the game: a few
    hard-edged round billows, white where the light from the upper left
    falls, pale grey on their undersides and a grey outline. The game
    fades it as a whole, so it carries no soft edge of its own."""
    c = Canvas(16, 16)
    # back to front: later billows sit in front of earlier ones
    # The white reaches no further left of the centre than the old soft puff's
    # did: the ball flies left, and the puff it leaves must not lead it.
    blobs = [(10.6, 6.8, 2.5), (6.2, 9.4, 2.3), (11.0, 10.0, 2.6), (8.0, 6.6, 2.4), (8.4, 9.4, 3.0)]
    lx, ly = -0.7071, -0.7071
    for y in range(16):
        for x in range(16):
            px, py = x + 0.5, y + 0.5
            front = None
            for bx, by, r in blobs:
                d = math.hypot(px - bx, py - by)
                if d <= r:
                    front = (bx, by, r, d)
            if front is None:
                continue
            bx, by, r, d = front
            lit = ((px - bx) * lx + (py - by) * ly) / max(d, 0.001)
            if d > r * 0.35 and lit < -0.1:
                col = C("m") if d > r * 0.7 and lit < -0.6 else C("E")
            else:
                col = C("e")
            c.set(x, y, col)
    return c.outline(C("m"))


def light_flare():
    """Star-shaped glow of a hanging bar lamp. The game draws it faint and
    spinning, so the cross arms and hot centre must be strong."""
    c = Canvas(16, 16)
    cx = cy = 8.0
    for y in range(16):
        for x in range(16):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            r = math.hypot(dx, dy)
            glow = max(0.0, 1.0 - r / 8.0) ** 1.6
            # thin rays along both axes and fainter ones on the diagonals
            ray = max(0.0, 1.0 - abs(dx) / 1.2) * max(0.0, 1.0 - abs(dy) / 8.0)
            ray = max(ray, max(0.0, 1.0 - abs(dy) / 1.2) * max(0.0, 1.0 - abs(dx) / 8.0))
            d1, d2 = abs(dx - dy) / 1.41, abs(dx + dy) / 1.41
            diag = max(0.0, 1.0 - min(d1, d2) / 0.9) * max(0.0, 1.0 - r / 6.5) * 0.6
            v = min(1.0, glow + ray * 0.9 + diag)
            if v <= 0.03:
                continue
            if r < 1.6:
                col = C("e")
            elif v > 0.6:
                col = C("H")
            elif v > 0.35:
                col = C("Y")
            else:
                col = C("y")
            c.set(x, y, (col[0], col[1], col[2], int(255 * min(1.0, v * 1.15))))
    return c


def glass_crack(seed=412):
    """Impact star on the back window: radiating cracks with a few
    branches, bright cores with a pale-blue fringe."""
    rnd = random.Random(seed)
    c = Canvas(16, 16)
    cx, cy = 7.5, 7.5
    n = 7
    for i in range(n):
        ang = (i + rnd.random() * 0.6) * 2 * math.pi / n
        length = 5.0 + rnd.random() * 3.0
        x, y = cx, cy
        steps = int(length * 2)
        for s in range(steps):
            ang += (rnd.random() - 0.5) * 0.35
            x += math.cos(ang) * 0.5
            y += math.sin(ang) * 0.5
            xi, yi = int(x), int(y)
            core = s < steps * 0.6
            c.set(xi, yi, C("e", 255) if core else C("C", 220))
            if s == steps // 2 and rnd.random() < 0.7:
                # a short side branch
                bang = ang + (0.9 if rnd.random() < 0.5 else -0.9)
                bx, by = x, y
                for _ in range(4):
                    bx += math.cos(bang) * 0.6
                    by += math.sin(bang) * 0.6
                    c.set(int(bx), int(by), C("C", 180))
    # concentric fracture ring around the impact
    for k in range(24):
        a = k * 2 * math.pi / 24
        if rnd.random() < 0.55:
            c.set(int(cx + math.cos(a) * 3.2), int(cy + math.sin(a) * 3.2), C("c", 170))
    # fringe: light-blue halo next to the cracks so they read on dark glass
    halo = []
    for y in range(16):
        for x in range(16):
            if c.get(x, y)[3]:
                continue
            for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if c.get(x + ox, y + oy)[3] >= 200:
                    halo.append((x, y))
                    break
    for x, y in halo:
        c.set(x, y, C("c", 70))
    c.set(7, 7, C("e"))
    c.set(8, 7, C("e"))
    c.set(7, 8, C("e"))
    c.set(8, 8, C("C"))
    return c


# ---------------------------------------------------------------- sheets

# cell -> item grid name for the 16x16 sheet
ITEM_CELLS = {
    3: "wine", 4: "whiskey", 5: "liqueur", 6: "clear",
    7: "beer", 8: "mustard", 9: "shot", 10: "limecan",
    11: "jug", 12: "pickles", 13: "can", 14: "shaker",
    15: "magnum", 16: "keg", 17: "crate", 18: "rum",
}


def sheet16():
    g = _grids("items.txt")
    sheet = Canvas(16 * 21, 16)
    cells = [Canvas(16, 16) for _ in range(21)]
    # ball: centred in its cell so it spins about its middle
    ball = outlined(g["ball"])
    cells[1].blit(ball, 8 - ball.w // 2, 15 - ball.h + 1)
    cells[2] = smoke_puff()
    for idx, name in ITEM_CELLS.items():
        place_bottom(cells[idx], outlined(g[name]))
    mug = outlined(g["mug"])
    cells[19].blit(mug, 8 - mug.w // 2, 8 - mug.h // 2)
    cells[20] = light_flare()
    for i, cell in enumerate(cells):
        sheet.blit(cell, i * 16, 0)
    return sheet


# cell -> (body layer, arms layer)
BATTER_CELLS = {
    0: ("body_stance", "arms_ready_level"),
    1: ("body_stance", "arms_ready_high"),
    2: ("body_stance", "arms_ready_low"),
    3: ("body_stride", "arms_swing_level"),
    4: ("body_stride", "arms_swing_high"),
    5: ("body_crouch", "arms_swing_low"),
    9: ("body_drink", "arms_drink"),
}


def layered(grids, names, flip=False):
    cell = Canvas(32, 32)
    for name in names:
        if not name:
            continue
        lines = grids[name]
        spr = grid_canvas(lines)
        cell.blit(spr, 0, 31 - spr.h)  # last grid row sits just above the outline row
    cell.outline(C("K"))
    if flip:
        cell = cell.flipped()
    return cell


def drop_shadow():
    """Soft dark ellipse under every character's feet."""
    c = Canvas(32, 32)
    for y in range(24, 32):
        for x in range(32):
            dx = (x + 0.5 - 16) / 11.0
            dy = (y + 0.5 - 28.5) / 3.2
            d = dx * dx + dy * dy
            if d <= 1.0:
                a = 150 if d < 0.45 else (105 if d < 0.8 else 60)
                c.set(x, y, C("K", a))
    return c


def sheet32():
    sheet = Canvas(32 * 20, 32)
    bat = _grids("batter.txt")
    cells = [Canvas(32, 32) for _ in range(20)]
    for idx, names in BATTER_CELLS.items():
        cells[idx] = layered(bat, names)
    pit = _grids("pitcher.txt")
    for idx, name in ((6, "idle"), (7, "windup"), (8, "throw")):
        cells[idx] = layered(pit, (name,), flip=True)
    walk = _grids("walker.txt")
    for i in range(4):
        cells[10 + i] = layered(walk, ("in_%d" % i,))
        cells[14 + i] = layered(walk, ("out_%d" % i,))
    cells[19] = drop_shadow()
    for i, cell in enumerate(cells):
        sheet.blit(cell, i * 32, 0)
    return sheet


def back_decal():
    return glass_crack()
