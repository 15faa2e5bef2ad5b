#!/usr/bin/env bash
# Prints the game's version: the VERSION file of a source tarball, or else `git describe`,
# made into a form both a file name and a Debian version accept:
#   v0.3.0                  -> 0.3.0
#   v0.3.0-5-g1a2b3c4       -> 0.3.0+5.g1a2b3c4     (five commits after the tag)
#   no tag yet              -> 0.0.0+N.g1a2b3c4     (N commits in all)
#   uncommitted changes     -> ... .dirty
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/VERSION" ] && [ ! -e "$root/.git" ]; then
  head -n 1 "$root/VERSION" | tr -cd 'A-Za-z0-9.+~-'
  echo
  exit 0
fi
cd "$root"
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "0.0.0+unknown"
  exit 0
fi
dirty=""
git diff --quiet HEAD -- 2>/dev/null || dirty=".dirty"
if described=$(git describe --tags --match 'v[0-9]*' 2>/dev/null); then
  version=$(printf '%s' "$described" | sed -E 's/^v//; s/-([0-9]+)-g([0-9a-f]+)$/+\1.g\2/')
else
  version="0.0.0+$(git rev-list --count HEAD).g$(git rev-parse --short=7 HEAD)"
fi
echo "$version$dirty"
