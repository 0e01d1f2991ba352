#!/usr/bin/python3
"""Runs a command on an X server of its own.

  private_display.py [--screen WxHxD] COMMAND [ARG...]

Xvfb picks a free display number itself (-displayfd) and says which. A search
of the lock files first, as xvfb-run -a makes, lets two servers started at
once reach for the same number, and the loser's command then ran without a
server. Exits with the command's status; the server ends with it.
"""
import os
import select
import signal
import subprocess
import sys

START_SECONDS = 60


def start_server(screen):
    # -noreset: a server resets when its last client goes and refuses
    # connections meanwhile; a test's clients come and go.
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read], [], [], START_SECONDS)
        chunk = os.read(read, 16) if ready else b""
        if not chunk:
            os.close(read)
            if server.poll() is None:
                server.kill()
            _, error = server.communicate()
            sys.stderr.write("private_display: Xvfb did not start\n" + error.decode(errors="replace"))
            sys.exit(1)
        number += chunk
    os.close(read)
    server.stderr.close()
    return server, ":" + number.decode().strip()


def main(argv):
    screen = "1280x1024x24"
    if len(argv) > 2 and argv[1] == "--screen":
        screen = argv[2]
        argv = argv[2:]
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    # A test's time limit ends this process: the command and server go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    server, display = start_server(screen)
    command = None
    try:
        command = subprocess.Popen(argv[1:], env=dict(os.environ, DISPLAY=display))
        status = command.wait()
        return status if status >= 0 else 128 - status
    finally:
        if command is not None and command.poll() is None:
            command.terminate()
            command.wait()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
