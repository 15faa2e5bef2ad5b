#!/usr/bin/env bash
# Makes (once) a minimal Debian bookworm root for the clean-install test, packed as a tar in
# .cache/: debootstrap's minbase, from the same package source as this machine's apt, with
# apt's lists filled. Later runs find the tar and return at once; the test unpacks a fresh
# copy for every install it tries, so no run sees what another left behind.
#   debian-root.sh OUT.tar
set -euo pipefail

out="${1:?usage: debian-root.sh OUT.tar}"
[ -s "$out" ] && exit 0
[ "$(id -u)" = 0 ] || { echo "debian-root: debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debian-root: debootstrap missing (make setup)" >&2; exit 1; }

mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 ~ /debian/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || { echo "debian-root: no Debian mirror in the apt configuration" >&2; exit 1; }
security=$(awk '/^URIs:/ && /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)

cache="$(dirname "$out")"
mkdir -p "$cache/debootstrap-debs"
work="$(mktemp -d "$cache/root.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "debian-root: debootstrap minbase bookworm from $mirror"
debootstrap --variant=minbase --cache-dir="$(cd "$cache" && pwd)/debootstrap-debs" \
  --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
  bookworm "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; exit 1; }

{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$work/root/etc/apt/sources.list"
# No documentation in the root: the test only installs and runs.
printf 'path-exclude /usr/share/doc/*\npath-exclude /usr/share/man/*\n' \
  >"$work/root/etc/dpkg/dpkg.cfg.d/01-nodoc"
cp /etc/resolv.conf "$work/root/etc/resolv.conf" 2>/dev/null || true
chroot "$work/root" apt-get update -qq
chroot "$work/root" apt-get clean
tar -C "$work/root" -cf "$out.part" .
mv "$out.part" "$out"
echo "debian-root: $(du -h "$out" | cut -f1) in $out"
