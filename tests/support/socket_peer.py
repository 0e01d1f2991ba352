#!/usr/bin/python3
"""A scriptable socket peer for the network tests, on 127.0.0.1 only.

Reads one command a line from standard input and answers one line:
  tcp_listen [rcvbuf]        -> ok PORT ID
  tcp_connect PORT           -> ok ID | err ERRNAME
  accept ID SECONDS          -> ok ID | timeout
  udp_bind                   -> ok PORT ID
  send ID HEX                -> ok | err ERRNAME
  sendto ID PORT HEX         -> ok | err ERRNAME
  recv ID COUNT SECONDS      -> data HEX | eof HEX | timeout HEX   (until COUNT bytes)
  recvfrom ID SECONDS        -> data HEX PORT | timeout
  close ID / reset ID        -> ok  (reset closes with an RST)
  drain ID                   -> ok  (accepts and closes every connection from now on)
  udp_burst PORT COUNT       -> ok LASTPORT  (one datagram from each of COUNT new sockets, kept open)
  quit
An empty byte string is written as "-".
"""
import errno
import select
import socket
import resource
import struct
import sys
import threading
import time

sockets = {}
next_id = [1]
burst_sockets = []


def keep(sock):
    sockets[next_id[0]] = sock
    next_id[0] += 1
    return next_id[0] - 1


def hexed(data):
    return data.hex().upper() if data else "-"


def unhexed(text):
    return b"" if text == "-" else bytes.fromhex(text)


def error_name(exc):
    return errno.errorcode.get(exc.errno, str(exc.errno))


def recv_until(sock, count, seconds):
    deadline = time.monotonic() + seconds
    data = b""
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            return "timeout " + hexed(data)
        try:
            piece = sock.recv(count - len(data))
        except OSError:
            return "eof " + hexed(data)
        if not piece:
            return "eof " + hexed(data)
        data += piece
    return "data " + hexed(data)


def run(words):
    command = words[0]
    if command == "tcp_listen":
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if len(words) > 1:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(words[1]))
        sock.bind(("127.0.0.1", 0))
        sock.listen(16)
        return "ok %d %d" % (sock.getsockname()[1], keep(sock))
    if command == "tcp_connect":
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.connect(("127.0.0.1", int(words[1])))
        except OSError as exc:
            sock.close()
            return "err " + error_name(exc)
        return "ok %d" % keep(sock)
    if command == "accept":
        sock = sockets[int(words[1])]
        if not select.select([sock], [], [], float(words[2]))[0]:
            return "timeout"
        return "ok %d" % keep(sock.accept()[0])
    if command == "udp_bind":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        return "ok %d %d" % (sock.getsockname()[1], keep(sock))
    if command == "send":
        try:
            sockets[int(words[1])].sendall(unhexed(words[2]))
        except OSError as exc:
            return "err " + error_name(exc)
        return "ok"
    if command == "sendto":
        try:
            sockets[int(words[1])].sendto(unhexed(words[3]), ("127.0.0.1", int(words[2])))
        except OSError as exc:
            return "err " + error_name(exc)
        return "ok"
    if command == "recv":
        return recv_until(sockets[int(words[1])], int(words[2]), float(words[3]))
    if command == "recvfrom":
        sock = sockets[int(words[1])]
        if not select.select([sock], [], [], float(words[2]))[0]:
            return "timeout"
        data, sender = sock.recvfrom(1 << 18)
        return "data %s %d" % (hexed(data), sender[1])
    if command in ("close", "reset"):
        sock = sockets.pop(int(words[1]))
        if command == "reset":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
        return "ok"
    if command == "drain":
        listener = sockets[int(words[1])]

        def drain():
            while True:
                try:
                    listener.accept()[0].close()
                except OSError:
                    return
        threading.Thread(target=drain, daemon=True).start()
        return "ok"
    if command == "udp_burst":
        port = 0
        for _ in range(int(words[2])):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind(("127.0.0.1", 0))
            sock.sendto(b"x", ("127.0.0.1", int(words[1])))
            burst_sockets.append(sock)
            port = sock.getsockname()[1]
        return "ok %d" % port
    return "err unknown"


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 4096 if hard == resource.RLIM_INFINITY else min(hard, 4096)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        print(run(words), flush=True)


if __name__ == "__main__":
    main()
