#!/usr/bin/env bash
# Builds the Debian package with dpkg-deb alone: the game in /usr/games, its data in
# /usr/share/games/bottlebat, menu entry, icons and metainfo where desktops look for them.
# The dependencies are dpkg-shlibdeps's, read off the binary, plus libgl1: SDL opens
# libGL.so.1 at run time, so no linked library names it.
#   deb.sh BINARY VERSION OUT.deb
set -euo pipefail
binary="$1"
version="$2"
out="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tools/release"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps expects the package's tree where debhelper would put it.
pkg="$work/src/debian/bottlebat"
share="$pkg/usr/share"
# Files 644 and folders 755 whatever the umask of whoever builds it.
umask 022
install -D -m 755 "$binary" "$pkg/usr/games/bottlebat"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/games/bottlebat"
mkdir -p "$share/games/bottlebat/shader"
cp -r "$root/gfx" "$root/sfx" "$share/games/bottlebat/"
install -m 644 "$root/shader/chroma.fs" "$share/games/bottlebat/shader/"
bash "$here/make_icons.sh" "$root/gfx/tex_32x.png" "$share/icons/hicolor"
install -D -m 644 "$here/org.kv412.Bottlebat.desktop" "$share/applications/org.kv412.Bottlebat.desktop"
mkdir -p "$share/metainfo"
bash "$here/metainfo.sh" "$version" >"$share/metainfo/org.kv412.Bottlebat.metainfo.xml"
install -D -m 644 "$here/copyright" "$share/doc/bottlebat/copyright"
install -D -m 644 "$here/bottlebat.6" "$share/man/man6/bottlebat.6"
gzip -9n "$share/man/man6/bottlebat.6"
install -D -m 644 "$here/lintian-overrides" "$share/lintian/overrides/bottlebat"

# A native package's changelog: one entry, this release, dated by its commit.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
maintainer="Bottlebat developers <bottlebat@kv412.games>"
{
  echo "bottlebat ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$stamp")"
} | gzip -9n >"$share/doc/bottlebat/changelog.gz"
find "$pkg" -type d -exec chmod 755 {} +
find "$pkg" -type f ! -path "$pkg/usr/games/*" -exec chmod 644 {} +

# dpkg-shlibdeps reads the package's name from debian/control, and knows the package's tree
# by its DEBIAN folder.
mkdir -p "$work/src/debian" "$pkg/DEBIAN"
printf 'Source: bottlebat\n\nPackage: bottlebat\nArchitecture: amd64\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O -edebian/bottlebat/usr/games/bottlebat | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -k -s --exclude=DEBIAN "$pkg" | cut -f1)
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: bottlebat
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $size
Depends: $shlibs, libgl1
Section: games
Priority: optional
Description: arcade batting game in a rocking bar
 A pitcher throws balls down the aisle of a bar; you set the bat high or low
 and swing heavy or light. Batted balls knock bottles off eight racks and
 crack the back glass. Every strike you take costs a drink, and the room
 rocks and warps a little more with each one. A match is 20 pitches.
CONTROL
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$(dirname "$out")"
SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out.part" >/dev/null
mv "$out.part" "$out"
echo "deb: $out"
dpkg-deb -f "$out" Depends
