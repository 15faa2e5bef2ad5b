#!/usr/bin/env bash
# The AppStream metainfo with this release's version and the date of its commit.
#   metainfo.sh VERSION > org.kv412.Bottlebat.metainfo.xml
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
date=$(git -C "$here" log -1 --format=%cs 2>/dev/null || date -u +%F)
sed -e "s/@VERSION@/$1/" -e "s/@DATE@/$date/" "$here/org.kv412.Bottlebat.metainfo.xml"
