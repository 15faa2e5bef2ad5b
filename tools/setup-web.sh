#!/usr/bin/env bash
# Installs what the browser build and its test need, idempotently: Debian's emscripten,
# chromium and chromium-driver, then raylib 6 built for the web from the same Debian
# source package the desktop build uses, into .deps/web/. A second run returns in seconds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$root/.deps/web"

packages=(emscripten nodejs chromium chromium-driver python3 gzip)

# shellcheck source=tools/packages.sh
source "$root/tools/packages.sh"
if ! installPackages setup-web "${packages[@]}"; then
  echo "setup-web: this needs apt-get (Debian's emscripten, chromium and chromium-driver)" >&2
  exit 1
fi

# The desktop set-up fetches raylib's source from Debian's package and keeps it unpacked.
[ -f "$root/.deps/raylib-src/src/raylib.h" ] || bash "$root/tools/setup.sh" --need-source

source="$root/.deps/raylib-src/src"
stamp="$prefix/built-from"
want="$(sha256sum "$source/raylib.h" "$root/tools/web/glfw_compat.h" "$0" | sha256sum | cut -d' ' -f1)"
if [ -f "$prefix/lib/libraylib.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
  exit 0
fi

# Debian's emscripten finds its JavaScript helpers (acorn and friends) only through here.
export NODE_PATH=/usr/share/nodejs

echo "setup-web: building raylib for the web"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# raylib's objects are built in a copy of its source, never beside the desktop build.
cp -r "$source" "$work/src"
# The game hands control to the browser once per drawn frame, waiting for its next animation
# frame; the library's own fixed 12 ms sleep in WindowShouldClose() on top of that would eat
# most of each 1/60 second, so the copy drops it.
sed -i 's/^\([[:space:]]*\)emscripten_sleep(12);/\1\/\/ (no sleep: the game yields once per frame)/' \
  "$work/src/platforms/rcore_web.c"
if grep -q 'emscripten_sleep(12)' "$work/src/platforms/rcore_web.c"; then
  echo "setup-web: could not take the fixed sleep out of raylib's WindowShouldClose()" >&2
  exit 1
fi
mkdir -p "$work/out"
log="$work/build.log"
if ! make -C "$work/src" -j"$(nproc)" PLATFORM=PLATFORM_WEB RAYLIB_RELEASE_PATH="$work/out" \
       CUSTOM_CFLAGS="-include $root/tools/web/glfw_compat.h" >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "setup-web: raylib's web build failed" >&2
  exit 1
fi
rm -rf "$prefix/lib" "$prefix/include"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/out/libraylib.web.a" "$prefix/lib/libraylib.a" 2>/dev/null || cp "$work/out"/libraylib*.a "$prefix/lib/libraylib.a"
cp "$source/raylib.h" "$source/raymath.h" "$source/rlgl.h" "$prefix/include/"
echo "$want" > "$stamp"
echo "setup-web: raylib for the web installed in $prefix"
