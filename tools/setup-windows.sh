#!/usr/bin/env bash
# Installs what the Windows build and its wine test need, idempotently:
# the mingw-w64 cross compilers, wine, zip, GoogleTest's source, and raylib 6
# cross-built for Windows (RGFW desktop backend) from the same Debian source
# the Linux build uses, into .deps/windows/. A second run returns in seconds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$root/.deps/windows"

# Only the 64-bit compilers; wine's X11 driver loads the X extension libraries it
# finds, so the few it needs for windows, keyboard and OpenGL are named here.
packages=(g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64
          wine wine64 libgl1 libgl1-mesa-dri libxcursor1 libxi6 libxrandr2 libxrender1
          libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1
          googletest zip unzip cmake make xvfb xdotool imagemagick python3)

# shellcheck source=tools/packages.sh
source "$root/tools/packages.sh"
if ! installPackages setup-windows "${packages[@]}"; then
  echo "setup-windows: needs apt-get for mingw-w64, wine and zip" >&2
  exit 1
fi

# The Linux set-up unpacks raylib's source next to its own build.
bash "$root/tools/setup.sh" --need-source

src="$root/.deps/raylib-src"
stamp="$prefix/lib/libraylib.a"
if [ -f "$stamp" ] && [ -f "$prefix/include/raylib.h" ] && [ "$stamp" -nt "$src/src/raylib.h" ]; then
  exit 0
fi

echo "setup-windows: building raylib for Windows"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A copy of the sources, so the build's objects never land in the shared source tree.
cp -r "$src/src" "$work/src"
mkdir -p "$work/out"
# The same switches as the Linux build: no screenshot or GIF keys inside the library.
make -C "$work/src" -j2 PLATFORM=PLATFORM_DESKTOP_RGFW PLATFORM_OS=WINDOWS \
  CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
  CUSTOM_CFLAGS="-O2 -DSUPPORT_SCREEN_CAPTURE=0 -DSUPPORT_GIF_RECORDING=0" \
  RAYLIB_RELEASE_PATH="$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/out/libraylib.a" "$prefix/lib/libraylib.a"
cp "$src/src/raylib.h" "$src/src/raymath.h" "$src/src/rlgl.h" "$prefix/include/"
echo "setup-windows: raylib for Windows installed in $prefix"
