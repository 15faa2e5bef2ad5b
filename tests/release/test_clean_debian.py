"""The Linux release on a Debian bookworm that has never seen the game or its build.

Each case unpacks a fresh copy of a minimal Debian root (debootstrap's minbase, made once
and kept in the cache folder) and, inside it with chroot:
  - deb: apt installs the .deb, which must pull in everything the game needs through its
    declared dependencies alone;
  - tarball: apt installs the libraries README.txt tells players to install (no -dev
    package among them), and the tarball is unpacked in /opt.
Then the game runs from / (where there is no data), its window on this test's own Xvfb:
the window appears with its title and the title screen drawn from the data it found, and
Escape ends it with status 0.

Needs root (debootstrap, chroot, mounts) and the network to Debian's mirror the first
time; apt's downloads are kept in the cache folder, so later runs fetch only what changed.
A missing tool is a failure, never a skip. Every wait on the screen is "until it shows,
or a generous time-out".
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import signal
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402
from harness import Checks, Game, HarnessError, Interrupted, Xvfb  # noqa: E402

REPO_ROOT = harness.REPO_ROOT
BASE_TAR = "debian-bookworm-minbase.tar"
# Safety nets, not measures: apt on a slow mirror, the game drawn in software.
APT_TIMEOUT = 1200
# What raylib says when a file it was asked for is not there or not readable.
LOAD_FAILURE = re.compile(r"(FILEIO: \[.*\] Failed|Failed to load|Unable to open|could not be loaded|ambience: none, (?!no sound device))", re.I)


def run(argv, timeout=APT_TIMEOUT, **kw):
    r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kw)
    if r.returncode != 0:
        raise HarnessError("%s failed (%d):\n%s%s" % (" ".join(argv), r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
    return r.stdout


class Root:
    """A fresh Debian root under a temporary folder, with /proc, /dev, the X socket folder
    and the shared apt caches mounted; everything unmounted and removed on exit."""

    def __init__(self, cache, name):
        self.cache = cache
        self.name = name
        self.top = None
        self.path = None
        self.mounts = []

    def __enter__(self):
        self.top = tempfile.mkdtemp(prefix="bottlebat-debian-%s-" % self.name)
        self.path = os.path.join(self.top, "root")
        os.makedirs(self.path)
        run(["tar", "-C", self.path, "-xf", os.path.join(self.cache, BASE_TAR)])
        archives = os.path.join(self.cache, "apt-archives")
        lists = os.path.join(self.cache, "apt-lists")
        os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
        os.makedirs(os.path.join(lists, "partial"), exist_ok=True)
        # Lists seeded from the base root the first time, so an offline rerun still installs.
        if not os.listdir(lists) or os.listdir(lists) == ["partial"]:
            run(["cp", "-a", os.path.join(self.path, "var/lib/apt/lists/."), lists])
        self._bind("/proc", "proc", kind="proc")
        self._bind("/dev", "dev")
        self._bind("/tmp/.X11-unix", "tmp/.X11-unix")
        self._bind(archives, "var/cache/apt/archives")
        self._bind(lists, "var/lib/apt/lists")
        shutil.copy("/etc/resolv.conf", os.path.join(self.path, "etc/resolv.conf"))
        return self

    def _bind(self, source, target, kind=None):
        where = os.path.join(self.path, target)
        os.makedirs(where, exist_ok=True)
        if kind == "proc":
            run(["mount", "-t", "proc", "proc", where])
        else:
            run(["mount", "--bind", source, where])
        self.mounts.append(where)

    def __exit__(self, *exc):
        for where in reversed(self.mounts):
            subprocess.run(["umount", "-l", where], capture_output=True)
        self.mounts = []
        # Only once nothing is mounted inside may the folder go: rm would follow into /dev.
        still = [m for m in open("/proc/mounts").read().split("\n") if self.top and (" " + self.top) in m]
        if not still and self.top:
            shutil.rmtree(self.top, ignore_errors=True)

    def run(self, *argv, timeout=APT_TIMEOUT):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin:/usr/games", "DEBIAN_FRONTEND": "noninteractive",
               "LANG": "C.UTF-8"}
        return run(["chroot", self.path] + list(argv), timeout=timeout, env=env)

    def installed(self):
        out = self.run("dpkg-query", "-W", "-f", "${Package} ${db:Status-Abbrev}\n")
        return {line.split()[0] for line in out.splitlines() if line.split()[1:2] == ["ii"]}

    def apt_install(self, *what):
        self.run("apt-get", "-o", "DPkg::Lock::Timeout=600", "update", "-qq")
        self.run("apt-get", "install", "-y", "-qq", "--no-install-recommends", *what)


def play(checks, case, root, game_path, art, expect_data, version):
    """The game in the root: --version, then the window, its title screen and Escape."""
    out = root.run(game_path, "--version", timeout=60).strip()
    checks.check("%s: --version" % case, out == "bottlebat " + version, repr(out))

    missing = [line for line in root.run("ldd", game_path, timeout=60).splitlines() if "not found" in line]
    checks.check("%s: every library the game links is there" % case, not missing, "; ".join(missing))

    with Xvfb(art) as x:
        # chroot changes to the root's / before starting the game: no data in the current folder.
        argv = [root.path, "/usr/bin/env", "-i", "DISPLAY=" + x.display, "HOME=/tmp/home",
                "BOTTLEBAT_DATA_DIR=/tmp/bottlebat-data", "PATH=/usr/bin:/bin:/usr/games", game_path]
        log = os.path.join(art, case + "-game.log")
        with Game(x, "/usr/sbin/chroot", log, cwd="/", args=argv) as game:
            game.find_window(timeout=harness.SCREEN_WAIT)
            name = game.window_name()
            checks.check("%s: window title" % case, name == harness.WINDOW_NAME, repr(name))
            try:
                game.wait_for(harness.is_title, harness.SCREEN_WAIT, "the title screen")
                titled = ""
            except HarnessError as exc:
                titled = str(exc)
            game.screenshot(os.path.join(art, case + "-title.png"))
            checks.check("%s: the title screen is drawn" % case, not titled, titled)
            game.focus()
            game.press("Escape", hold=0.15)
            status = game.wait_exit(harness.EXIT_WAIT)
            checks.check("%s: Escape exits with status 0" % case, status == 0,
                         "status %r%s" % (status, "" if status == 0 else "\n" + game.log_tail()))
    with open(log, errors="replace") as f:
        text = f.read()
    checks.check("%s: data read from %s" % (case, expect_data), ("data from " + expect_data) in text,
                 next((line for line in text.splitlines() if "data from" in line), "no 'data from' line in the log"))
    failures = [line for line in text.splitlines() if LOAD_FAILURE.search(line)]
    checks.check("%s: every picture, sound and shader loaded" % case, not failures, "\n".join(failures[:5]))


def declared_depends(deb):
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    # "libc6 (>= 2.36), libsdl2-2.0-0 (>= 2.0.16), a | b" -> the first choice of each.
    return [re.split(r"[\s(|]", part.strip(), 1)[0] for part in depends.split(",") if part.strip()]


def check_package_files(checks, deb, tarball):
    """What a desktop and Debian's own checker make of the package's files."""
    r = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True, timeout=600)
    tags = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
    checks.check("deb: lintian finds no error or warning", r.returncode == 0 and not tags,
                 "\n".join(tags) if tags else "clean" if r.returncode == 0 else r.stderr.strip()[-500:])
    with tempfile.TemporaryDirectory(prefix="bottlebat-files-") as where:
        run(["tar", "-C", where, "-xzf", tarball, "--wildcards", "*/share/*"])
        share = os.path.join(where, os.listdir(where)[0], "share")
        for argv, name in ((["desktop-file-validate"], "applications/org.kv412.Bottlebat.desktop"),
                           (["appstreamcli", "validate", "--no-net"], "metainfo/org.kv412.Bottlebat.metainfo.xml")):
            r = subprocess.run(argv + [os.path.join(share, name)], capture_output=True, text=True, timeout=120)
            checks.check("tarball: %s passes %s" % (os.path.basename(name), argv[0]), r.returncode == 0,
                         (r.stdout + r.stderr).strip()[-500:])


def test_deb(checks, cache, deb, art, version):
    with Root(cache, "deb") as root:
        before = root.installed()
        shutil.copy(deb, os.path.join(root.path, "tmp", "bottlebat.deb"))
        root.apt_install("/tmp/bottlebat.deb")
        pulled = sorted(root.installed() - before)
        with open(os.path.join(art, "deb-pulled.txt"), "w") as f:
            f.write("\n".join(pulled) + "\n")
        checks.check("deb: apt installs it", "bottlebat" in pulled, "%d packages pulled in" % len(pulled))
        declared = declared_depends(deb)
        absent = [p for p in declared if p not in root.installed()]
        checks.check("deb: its declared dependencies are installed", not absent and declared,
                     ", ".join(declared) + ("; missing " + ", ".join(absent) if absent else ""))
        dev = [p for p in pulled if p.endswith("-dev")]
        checks.check("deb: no -dev package pulled in", not dev, ", ".join(dev))
        for path in ("usr/games/bottlebat", "usr/share/games/bottlebat/gfx/tex_title.png",
                     "usr/share/applications/org.kv412.Bottlebat.desktop",
                     "usr/share/icons/hicolor/256x256/apps/bottlebat.png",
                     "usr/share/metainfo/org.kv412.Bottlebat.metainfo.xml"):
            checks.check("deb: installs /" + path, os.path.isfile(os.path.join(root.path, path)))
        play(checks, "deb", root, "/usr/games/bottlebat", art, "/usr/share/games/bottlebat/", version)


def readme_packages(readme_text):
    for line in readme_text.splitlines():
        words = line.split()
        if words[:2] == ["apt", "install"]:
            return words[2:]
    raise HarnessError("README.txt names no 'apt install' line for Debian")


def test_tarball(checks, cache, tarball, art, version):
    with Root(cache, "tarball") as root:
        opt = os.path.join(root.path, "opt")
        run(["tar", "-C", opt, "-xzf", tarball])
        folders = os.listdir(opt)
        checks.check("tarball: one folder inside", folders == ["bottlebat-" + version], repr(folders))
        folder = "/opt/" + folders[0]
        with open(os.path.join(root.path, folder.lstrip("/"), "README.txt")) as f:
            wanted = readme_packages(f.read())
        root.apt_install(*wanted)
        dev = sorted(p for p in root.installed() if p.endswith("-dev"))
        checks.check("tarball: no -dev package in the root", not dev, ", ".join(dev) or
                     "README's packages: " + " ".join(wanted))
        play(checks, "tarball", root, folder + "/bottlebat", art, folder + "/", version)


def main():
    ap = argparse.ArgumentParser(description="the Linux release installed and played on a clean Debian")
    ap.add_argument("--tarball", required=True)
    ap.add_argument("--deb", required=True)
    ap.add_argument("--cache", required=True, help="folder for the Debian root and apt's downloads")
    ap.add_argument("--artifacts", required=True)
    args = ap.parse_args()
    checks = Checks()

    def terminated(signum, frame):
        raise Interrupted("test interrupted by signal %d" % signum)

    # Stopped from outside (a time-out), the test still unmounts and removes its roots.
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    try:
        if os.geteuid() != 0:
            raise HarnessError("this test needs root: debootstrap, chroot and mounts")
        for tool in ("debootstrap", "chroot", "dpkg-deb", "lintian", "desktop-file-validate", "appstreamcli"):
            if shutil.which(tool) is None:
                raise HarnessError("missing tool: %s (make setup installs it)" % tool)
        harness.require_tools()
        art = os.path.abspath(args.artifacts)
        os.makedirs(art, exist_ok=True)
        cache = os.path.abspath(args.cache)
        os.makedirs(cache, exist_ok=True)
        started = time.monotonic()
        run(["bash", os.path.join(REPO_ROOT, "tools/release/debian-root.sh"), os.path.join(cache, BASE_TAR)])
        print("the Debian root is ready after %.0f s" % (time.monotonic() - started), flush=True)
        # The version the artifacts carry is in the tarball's name: bottlebat-VERSION-linux-x86_64.
        m = re.match(r"bottlebat-(.+)-linux-x86_64\.tar\.gz$", os.path.basename(args.tarball))
        if not m:
            raise HarnessError("not a release tarball's name: " + args.tarball)
        version = m.group(1)
        try:
            check_package_files(checks, os.path.abspath(args.deb), os.path.abspath(args.tarball))
        except (Exception, Interrupted) as exc:
            checks.error("package files", exc)
        for name, case, artifact in (("deb", test_deb, args.deb), ("tarball", test_tarball, args.tarball)):
            try:
                case(checks, cache, os.path.abspath(artifact), art, version)
            except (Exception, Interrupted) as exc:
                checks.error(name, exc)
            print("%s done after %.0f s" % (name, time.monotonic() - started), flush=True)
    except (Exception, Interrupted) as exc:
        checks.error("test aborted", exc)
    sys.exit(checks.finish())


if __name__ == "__main__":
    main()
