#!/usr/bin/env python3
"""Builds every picture, sound and shader the game loads.

    python3 tools/gen/generate.py [--out DIR] [--sheet]

Writes DIR/gfx, DIR/sfx and DIR/shader (DIR defaults to the repository
root). The output is byte-for-byte the same on every run: fixed random
seeds, fixed compression, no timestamps. tools/gen/check.sh relies on that.

The contact sheet and the room mock-up in docs/art/ are written when
--sheet is given, or when DIR is the repository root (the normal way to
rebuild the art), but not for scratch builds such as check.sh's.
"""

import sys

sys.dont_write_bytecode = True  # keep tools/gen free of __pycache__

import argparse
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import fonts      # noqa: E402
import preview    # noqa: E402
import room       # noqa: E402
import sounds     # noqa: E402
import sprites    # noqa: E402
import title      # noqa: E402
from pixel import snap_to_palette  # noqa: E402

RACK_WIDTHS = [82, 69, 175, 64, 86, 89, 62, 175]


def build_pictures():
    """name -> Canvas for everything under gfx/."""
    sq = fonts.square_bits()
    pics = {}
    bg = snap_to_palette(room.background(sq))
    pics["tex_background.png"] = bg
    pics["tex_back_wall.png"] = room.back_wall(bg)
    pics["tex_front_wall.png"] = snap_to_palette(room.front_wall(sq))
    for i, w in enumerate(RACK_WIDTHS):
        pics["tex_rack_%d.png" % (i + 1)] = room.rack(w)
    pics["tex_counter_3.png"] = room.counter_end()
    pics["tex_doors.png"] = room.doors()
    pics["box_tex.png"] = room.box_tile()
    pics["tex_16x.png"] = sprites.sheet16()
    pics["tex_32x.png"] = sprites.sheet32()
    pics["tex_back_decal.png"] = sprites.back_decal()
    for i, face in enumerate(title.faces()):
        pics["tex_emoji_%d.png" % (i + 1)] = face
    pics["tex_title.png"] = title.logo()
    pics["tex_ball.png"] = title.banner("BALL", "CCcBB", "b")
    pics["tex_strike.png"] = title.banner("STRIKE!", "YyoRr", "r")
    pics["16x_bubble.png"] = fonts.bubble_font()
    pics["3x_square.png"] = fonts.square_font()
    return pics


def check_fonts(pics):
    """The fonts must parse the way the game's loader reads them."""
    for name, cw, ch in (("16x_bubble.png", 16, 16), ("3x_square.png", 5, 5)):
        img = pics[name]
        recs = fonts.parse_font_sheet(img.get, img.w, img.h)
        if len(recs) != 95 or any((r[2], r[3]) != (cw, ch) for r in recs):
            raise SystemExit("%s: expected 95 glyphs of %dx%d, got %d" % (name, cw, ch, len(recs)))


# The browser build's frame is always the game's 1280 x 960.
WEB_TEXEL = "vec2 texel = vec2(1.0 / 1280.0, 1.0 / 960.0);"


def web_shader(src):
    """The drunk shader for WebGL 1 (GLSL ES 1.00), from the desktop source:
    precision line, varyings, texture2D, gl_FragColor, and a fixed texel
    size in place of textureSize. Every swap must find its target, so a
    change to the desktop source that the twin cannot follow stops the build."""
    swaps = [
        ("#version 330\n", "#version 100\n\n"
         "// Generated from tools/gen/shader/chroma.fs for the browser build (WebGL 1).\n"
         "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
         "// The clock runs for minutes: keep its sines smooth where the GPU can.\n"
         "precision highp float;\n#else\nprecision mediump float;\n#endif\n"),
        ("in vec2 fragTexCoord;", "varying vec2 fragTexCoord;"),
        ("in vec4 fragColor;", "varying vec4 fragColor;"),
        ("out vec4 finalColor;\n\n", ""),
        ("vec2 texel = 1.0 / vec2(textureSize(texture0, 0));", WEB_TEXEL),
        ("texture(texture0,", "texture2D(texture0,"),
        ("finalColor = ", "gl_FragColor = "),
    ]
    for old, new in swaps:
        if old not in src:
            raise SystemExit("chroma.fs: the WebGL twin cannot find %r" % old.strip())
        src = src.replace(old, new)
    for line in src.splitlines():
        code = line.split("//", 1)[0]
        if any(w in code for w in ("textureSize", "finalColor", "texture(")) or code.startswith(("in ", "out ")):
            raise SystemExit("chroma.fs: %r left in the WebGL twin" % line.strip())
    return src


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--out", default=ROOT, help="where gfx/, sfx/ and shader/ go")
    ap.add_argument("--sheet", action="store_true", help="also write docs/art previews")
    args = ap.parse_args(argv)
    out = os.path.abspath(args.out)

    pics = build_pictures()
    check_fonts(pics)
    for name, img in pics.items():
        write_file(os.path.join(out, "gfx", name), img.png_bytes())

    for name, samples in sounds.all_sounds().items():
        write_file(os.path.join(out, "sfx", name + ".wav"), sounds.wav_bytes(samples))
    write_file(os.path.join(out, "sfx", "bar_ambience.wav"), sounds.wav_bytes(sounds.ambience(), sounds.AMBIENCE_RATE))

    shader_src = os.path.join(HERE, "shader", "chroma.fs")
    os.makedirs(os.path.join(out, "shader"), exist_ok=True)
    shutil.copyfile(shader_src, os.path.join(out, "shader", "chroma.fs"))
    with open(shader_src) as f:
        web = web_shader(f.read())
    write_file(os.path.join(out, "shader", "chroma_web.fs"), web.encode())

    if args.sheet or os.path.samefile(out, ROOT):
        art = os.path.join(ROOT, "docs", "art")
        preview.contact_sheet(pics).save(os.path.join(art, "contact_sheet.png"))
        preview.room_mock(pics).save(os.path.join(art, "room_mock.png"))
        preview.title_mock(pics).save(os.path.join(art, "title_mock.png"))
        preview.characters(pics).save(os.path.join(art, "characters.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
