#!/usr/bin/python3
"""The stand-alone player against a real JACK server (dummy backend): each
case starts its own server under a unique name, waits for it, and stops it by
its process id. A server that does not start shows its output and fails.

  jack_device_test.py CASE --play TESSARK_PLAY --record JACK_RECORD --writer TESSARK_DEMO_SCHEMATIC
                         --through ASIO_THROUGH_SCHEMATIC --host-settings JACK_HOST_SETTINGS

The schematic is the demo written with an ASIO output (--device asio).
"""
import argparse
import fcntl
import math
import random
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time


# JACK keeps the machine's servers in a registry of eight places, and frees
# the place of a server that died without unregistering only when a server of
# the same name starts. A test server that dies that way (one killed under
# load may) would hold its place for good, and a machine that runs these tests
# often would fill the registry; so a new test server takes the name of a dead
# one when there is one.
REGISTRY = "/dev/shm/jack-shm-registry"
REGISTRY_MAGIC = 0x4A41434B
REGISTRY_SERVERS = 8
REGISTRY_HEADER = 24
REGISTRY_SERVER_SIZE = 264
NAME_PREFIX = "tessark-test-"
CLAIMS = []


def registry_servers():
    """(pid, server name) of this user's registered servers, or None where the
    registry is missing or of a layout this does not know."""
    try:
        with open(REGISTRY, "rb") as f:
            data = f.read(REGISTRY_HEADER + REGISTRY_SERVERS * REGISTRY_SERVER_SIZE)
    except OSError:
        return None
    if len(data) < REGISTRY_HEADER + REGISTRY_SERVERS * REGISTRY_SERVER_SIZE:
        return None
    magic, _, _, _, header_size, _ = struct.unpack_from("<6I", data)
    if magic != REGISTRY_MAGIC or header_size < len(data):
        return None
    servers = []
    own = "jack-%d:" % os.getuid()
    for slot in range(REGISTRY_SERVERS):
        offset = REGISTRY_HEADER + slot * REGISTRY_SERVER_SIZE
        pid = struct.unpack_from("<i", data, offset)[0]
        name = data[offset + 4:offset + REGISTRY_SERVER_SIZE].split(b"\0")[0].decode(errors="replace")
        if pid > 0 and name.startswith(own) and name.endswith(":"):
            servers.append((pid, name[len(own):-1]))
    return servers


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def claim_dead_name():
    """A dead test server's name, held for this process by a lock file: a
    second server starting under a live one's name would remove its files.
    None when there is no dead one free."""
    dead = [name for pid, name in registry_servers() or [] if name.startswith(NAME_PREFIX) and not alive(pid)]
    random.shuffle(dead)
    for name in dead:
        claim = open(os.path.join(tempfile.gettempdir(), name + ".lock"), "a")
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            claim.close()
            continue
        # Held until the process ends; another run may have started the
        # server before this one looked.
        CLAIMS.append(claim)
        if not any(alive(pid) for pid, registered in registry_servers() or [] if registered == name):
            return name
    return None


def registry_text():
    return "".join("  %s, process %d%s\n" % (name, pid, "" if alive(pid) else " (gone)")
                   for pid, name in registry_servers() or [])


def start_server(name):
    log = tempfile.TemporaryFile()
    server = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-t", "10000", "-d", "dummy",
                               "-r", "48000", "-p", "256"], stdout=log, stderr=subprocess.STDOUT)
    return server, log


def stop_server(server):
    if server.poll() is None:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def server_output(log):
    log.seek(0)
    return log.read().decode(errors="replace")


def wait_for_server(args, env, name, server, log):
    # A server that cannot start ends at once; there is no need to wait out
    # the whole time for it.
    deadline = time.monotonic() + 20.0
    ready = False
    while not ready and server.poll() is None and time.monotonic() < deadline:
        ready = subprocess.run([args.record, "--wait", "1"], env=env, stderr=subprocess.DEVNULL).returncode == 0
    servers = registry_servers()
    ours = ready and server.poll() is None and (servers is None or (server.pid, name) in servers)
    if not ours:
        text = "jackd did not start:\n" + server_output(log)
        if servers:
            text += "The machine's JACK servers:\n" + registry_text()
        sys.stderr.write(text)
    return ours


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def case_no_server(args, env):
    for extra in (["--driver", "JACK"], []):
        result = subprocess.run([args.play, args.demo, *extra], env=env, capture_output=True, text=True,
                                errors="replace", timeout=60)
        check(result.returncode == 2, "exit %d, wanted 2\n%s" % (result.returncode, result.stderr))
        check("ASIO Error: Couldn't open driver" in result.stderr, result.stderr)
        check("no JACK server is running" in result.stderr, result.stderr)


def case_plays(args, env):
    with tempfile.TemporaryDirectory() as folder:
        skipped = os.path.join(folder, "skipped")
        player = subprocess.Popen([args.play, args.demo, "--driver", "JACK", "--seconds", "4",
                                   "--skipped-blocks", skipped], env=env, stderr=subprocess.PIPE, text=True,
                                  errors="replace")
        check(subprocess.run([args.record, "--wait-port", "Tessark:out_1", "20"], env=env).returncode == 0,
              "the player's port did not appear")
        recorded = os.path.join(folder, "out_1.raw")
        check(subprocess.run([args.record, "--record", recorded, "--port", "Tessark:out_1", "--seconds", "1"],
                             env=env).returncode == 0, "nothing recorded")
        check(os.path.getsize(recorded) == 48000 * 4, "a second of samples")
        _, error = player.communicate(timeout=60)
        check(player.returncode == 0, "exit %d\n%s" % (player.returncode, error))
        check(os.path.exists(skipped), "the skipped blocks are written")


