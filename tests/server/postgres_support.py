"""Debian's PostgreSQL 15, started for one test in its own temporary folder on a free port
of 127.0.0.1, and torn down after. The server refuses to run as root: when the test is
root, the cluster belongs to the system's postgres user."""

import glob
import os
import pwd
import socket
import subprocess

WAIT = 120


def _bin(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    if not found:
        raise RuntimeError("PostgreSQL is not installed (%s); make setup installs it" % name)
    return found[-1]


def _free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Postgres:
    def __init__(self, folder):
        self.folder = os.path.join(folder, "pg")
        self.data = os.path.join(self.folder, "data")
        self.port = None
        self.as_user = []
        if os.geteuid() == 0:
            self.as_user = ["runuser", "-u", "postgres", "--"]

    def _run(self, *cmd, check=True):
        return subprocess.run(self.as_user + list(cmd), capture_output=True, text=True, timeout=WAIT, check=check,
                              cwd=self.folder)

    def __enter__(self):
        os.makedirs(self.folder)
        if self.as_user:
            pw = pwd.getpwnam("postgres")
            os.chmod(os.path.dirname(self.folder), 0o755)
            os.chown(self.folder, pw.pw_uid, pw.pw_gid)
        self._run(_bin("initdb"), "-D", self.data, "-U", "postgres", "--auth=trust", "--no-sync", "-E", "UTF8")
        self.port = _free_port()
        self._run(_bin("pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "server.log"), "-w", "-t",
                  str(WAIT), "-o", "-h 127.0.0.1 -k %s -p %d -c fsync=off -c max_connections=100" %
                  (self.folder, self.port), "start")
        return self

    def __exit__(self, *exc):
        self._run(_bin("pg_ctl"), "-D", self.data, "-m", "immediate", "-w", "stop", check=False)

    def create(self, name):
        self._run(_bin("createdb"), "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres", name)
        return "postgresql://postgres@127.0.0.1:%d/%s" % (self.port, name)

    def query(self, db, sql):
        r = self._run("psql", "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres", "-d", db, "-At", "-c", sql)
        return r.stdout.splitlines()
