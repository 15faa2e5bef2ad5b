# Shared by the set-up scripts (sourced, not run): Debian packages installed only when
# missing, so a second set-up returns in seconds.

asRoot() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# installPackages WHO PACKAGE...: installs the missing ones. Returns 2 when there is no
# apt-get to ask (the caller says what it needs), exits on a failed installation.
installPackages() {
  local who="$1" p missing=()
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null 2>&1 || return 2
  echo "$who: installing ${missing[*]}"
  local log
  log="$(mktemp)"
  # Another set-up may be installing at the same moment: wait for dpkg's lock.
  local wait=(-o DPkg::Lock::Timeout=1200)
  if ! { asRoot apt-get "${wait[@]}" update -qq && asRoot env DEBIAN_FRONTEND=noninteractive \
           apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    echo "$who: package installation failed" >&2
    exit 1
  fi
  rm -f "$log"
}
