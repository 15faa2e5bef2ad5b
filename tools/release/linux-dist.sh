#!/usr/bin/env bash
# Packs the Linux tarball: one folder, bottlebat-VERSION/, holding the game, its data, the
# menu entry, icons, AppStream metainfo and README.txt. The game finds its data beside
# itself, so the folder can be unpacked and started anywhere.
#   linux-dist.sh BINARY VERSION OUT.tar.gz
set -euo pipefail
binary="$1"
version="$2"
out="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tools/release"

name="bottlebat-$version"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dist="$work/$name"
mkdir -p "$dist/shader" "$dist/share"

install -m 755 "$binary" "$dist/bottlebat"
strip --strip-unneeded --remove-section=.comment "$dist/bottlebat"
cp -r "$root/gfx" "$root/sfx" "$dist/"
cp "$root/shader/chroma.fs" "$dist/shader/"
bash "$here/make_icons.sh" "$root/gfx/tex_32x.png" "$dist/share/icons/hicolor"
cp "$dist/share/icons/hicolor/256x256/apps/bottlebat.png" "$dist/bottlebat.png"
mkdir -p "$dist/share/applications" "$dist/share/metainfo"
cp "$here/org.kv412.Bottlebat.desktop" "$dist/share/applications/"
bash "$here/metainfo.sh" "$version" >"$dist/share/metainfo/org.kv412.Bottlebat.metainfo.xml"
sed "s/@VERSION@/$version/" "$here/README.txt" >"$dist/README.txt"
# raylib's licence asks for its notice to stay with it.
if [ -f "$root/.deps/raylib-src/LICENSE" ]; then cp "$root/.deps/raylib-src/LICENSE" "$dist/LICENSE-raylib.txt"; fi

# The same bytes from the same commit: files in name order, one owner, the commit's date.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
mkdir -p "$(dirname "$out")"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  -cf - "$name" | gzip -9n >"$out.part"
mv "$out.part" "$out"
ls -l "$out"