def sine_at(t, hz=1000.0, rate=48000.0):
    # As jack-record plays it: from the frame time alone, rounded to float32.
    phase = math.fmod(hz * t, rate) / rate
    return struct.unpack("<f", struct.pack("<f", math.sin(2.0 * math.pi * phase)))[0]


def case_input(args, env):
    with tempfile.TemporaryDirectory() as folder:
        schematic = os.path.join(folder, "through.tks")
        subprocess.run([args.through, schematic], check=True)
        # Long enough for a slow start under a loaded machine; the sine is
        # stopped once the recording is made.
        sine = subprocess.Popen([args.record, "--play-sine", "1000", "--port", "Tessark:in_1", "--seconds", "120"],
                                env=env)
        player = subprocess.Popen([args.play, schematic, "--driver", "JACK", "--seconds", "6"], env=env,
                                  stderr=subprocess.PIPE, text=True, errors="replace")
        check(subprocess.run([args.record, "--wait-port", "Tessark:out_1", "20"], env=env).returncode == 0,
              "the player's port did not appear")
        time.sleep(1.0)
        recorded = os.path.join(folder, "out_1.raw")
        check(subprocess.run([args.record, "--record", recorded, "--port", "Tessark:out_1", "--seconds", "1"],
                             env=env).returncode == 0, "nothing recorded")
        _, error = player.communicate(timeout=120)
        sine.terminate()
        sine.wait(timeout=60)
        check(player.returncode == 0, "exit %d\n%s" % (player.returncode, error))
        with open(recorded, "rb") as f:
            data = f.read()
        samples = struct.unpack("<%df" % (len(data) // 4), data)
        with open(recorded + ".start") as f:
            start = int(f.read())
        check(len(samples) == 48000, "a second of samples")
        check(any(s != 0.0 for s in samples), "the recording is silent")
        # Every block brings the input back exactly, a whole number of
        # 256-frame blocks later (the 1 kHz period of 48 frames leaves three
        # distinguishable delays; a late cycle of the loaded dummy server may
        # move from one to another); a block that found the stream lock busy
        # plays silence. The first quarter second is left out: the recorder's
        # connection is made after its first blocks.
        blocks = range(47, len(samples) // 256)
        exact = silent = 0
        for block in blocks:
            span = range(256 * block, 256 * block + 256)
            if any(all(samples[i] == sine_at(start + i - delay) for i in span) for delay in (0, 256, 512)):
                exact += 1
            elif all(samples[i] == 0.0 for i in span):
                silent += 1
        check(exact + silent == len(blocks) and silent <= len(blocks) // 10,
              "%d exact and %d silent blocks of %d" % (exact, silent, len(blocks)))


def case_server_killed(args, env, server):
    player = subprocess.Popen([args.play, args.demo, "--driver", "JACK"], env=env, stderr=subprocess.PIPE,
                              text=True, errors="replace")
    check(subprocess.run([args.record, "--wait-port", "Tessark:out_1", "20"], env=env).returncode == 0,
          "the player's port did not appear")
    stop_server(server)
    _, error = player.communicate(timeout=60)
    check(player.returncode == 1, "exit %d, wanted 1\n%s" % (player.returncode, error))
    check(error.count("ASIO Error: The audio driver has stopped") == 1, error)


def host_settings(args, env, case):
    result = subprocess.run([args.host_settings, case], env=env, capture_output=True, text=True, errors="replace",
                            timeout=120)
    check(result.returncode == 0, "exit %d\n%s" % (result.returncode, result.stderr))
    return result.stdout.splitlines()


def case_host_figures(args, env):
    # The server runs 256 frames a period and offers no other size.
    check(host_settings(args, env, "figures") == [
        "ASIO Frames Prefered Size 256 256",
        "ASIO Frames Min Size 256 256",
        "ASIO Frames Max Size 256 256",
        "ASIO Frames Granularity 0 0",
    ], "the settings list reads the running driver's figures")


def case_refused_rate(args, env):
    # The server keeps its 48000 Hz: the ask is refused and reported, and the
    # sample-rate component is told all the same.
    check(host_settings(args, env, "set-rate") == [
        "fired 1",
        "told 1",
        "engine 48000",
        "reported 48000",
        "streaming yes",
    ], "a refused rate keeps the server's")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--play", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--through", required=True)
    parser.add_argument("--host-settings", required=True)
    args = parser.parse_args()
    folder = tempfile.TemporaryDirectory()
    args.demo = os.path.join(folder.name, "demo-asio.tks")
    subprocess.run([args.writer, "--device", "asio", "--out", args.demo], check=True, stdout=subprocess.DEVNULL)
    fresh = "%s%d-%s" % (NAME_PREFIX, os.getpid(), args.case)
    if args.case == "no_server":
        case_no_server(args, dict(os.environ, JACK_DEFAULT_SERVER=fresh))
        return 0
    for name in dict.fromkeys([claim_dead_name() or fresh, fresh]):
        env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
        server, log = start_server(name)
        if wait_for_server(args, env, name, server, log):
            break
        stop_server(server)
    else:
        return 1
    try:
        if args.case == "plays":
            case_plays(args, env)
        elif args.case == "input":
            case_input(args, env)
        elif args.case == "server_killed":
            case_server_killed(args, env, server)
        elif args.case == "host_figures":
            case_host_figures(args, env)
        elif args.case == "refused_rate":
            case_refused_rate(args, env)
        else:
            raise SystemExit("unknown case " + args.case)
    finally:
        stop_server(server)
    return 0


if __name__ == "__main__":
    sys.exit(main())
