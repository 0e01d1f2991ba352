#!/usr/bin/python3
"""A sensor board at the far end of a pty pair, for the board component tests.

Usage: board_peer.py PATH REVISION. Opens PATH raw. Every message it receives
ends with "#E"; every message it sends ends with "#E" and a zero byte. It keeps each one (as hexadecimal, without the end mark) and
answers as a board does:
  "#V"  -> a "V" reply: version 1.2, 4 claws, two more bytes
  "#H"  -> an "H" reply with REVISION
  "#X"  -> registers each claw's device type
  "#L", "#P", "#S", "#R", "#C" -> nothing
While it is not silent it sends its status message every 20 ms, as a board
streams its inputs. Commands, one a line, each answered with one line:
  take COUNT SECONDS  -> messages HEX... | messages -   (waits for COUNT, takes all)
  reply HEX           -> ok    (sends HEX and "#E" now)
  status HEX          -> ok    (the streamed message; "-" for none)
  silent 0|1          -> ok    (1: no status and no answers)
  types               -> types CLAW:TYPE... | types -
  quit
"""
import os
import sys
import termios
import threading
import time


class Board:
    def __init__(self, fd, revision):
        self.fd = fd
        self.revision = revision
        self.lock = threading.Condition()
        self.write_lock = threading.Lock()
        self.messages = []
        self.types = {}
        self.status = bytes.fromhex("234200")
        self.silent = False
        self.buffer = b""

    def write(self, data):
        # A message ends with "#E" and a zero byte.
        with self.write_lock:
            os.write(self.fd, data + b"#E\x00")

    def handle(self, message):
        answers = []
        i = 0
        while i + 1 < len(message):
            if message[i] != 0x23:
                i += 1
                continue
            letter = chr(message[i + 1])
            i += 2
            if letter == "V":
                answers.append(b"#V" + bytes([1, 2, 4, 0, 0]))
            elif letter == "H":
                answers.append(b"#H" + bytes([self.revision]))
            elif letter == "X" and i + 1 < len(message):
                self.types[message[i]] = message[i + 1]
                i += 2
        with self.lock:
            self.messages.append(message.hex().upper())
            silent = self.silent
            self.lock.notify_all()
        if not silent:
            for answer in answers:
                self.write(answer)

    def read_loop(self):
        while True:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                time.sleep(0.005)
                continue
            if not data:
                time.sleep(0.005)
                continue
            self.buffer += data
            while b"#E" in self.buffer:
                message, self.buffer = self.buffer.split(b"#E", 1)
                self.handle(message)

    def stream_loop(self):
        while True:
            time.sleep(0.02)
            with self.lock:
                status = None if self.silent else self.status
            if status:
                try:
                    self.write(status)
                except OSError:
                    pass


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    attributes = termios.tcgetattr(fd)
    attributes[0] = 0
    attributes[1] = 0
    attributes[3] = 0
    attributes[6][termios.VMIN] = 1
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    board = Board(fd, int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    threading.Thread(target=board.read_loop, daemon=True).start()
    threading.Thread(target=board.stream_loop, daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "take":
            count, seconds = int(words[1]), float(words[2])
            deadline = time.monotonic() + seconds
            with board.lock:
                while len(board.messages) < count and time.monotonic() < deadline:
                    board.lock.wait(deadline - time.monotonic())
                taken, board.messages = board.messages, []
            answer = "messages " + (" ".join(m if m else "0" for m in taken) if taken else "-")
        elif words[0] == "reply":
            board.write(bytes.fromhex(words[1]))
            answer = "ok"
        elif words[0] == "status":
            with board.lock:
                board.status = b"" if words[1] == "-" else bytes.fromhex(words[1])
            answer = "ok"
        elif words[0] == "silent":
            with board.lock:
                board.silent = words[1] == "1"
            answer = "ok"
        elif words[0] == "types":
            pairs = sorted(board.types.items())
            answer = "types " + (" ".join("%d:%d" % p for p in pairs) if pairs else "-")
        else:
            answer = "err unknown"
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()


main()
