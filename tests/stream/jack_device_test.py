#!/usr/bin/python3
"""The stand-alone player against a real JACK server (dummy backend): each
case starts its own server under a unique name, waits for it, and stops it by
its process id. A server that does not start shows its output and fails.

  jack_device_test.py CASE --play TESSARK_PLAY --record JACK_RECORD --writer TESSARK_DEMO_SCHEMATIC
                         --through ASIO_THROUGH_SCHEMATIC --host-settings JACK_HOST_SETTINGS

The schematic is the demo written with an ASIO output (--device asio).
"""
import argparse
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time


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


def wait_for_server(args, env, server, log):
    result = subprocess.run([args.record, "--wait", "20"], env=env)
    if result.returncode != 0 or server.poll() is not None:
        sys.stderr.write("jackd did not start:\n" + server_output(log))
        return False
    return True


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def case_no_server(args, env):
    for extra in (["--driver", "JACK"], []):
        result = subprocess.run([args.play, args.demo, *extra], env=env, capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 2, "exit %d, wanted 2\n%s" % (result.returncode, result.stderr))
        check("ASIO Error: Couldn't open driver" in result.stderr, result.stderr)
        check("no JACK server is running" in result.stderr, result.stderr)


def case_plays(args, env):
    with tempfile.TemporaryDirectory() as folder:
        skipped = os.path.join(folder, "skipped")
        player = subprocess.Popen([args.play, args.demo, "--driver", "JACK", "--seconds", "4",
                                   "--skipped-blocks", skipped], env=env, stderr=subprocess.PIPE, text=True)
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
                                  stderr=subprocess.PIPE, text=True)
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
                              text=True)
    check(subprocess.run([args.record, "--wait-port", "Tessark:out_1", "20"], env=env).returncode == 0,
          "the player's port did not appear")
    stop_server(server)
    _, error = player.communicate(timeout=60)
    check(player.returncode == 1, "exit %d, wanted 1\n%s" % (player.returncode, error))
    check(error.count("ASIO Error: The audio driver has stopped") == 1, error)


def host_settings(args, env, case):
    result = subprocess.run([args.host_settings, case], env=env, capture_output=True, text=True, timeout=120)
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
    name = "tessark-test-%d-%s" % (os.getpid(), args.case)
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
    if args.case == "no_server":
        case_no_server(args, env)
        return 0
    server, log = start_server(name)
    try:
        if not wait_for_server(args, env, server, log):
            return 1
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
