"""Frames a second the title shows: the Linux build under Xvfb, or the Windows build under
wine on the same kind of screen. A figure for the record, not a test.

The four title faces bob at different phases, so every new frame moves at least one of
them; thin strips through the faces are read straight from the X server many times a
frame, and each change of picture counts as a frame.

    python3 tests/windows/frame_rate.py --linux build-windows/linux/bottlebat \
        --exe build-windows/dist/bottlebat.exe
"""

import argparse
import ctypes
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_windows as tw  # noqa: E402

STRIP_XS = range(40, 1280, 60)  # window x of each strip
STRIP_Y, STRIP_H, STRIP_W = 150, 560, 2
ZPIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


def count_frames(display, origin, seconds):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    root = x11.XDefaultRootWindow(dpy)
    ox, oy = origin

    def sample():
        parts = []
        for x in STRIP_XS:
            img = x11.XGetImage(dpy, root, ox + x, oy + STRIP_Y, STRIP_W, STRIP_H, ALL_PLANES, ZPIXMAP)
            parts.append(ctypes.string_at(img.contents.data, img.contents.bytes_per_line * STRIP_H))
            x11.XFree(img.contents.data)
            x11.XFree(img)
        return b"".join(parts)

    last = sample()
    samples = changes = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = sample()
        samples += 1
        if now != last:
            changes += 1
            last = now
    return changes / seconds, samples / seconds


def measure(name, argv, cwd, env, log, seconds):
    with tw.WindowedGame(argv, cwd, env, log) as game:
        game.find_window()
        origin = game.geometry()[:2]
        game.wait_for(tw.harness.is_title, "the title")
        time.sleep(2.0)  # past the fade-in
        fps, rate = count_frames(env["DISPLAY"], origin, seconds)
        print("%s: %.1f frames a second on the title (screen read %.0f times a second; load average %.1f)"
              % (name, fps, rate, os.getloadavg()[0]), flush=True)
        game.focus()
        game.press("Escape", hold=0.15)
        game.wait_exit()
    return fps


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--linux", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--seconds", type=float, default=10.0)
    args = ap.parse_args()
    art = os.path.join(os.path.dirname(os.path.abspath(args.exe)), "..", "frame-rate")
    os.makedirs(art, exist_ok=True)
    with tw.OwnXvfb(art) as x:
        env = dict(os.environ, DISPLAY=x.display)
        env.pop("SDL_AUDIODRIVER", None)
        measure("Linux build under Xvfb", [os.path.abspath(args.linux)], tw.REPO_ROOT, env,
                os.path.join(art, "linux.log"), args.seconds)
        with tw.WinePrefix(x.display, art) as wine:
            exe = os.path.abspath(args.exe)
            measure("Windows build under wine", ["wine", exe], os.path.dirname(exe), wine.env,
                    os.path.join(art, "wine.log"), args.seconds)


if __name__ == "__main__":
    main()
