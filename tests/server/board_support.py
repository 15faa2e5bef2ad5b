"""What the board's tests share: a board started on 127.0.0.1 with a free port and a
database in the test's own temporary folder, plain HTTP calls, and replays edited as a
forger would (the closing checksum made good again)."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Replays are edited by the window tests' helper, one copy for every test that forges one.
sys.path.insert(0, os.path.join(REPO_ROOT, "tests", "e2e"))
from harness import replay_edited as edited  # noqa: E402
SAMPLE_REPLAY = os.path.join(REPO_ROOT, "bench", "data", "match.bbr")
SAMPLE_SCORE = 5000

# Offsets of the header's fixed fields (docs/replay-format.md).
AT_RULES, AT_FRAMES, AT_SCORE, AT_DATE, AT_TEXTS = 8, 20, 24, 56, 76

# Safety nets, never measures: a busy machine or a sanitizer build may be many times slower.
START_WAIT = 60
REQUEST_WAIT = 120


def with_checksum(data):
    """The bytes with the closing checksum made good: the first byte "edited" to itself."""
    return edited(data, 0, "<B", lambda v: v)


def texts_end(data):
    """Where the name's text ends (platform, version and name follow the fixed fields)."""
    at = AT_TEXTS
    for _ in range(3):
        at += 1 + data[at]
    return at


def renamed(data, name):
    """The replay under another player's name: a different file of the same match."""
    raw = name.encode("ascii")
    assert len(raw) <= 15
    at = AT_TEXTS
    at += 1 + data[at]  # platform
    at += 1 + data[at]  # version
    end = at + 1 + data[at]
    return with_checksum(data[:at] + bytes([len(raw)]) + raw + data[end:])


def dated(data, seconds):
    """The same match with another date: a different file, as a second upload would be."""
    return edited(data, AT_DATE, "<q", lambda _: seconds)


_sample = None


def sample_replay():
    """The sample match (a whole one, recorded by the window test's batter). When the
    rules' sources have changed since it was recorded, it is stamped with the fingerprint
    of the board under test (the first argument of every board test): its inputs then play
    under these rules, which score them the same."""
    global _sample
    if _sample is None:
        with open(SAMPLE_REPLAY, "rb") as f:
            data = f.read()
        binary = next((a for a in sys.argv[1:] if os.path.basename(a).startswith("bottlebat-board")), None)
        if binary:
            r = subprocess.run([binary, "--verify-one"], input=data, capture_output=True, timeout=REQUEST_WAIT)
            theirs = re.search(rb"this game's ([0-9A-F]{16})", r.stdout)
            if theirs:
                data = edited(data, AT_RULES, "<Q", lambda _: int(theirs.group(1), 16))
        _sample = data
    return _sample


def _dies_with_us():
    """Child set-up: its own process group, and a SIGKILL should the test die abruptly, so
    no board outlives it."""
    os.setsid()
    try:
        import ctypes
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Board:
    """One bottlebat-board process. The log (one line per request) goes to a file in folder."""

    def __init__(self, binary, folder, db=None, args=(), name="board"):
        self.binary = binary
        self.folder = folder
        self.db = db or "sqlite:" + os.path.join(folder, "board.db")
        self.args = list(args)
        self.log_path = os.path.join(folder, name + ".log")
        self.err_path = os.path.join(folder, name + ".err")
        self.proc = None
        self.port = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["HOME"] = self.folder
        env["BOTTLEBAT_DATA_DIR"] = os.path.join(self.folder, "data")
        with open(self.log_path, "ab") as out, open(self.err_path, "ab") as err:
            self.proc = subprocess.Popen([self.binary, "--listen", "127.0.0.1:0", "--db", self.db] + self.args,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=self.folder,
                                         env=env, preexec_fn=_dies_with_us)
        deadline = time.monotonic() + START_WAIT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the board ended at start (%d): %s" % (self.proc.returncode, self.errors()))
            with open(self.log_path) as f:
                found = re.findall(r"listening on http://127\.0\.0\.1:(\d+)/", f.read())
            if found:
                self.port = int(found[-1])
                return
            time.sleep(0.05)
        raise RuntimeError("the board did not say where it listens within %d s" % START_WAIT)

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()[-3000:]

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Stops the board; its exit status (None if it had to be killed after SIGTERM)."""
        if self.proc is None or self.proc.poll() is not None:
            return self.proc.returncode if self.proc else None
        os.kill(self.proc.pid, sig)
        try:
            return self.proc.wait(REQUEST_WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            return None

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_WAIT)

    def request(self, method, path, body=None, conn=None, headers=None):
        """(status, headers, body bytes); a connection may be kept across calls."""
        own = conn is None
        conn = conn or self.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            if own:
                conn.close()

    def json(self, method, path, body=None, conn=None):
        status, _, raw = self.request(method, path, body, conn)
        try:
            return status, json.loads(raw)
        except ValueError:
            return status, {"unparsed": raw[:300].decode("latin-1")}


class Checks:
    """Every check is reported, and the run fails at the end if any failed."""

    def __init__(self, name):
        self.name = name
        self.failed = []
        self.count = 0

    def check(self, what, ok, detail=""):
        self.count += 1
        if not ok:
            self.failed.append(what)
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[:600]), flush=True)
        return ok

    def finish(self):
        print("%s: %d checks, %d failed" % (self.name, self.count, len(self.failed)), flush=True)
        sys.exit(1 if self.failed else 0)


def temp_folder(name):
    return tempfile.mkdtemp(prefix="bottlebat-" + name + "-")
