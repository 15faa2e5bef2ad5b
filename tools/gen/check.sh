#!/usr/bin/env bash
# Rebuilds all generated game data into a scratch folder and compares it
# byte for byte with what is in the repository (gfx/, sfx/, shader/).
# Fails if anything differs, is missing, or is left over without a source.
# Run from anywhere; CTest runs it from the repository root.
set -u

root="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

if ! python3 "$root/tools/gen/generate.py" --out "$tmp" >"$tmp/generate.log" 2>&1; then
  echo "check: the generator failed:"
  cat "$tmp/generate.log"
  exit 1
fi

status=0
for dir in gfx sfx shader; do
  if [ ! -d "$tmp/$dir" ]; then
    echo "check: generator wrote no $dir/"
    status=1
    continue
  fi
  while IFS= read -r -d '' f; do
    rel="${f#"$tmp"/}"
    if [ ! -f "$root/$rel" ]; then
      echo "missing: $rel"
      status=1
    elif ! cmp -s "$f" "$root/$rel"; then
      echo "differs: $rel"
      status=1
    fi
  done < <(find "$tmp/$dir" -type f -print0 | sort -z)
  if [ -d "$root/$dir" ]; then
    while IFS= read -r -d '' f; do
      rel="${f#"$root"/}"
      [ -f "$tmp/$rel" ] || { echo "not generated: $rel"; status=1; }
    done < <(find "$root/$dir" -type f -print0 | sort -z)
  fi
done

# The fonts must load as 95 same-sized glyphs with raylib's image-font rules.
python3 - "$root" <<'PY' || status=1
import struct, sys, zlib
sys.path.insert(0, sys.argv[1] + "/tools/gen")
sys.dont_write_bytecode = True
import fonts

def read_png(path):
    data = open(path, "rb").read()
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype == 6, path + ": expected 8-bit RGBA"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 4 + 1
    rows = []
    for y in range(h):
        assert raw[y * stride] == 0, path + ": unexpected filter"
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return w, h, lambda x, y: tuple(rows[y][x * 4:x * 4 + 4]) if 0 <= x < w and 0 <= y < h else (0, 0, 0, 0)

ok = True
for name, cw, ch in (("16x_bubble.png", 16, 16), ("3x_square.png", 5, 5)):
    path = sys.argv[1] + "/gfx/" + name
    try:
        w, h, get = read_png(path)
    except (OSError, AssertionError) as e:
        print("font: cannot read %s: %s" % (name, e)); ok = False; continue
    recs = fonts.parse_font_sheet(get, w, h)
    sizes = sorted(set((r[2], r[3]) for r in recs))
    if len(recs) != 95 or sizes != [(cw, ch)]:
        print("font: %s has %d glyphs of sizes %s, want 95 of %dx%d" % (name, len(recs), sizes, cw, ch))
        ok = False
sys.exit(0 if ok else 1)
PY

if [ "$status" = 0 ]; then
  echo "check: generated data matches the repository"
fi
exit "$status"
