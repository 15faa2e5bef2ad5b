"""Preview pictures for docs/art/: a labelled contact sheet of every cell,
and mock-ups of the bar room and the title screen composed the way the
game draws them, so the art can be judged before the game runs."""

import fonts
from pixel import Canvas, C, CLEAR

SQ = None


def _sq():
    global SQ
    if SQ is None:
        SQ = fonts.square_bits()
    return SQ


def text(dst, x, y, s, col=(255, 255, 255, 255), scale=2):
    sq = _sq()
    for i, ch in enumerate(s):
        if ch == " ":
            continue
        bits = sq.get(ch.upper()) or sq.get(ch)
        if bits is None:
            continue
        for yy in range(5):
            for xx in range(5):
                if bits[yy][xx]:
                    dst.rect(x + (i * 6 + xx) * scale, y + yy * scale, scale, scale, col)


def bubble_text(dst, font_img, x, y, s, scale=1, tint=(255, 255, 255)):
    """Draw with the generated bubble font, the way the game will."""
    recs = fonts.parse_font_sheet(font_img.get, font_img.w, font_img.h)
    for i, ch in enumerate(s):
        r = recs[ord(ch) - 32]
        cell = font_img.crop(r[0], r[1], r[2], r[3])
        put(dst, cell, x + i * 17 * scale, y, scale, tint=tint, anchor="topleft")


