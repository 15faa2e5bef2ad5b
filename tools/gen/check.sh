#!/usr/bin/env bash
# Checks that the game's data files (gfx/, sfx/, shader/) are what tools/gen/ makes.
#
#   bash tools/gen/check.sh                   rebuild everything into a scratch folder and
#                                             compare it byte for byte with the repository;
#                                             fails if anything differs, is missing, or is
#                                             left over without a source (make check)
#   bash tools/gen/check.sh --quick           compare the hashes of the generator's sources
#                                             and of the data files with tools/gen/check.sha256
#                                             (make test: a second, not minutes)
#   bash tools/gen/check.sh --write-manifest  write tools/gen/check.sha256 (make assets does)
#
# Both checks also load the fonts the way raylib will. Run from anywhere; CTest runs it
# from the repository root.
set -u

root="$(cd "$(dirname "$0")/../.." && pwd)"
manifest="tools/gen/check.sha256"
mode="${1:-full}"
case "$mode" in
  full | --quick | --write-manifest) ;;
  *) echo "usage: bash tools/gen/check.sh [--quick | --write-manifest]" >&2; exit 2 ;;
esac

# Every generator source (all of tools/gen/ but this check and its list) and every data
# file, as "sha256  path" lines in a fixed order.
currentHashes() {
  (
    cd "$root" || exit 1
    {
      find tools/gen -type f ! -name check.sh ! -name check.sha256 ! -name '*.pyc' ! -path '*/__pycache__/*' -print0
      find gfx sfx shader -type f -print0 2>/dev/null
    } | LC_ALL=C sort -z | xargs -0 -r sha256sum
  )
}

if [ "$mode" = --write-manifest ]; then
  list="$(mktemp)"
  currentHashes >"$list" && cat "$list" >"$root/$manifest"
  rm -f "$list"
  echo "check: wrote $manifest ($(wc -l <"$root/$manifest") files)"
  exit 0
fi

# Names every file whose hash is not the one in the list; says what to do about it.
compareWithManifest() {
  if [ ! -f "$root/$manifest" ]; then
    echo "check: no $manifest: run make assets and commit it"
    return 1
  fi
  local now
  now="$(currentHashes)"
  local report
  report="$(printf '%s\n' "$now" | LC_ALL=C awk '
      NR == FNR { listed[$2] = $1; next }
      NF == 2 { seen[$2] = 1
                if (!($2 in listed)) print "new since the list: " $2
                else if (listed[$2] != $1) print "changed since the list: " $2 }
      END { for (f in listed) if (!(f in seen)) print "gone since the list: " f }' "$root/$manifest" - | LC_ALL=C sort)"
  [ -z "$report" ] && return 0
  echo "$report"
  if echo "$report" | grep -q ' tools/gen/'; then
    echo "check: the generator changed since make assets last ran: run make assets, then commit"
    echo "       gfx/, sfx/, shader/ and $manifest with the generator"
  else
    echo "check: data files differ from what make assets made: edit the sources in tools/gen/"
    echo "       and run make assets; never the data files by hand"
  fi
  return 1
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

status=0
if [ "$mode" = --quick ]; then
  compareWithManifest || status=1
else
  if ! python3 "$root/tools/gen/generate.py" --out "$tmp" >"$tmp/generate.log" 2>&1; then
    echo "check: the generator failed:"
    cat "$tmp/generate.log"
    exit 1
  fi
fi

if [ "$mode" = full ]; then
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
  # The list make test relies on must describe what the generator makes.
  compareWithManifest || status=1
fi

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
  if [ "$mode" = --quick ]; then
    echo "check: generator sources and data files match $manifest"
  else
    echo "check: generated data matches the repository"
  fi
fi
exit "$status"
