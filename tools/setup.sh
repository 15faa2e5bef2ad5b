#!/usr/bin/env bash
# Installs everything the game and its tests need, idempotently:
# Debian packages, then raylib 6 built from Debian's source package into .deps/.
# A second run finds everything in place and returns in seconds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$root/.deps"

packages=(build-essential cmake pkg-config dpkg-dev libsdl2-dev libgl1-mesa-dev libx11-dev
          libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils python3 pulseaudio-utils
          pulseaudio python3-numpy openbox debootstrap lintian appstream desktop-file-utils zip)
# The leaderboard server (server/): HTTP, JSON, SQLite, PostgreSQL, and wrk for its benchmark.
packages+=(libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpqxx-dev postgresql wrk)

# shellcheck source=tools/packages.sh
source "$root/tools/packages.sh"
if ! installPackages setup "${packages[@]}"; then
  echo "setup: no apt-get here; this needs a C++17 compiler, CMake, SDL2 and GL headers,"
  echo "       GoogleTest, Google Benchmark, Xvfb, xdotool, ImageMagick and raylib 6."
fi

# raylib: a system-wide raylib 6 wins; otherwise the copy in .deps/.
haveSystemRaylib() {
  for h in /usr/include/raylib.h /usr/local/include/raylib.h; do
    [ -f "$h" ] && grep -q 'RAYLIB_VERSION_MAJOR 6' "$h" && return 0
  done
  return 1
}

# The web and Windows builds compile raylib again from the same source, kept in .deps/raylib-src.
if { [ -f "$prefix/lib/libraylib.a" ] && [ -f "$prefix/include/raylib.h" ]; } || haveSystemRaylib; then
  [ "${1:-}" = "--need-source" ] || exit 0
  [ -f "$prefix/raylib-src/src/raylib.h" ] && exit 0
  onlySource=1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: raylib 6 not found and cannot be fetched without apt" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
fi
[ -n "$mirror" ] || { echo "setup: no Debian mirror found in the apt configuration" >&2; exit 1; }
# The source comes through apt's own checks: the index is verified against Debian's archive keys
# and every downloaded file against the index.
keyring=$(awk '/^Signed-By:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$keyring" ] && [ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg

fetchRaylibSource() {
  local suite="$1"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  echo "deb-src [signed-by=$keyring] $mirror $suite main" > "$work/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  asRoot apt-get "${opts[@]}" update -qq &&
    (cd "$work/src" && asRoot apt-get "${opts[@]}" source --download-only raylib)
}

echo "setup: fetching raylib source"
fetchRaylibSource testing || fetchRaylibSource unstable
tarball=$(ls "$work"/src/raylib_*.orig.tar.* | head -n 1)
rm -rf "$prefix/raylib-src"
mkdir -p "$prefix/raylib-src"
tar -xf "$tarball" -C "$prefix/raylib-src" --strip-components=1
grep -q 'RAYLIB_VERSION_MAJOR 6' "$prefix/raylib-src/src/raylib.h" || echo "setup: warning: this raylib is not version 6"
[ -z "${onlySource:-}" ] || exit 0

echo "setup: building raylib"
cmake -S "$prefix/raylib-src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPLATFORM=SDL \
  -DBUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_C_FLAGS="-DSUPPORT_SCREEN_CAPTURE=0 -DSUPPORT_GIF_RECORDING=0" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
cmake --install "$work/build" >/dev/null
echo "setup: raylib installed in $prefix"