def put(dst, src, x, y, scale=1, alpha=1.0, tint=None, anchor="bottom"):
    """Blend a (scaled) picture: anchor 'bottom' = centred on x, bottom on y."""
    w, h = src.w * scale, src.h * scale
    if anchor == "bottom":
        x0, y0 = int(x - w / 2), int(y - h)
    elif anchor == "centre":
        x0, y0 = int(x - w / 2), int(y - h / 2)
    else:
        x0, y0 = int(x), int(y)
    for sy in range(src.h):
        for sx in range(src.w):
            c = src.px[sy * src.w + sx]
            if not c[3]:
                continue
            if tint:
                c = (c[0] * tint[0] // 255, c[1] * tint[1] // 255, c[2] * tint[2] // 255, c[3])
            if alpha != 1.0:
                c = (c[0], c[1], c[2], int(c[3] * alpha))
            for j in range(scale):
                for i in range(scale):
                    dst.blend(x0 + sx * scale + i, y0 + sy * scale + j, c)


def rotated(src, deg):
    """Nearest-neighbour rotation about the centre, clockwise on screen like
    the game's sprite rotation; the result keeps the source size."""
    import math
    a = math.radians(deg)
    ca, sa = math.cos(a), math.sin(a)
    out = Canvas(src.w, src.h)
    cx, cy = src.w / 2, src.h / 2
    for y in range(src.h):
        for x in range(src.w):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            sx = ca * dx + sa * dy + cx
            sy = -sa * dx + ca * dy + cy
            out.set(x, y, src.get(int(math.floor(sx)), int(math.floor(sy))))
    return out


def characters(pics):
    """Every character cell at game size on a strip of floor, with its
    shadow; the drinking pose with its tipped glass; visitors tinted."""
    s32 = pics["tex_32x.png"]
    s16 = pics["tex_16x.png"]
    bg = pics["tex_background.png"].crop(0, 120, 320, 48).scaled(4)
    out = Canvas(1280, 192 * 3)
    for band in range(3):
        out.blit(bg, 0, band * 192)
    shadow = cell(s32, 19, 32, 32)
    tints = [(107, 226, 230), (190, 106, 229), (231, 230, 108), (255, 255, 255)]
    order = [[0, 1, 2, 3, 4, 5, 9], [6, 7, 8, 10, 11, 12, 13], [14, 15, 16, 17, 11, 11, 11]]
    for row, cells in enumerate(order):
        for i, c in enumerate(cells):
            x, y = 100 + i * 175, row * 192 + 170
            tint = tints[(i + row) % 4] if c >= 10 else None
            put(out, shadow, x, y + 6, 4)
            put(out, cell(s32, c, 32, 32), x, y, 4, tint=tint)
            if c == 9:
                glass = rotated(cell(s16, 19, 16, 16), 225)
                put(out, glass, x + 20, y - 42, 4)
            text(out, x - 60, row * 192 + 6, str(c), (255, 222, 110, 255), 2)
    return out


def cell(sheet, i, cw, ch, row=0):
    return sheet.crop(i * cw, row * ch, cw, ch)


def checker(w, h):
    c = Canvas(w, h)
    a, b = (46, 42, 52, 255), (58, 54, 66, 255)
    for y in range(h):
        for x in range(w):
            c.px[y * w + x] = a if ((x >> 3) + (y >> 3)) & 1 else b
    return c


def contact_sheet(pics):
    groups = [
        ("tex_16x.png", 16, 16, 4), ("tex_32x.png", 32, 32, 4),
        ("tex_doors.png", 32, 64, 3), ("tex_back_decal.png", 16, 16, 4),
        ("tex_counter_3.png", None, None, 4), ("box_tex.png", None, None, 3),
    ]
    groups += [("tex_rack_%d.png" % i, None, None, 2) for i in range(1, 9)]
    groups += [("tex_emoji_%d.png" % i, None, None, 1) for i in range(1, 5)]
    groups += [("tex_ball.png", None, None, 1), ("tex_strike.png", None, None, 1),
               ("16x_bubble.png", None, None, 2), ("3x_square.png", None, None, 4),
               ("tex_title.png", None, None, 1), ("tex_front_wall.png", None, None, 2),
               ("tex_background.png", None, None, 2), ("tex_back_wall.png", None, None, 2)]
    width = 1400
    placed = []
    x, y, line_h = 10, 10, 0
    for name, cw, ch, k in groups:
        img = pics[name]
        cells = []
        if cw:
            for i in range(img.w // cw):
                cells.append((str(i), img.crop(i * cw, 0, cw, ch)))
        else:
            cells.append(("", img))
        # group label on its own line
        if x > 10:
            x, y, line_h = 10, y + line_h + 8, 0
        placed.append(("label", name, x, y))
        y += 18
        for lab, c in cells:
            w, h = c.w * k, c.h * k + 14
            if x + w > width - 10 and x > 10:
                x, y, line_h = 10, y + line_h + 6, 0
            placed.append(("cell", (lab, c, k), x, y))
            x += w + 8
            line_h = max(line_h, h)
    total_h = y + line_h + 10
    out = Canvas(width, total_h, (24, 20, 28, 255))
    for kind, what, px, py in placed:
        if kind == "label":
            text(out, px, py, what.upper().replace("_", "-"), (255, 222, 110, 255), 2)
        else:
            lab, c, k = what
            out.blit(checker(c.w * k, c.h * k), px, py + 14)
            put(out, c, px, py + 14, k, anchor="topleft")
            if lab:
                text(out, px, py, lab, (200, 198, 204, 255), 2)
    return out


RACKS = [(172, 380), (596, 380), (172, 492), (172, 640), (528, 640), (172, 752), (624, 752), (172, 864)]


def room_mock(pics):
    W, H = 1280, 960
    out = pics["tex_background.png"].scaled(4)
    s16 = pics["tex_16x.png"]
    s32 = pics["tex_32x.png"]
    crack = pics["tex_back_decal.png"]
    for cx, cy in ((300, 240), (610, 200)):
        put(out, crack, cx, cy, 4, anchor="centre")
    put(out, pics["tex_back_wall.png"], 0, 0, 4, anchor="topleft")
    flare = cell(s16, 20, 16, 16)
    for i in range(11):
        put(out, flare, 44 + 80 * i, 156, 4, alpha=0.1, anchor="centre")
    # racks with their items: back copies, the rack, front copies
    upper = [3, 4, 5, 6]
    lower = [7, 11, 15, 8, 12, 16, 9, 13, 17, 10, 14, 18]
    n = 0
    for k, (rx, ry) in enumerate(RACKS):
        rack = pics["tex_rack_%d.png" % (k + 1)]
        w = rack.w * 4
        spots = list(range(rx + 20, rx + w - 16, 36))
        for layer in ("back", "rack", "front"):
            if layer == "rack":
                put(out, rack, rx, ry - 96, 4, anchor="topleft")
                continue
            for j, sx in enumerate(spots):
                if (j % 2 == 0) != (layer == "back"):
                    continue
                up = cell(s16, upper[(n + j) % 4], 16, 16)
                lo = cell(s16, lower[(n + j * 5) % 12], 16, 16)
                dy = -4 if layer == "back" else 0
                put(out, up, sx, ry - 40 + dy, 4)
                put(out, lo, sx, ry + dy, 4)
        n += 3
    put(out, pics["tex_counter_3.png"], 1252, 728, 4)
    shadow = cell(s32, 19, 32, 32)
    for (x, y, c, tint) in ((112, 568, 3, None), (1085, 568, 7, None), (1032, 900, 11, (107, 226, 230))):
        put(out, shadow, x, y + 6, 4)
        put(out, cell(s32, c, 32, 32), x, y, 4, tint=tint)
    # a pitch in flight with its trail
    ball = cell(s16, 1, 16, 16)
    puff = cell(s16, 2, 16, 16)
    for i, a in enumerate((0.15, 0.3, 0.5)):
        put(out, puff, 560 + 50 * i, 490, 2, alpha=a)
    put(out, ball, 720, 490, 2)
    doors = pics["tex_doors.png"]
    # doors slid open, as when a visitor stands in the doorway
    put(out, doors.crop(0, 0, 32, 64), 996 - 61, 956, 4)
    put(out, doors.crop(32, 0, 32, 64), 1064 + 61, 956, 4)
    put(out, pics["tex_front_wall.png"], 0, 800, 4, anchor="topleft")
    bubble_text(out, pics["16x_bubble.png"], 24, 12, "SCORE 001240", 2)
    bubble_text(out, pics["16x_bubble.png"], 820, 12, "BUZZING", 2, tint=(255, 222, 110))
    # the controls line: black at 75%, key names over-printed in orange
    sq = pics["3x_square.png"]
    recs = fonts.parse_font_sheet(sq.get, sq.w, sq.h)
    for line, tint, a in (("ARROW KEYS - ADJUST AIM       Z - LIGHT SWING       X - HEAVY SWING", (0, 0, 0), 0.75),
                          ("ARROW KEYS                    Z                     X", (255, 161, 0), 1.0)):
        for i, ch in enumerate(line):
            if ch == " ":
                continue
            r = recs[ord(ch) - 32]
            put(out, sq.crop(r[0], r[1], r[2], r[3]), 80 + i * 18, 944, 3,
                tint=tint, alpha=a, anchor="topleft")
    return out


def title_mock(pics):
    """The title as the game shows it: over the empty bar, faces bobbing
    behind the logo, the prompt on the plate along the bottom."""
    out = pics["tex_background.png"].scaled(4)
    put(out, pics["tex_back_wall.png"], 0, 0, 4, anchor="topleft")
    for k in range(8):
        rack = pics["tex_rack_%d.png" % (k + 1)]
        rx, ry = RACKS[k]
        put(out, rack, rx, ry - 96, 4, anchor="topleft")
    put(out, pics["tex_counter_3.png"], 1252, 728, 4)
    doors = pics["tex_doors.png"]
    put(out, doors.crop(0, 0, 32, 64), 996, 956, 4)
    put(out, doors.crop(32, 0, 32, 64), 1064, 956, 4)
    put(out, pics["tex_front_wall.png"], 0, 800, 4, anchor="topleft")
    for i, x in enumerate((200, 500, 800, 1100)):
        put(out, pics["tex_emoji_%d.png" % (i + 1)], x, 400 + (60 if i % 2 else -40), 2, anchor="centre")
    t = pics["tex_title.png"]
    put(out, t, 640 - t.w // 2, 350, 1, anchor="topleft")
    msg = "PRESS [Z] TO START"
    bubble_text(out, pics["16x_bubble.png"], 640 - len(msg) * 17 // 2, 936, msg, 1)
    b = pics["tex_strike.png"]
    put(out, b, 640 - b.w, 240, 2, anchor="topleft")
    return out
