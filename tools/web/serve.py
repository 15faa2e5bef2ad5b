"""Serves the browser build on this machine only (127.0.0.1), for playing and for the web test.

    python3 tools/web/serve.py build-web [--port 8000]
"""

import argparse
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # The WebAssembly file must come with its own type for the browser to compile it as it streams.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".data": "application/octet-stream",
                      ".js": "text/javascript", ".html": "text/html; charset=utf-8"}

    def end_headers(self):
        # A rebuilt game should never meet a stale cached copy of the old one.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def makeServer(folder, port=0):
    """A threaded server for `folder` on 127.0.0.1; port 0 picks a free one."""
    handler = functools.partial(QuietHandler, directory=folder)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8000)
    args = parser.parse_args()
    try:
        server = makeServer(args.folder, args.port)
    except OSError as e:
        sys.exit("cannot serve on 127.0.0.1:%d (%s); try --port with another number" % (args.port, e))
    print("Bottlebat is served at http://127.0.0.1:%d/ (Ctrl+C stops it)" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
