#!/usr/bin/python3
"""The far end of a pty pair for the COM port tests.

Usage: serial_peer.py PATH. Opens PATH raw and answers one line a command:
  write HEX               -> ok | err ERRNAME
  read COUNT SECONDS      -> data HEX | timeout HEX   (until COUNT bytes)
  quit
An empty byte string is written as "-".
"""
import errno
import os
import select
import sys
import termios
import time


def hexof(data):
    return data.hex().upper() if data else "-"


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    attributes = termios.tcgetattr(fd)
    attributes[0] = 0  # iflag
    attributes[1] = 0  # oflag
    attributes[3] = 0  # lflag
    attributes[6][termios.VMIN] = 0
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "write":
            data = bytes.fromhex(words[1]) if words[1] != "-" else b""
            try:
                os.write(fd, data)
                answer = "ok"
            except OSError as error:
                answer = "err " + errno.errorcode.get(error.errno, str(error.errno))
        elif words[0] == "read":
            count, seconds = int(words[1]), float(words[2])
            deadline = time.monotonic() + seconds
            data = b""
            while len(data) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                ready, _, _ = select.select([fd], [], [], left)
                if ready:
                    try:
                        data += os.read(fd, count - len(data))
                    except OSError:
                        time.sleep(0.01)
            answer = ("data " if len(data) >= count else "timeout ") + hexof(data)
        else:
            answer = "err unknown"
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()


main()
