#!/usr/bin/python3
"""Runs an exported application on the X display and looks at its window
from outside, with xwininfo, xprop and xdotool.

  apprt_x11.py APP

Prints "size=WxH", "icon=yes|no", "fullscreen=yes|no" (the state asked of
the window manager), "loading=closed|open|none" (the loading window, gone
once the panel shows) and "escape=quits|stays". The application is ended
with SIGTERM when Escape did not end it. Run it on an X server of its own
(tests/support/private_display.py): on a shared one another test's window
can take the focus before Escape.
"""
import os
import re
import subprocess
import sys
import time


def main(argv):
    return look_at(argv[1])


def look_at(application):
    env = dict(os.environ)
    env.pop("TESSARK_WINDOW_BACKEND", None)
    app = subprocess.Popen([application], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
    window = None
    loading = None
    try:
        for line in app.stdout:
            match = re.match(r"loading window: (0x[0-9a-f]+) ", line)
            if match:
                loading = match.group(1)
            match = re.match(r"window: (0x[0-9a-f]+) ", line)
            if match:
                window = match.group(1)
                break
        if window is None:
            raise SystemExit("the application showed no window")
        # The window manager's absence leaves the map to the server: wait for it.
        for _ in range(100):
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                break
            time.sleep(0.05)
        width = re.search(r"Width: (\d+)", info).group(1)
        height = re.search(r"Height: (\d+)", info).group(1)
        print("size=%sx%s" % (width, height))
        prop = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], capture_output=True, text=True).stdout
        print("icon=%s" % ("yes" if "_NET_WM_ICON(CARDINAL)" in prop else "no"))
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        print("fullscreen=%s" % ("yes" if "_NET_WM_STATE_FULLSCREEN" in state else "no"))
        if loading is None:
            print("loading=none")
        else:
            gone = subprocess.run(["xwininfo", "-id", loading], capture_output=True).returncode != 0
            print("loading=%s" % ("closed" if gone else "open"))
        # Without a window manager the key goes where the focus is: give it
        # to the window and wait until the server says so.
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        try:
            app.wait(timeout=5)
            print("escape=quits")
        except subprocess.TimeoutExpired:
            print("escape=stays")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
