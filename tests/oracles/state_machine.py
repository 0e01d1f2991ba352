#!/usr/bin/python3
"""The state machine's definition language and stepping, modelled from their
rules, against the component on generated definitions.

Definition language:
  white space      the C locale's six characters, skipped before every token
                   (and so at the start); none is needed between tokens
  tokens           "s" (lower case only); an integer: an optional sign, one
                   or more digits, the value within the signed 32-bit range
                   (else the token does not match); "->"; ";"
  statements       at each position a state statement ("s" integer ";") is
                   tried, then a transition statement (integer "->" integer
                   ";"); the first that matches whole takes effect, and
                   parsing stops where neither does
  effects          a state statement appends a state and is where later
                   transitions go; a transition before any state does nothing
  valid            parsing stopped exactly at the end of the text (white space
                   after the last statement makes it invalid)

Machine:
  load             the new states replace the old; the first is initial and
                   current (none without states); the reported number stays
  step (value)     no current state: nothing; the first transition of the
                   current state with that input value: the number becomes its
                   target, and the last state with that number becomes
                   current, when there is one; no transition: nothing
  reset            the initial state becomes current and, when there is one,
                   gives the number

One machine takes every case in turn, starting as the default machine (state 0
with 1 -> 2, state 2 with 1 -> 0, number 0). The runner
(tests/components/values/StateMachineRunner.cpp) answers each case with one
line; every line must equal the model's.

Usage: state_machine.py [--runner PATH] [--seed N] [--count N]
                        [--write-seeds FOLDER]
(the runner defaults to the one of the build/asan tree). Prints
"<n> mismatches" and exits 1 when n is not 0. --write-seeds writes seeds of
the fuzz target state_machine_definition (a byte n, the definition, then n
event bytes, -128 standing for a reset) and runs nothing.
"""
import argparse
import os
import random
import subprocess
import sys

SPACE = b" \t\n\v\f\r"
INT_MIN = -(1 << 31)
INT_MAX = (1 << 31) - 1
RESET = "R"


def skip(text, i):
    while i < len(text) and text[i] in SPACE:
        i += 1
    return i


def literal(text, i, token):
    i = skip(text, i)
    return i + len(token) if text.startswith(token, i) else None


def integer(text, i):
    i = skip(text, i)
    j = i
    if j < len(text) and text[j] in b"+-":
        j += 1
    k = j
    while k < len(text) and 0x30 <= text[k] <= 0x39:
        k += 1
    if k == j:
        return None
    value = int(text[i:k])
    if not INT_MIN <= value <= INT_MAX:
        return None
    return value, k


def state_statement(text, i):
    i = literal(text, i, b"s")
    if i is None:
        return None
    number = integer(text, i)
    if number is None:
        return None
    end = literal(text, number[1], b";")
    return None if end is None else (("state", number[0]), end)


def transition_statement(text, i):
    source = integer(text, i)
    if source is None:
        return None
    i = literal(text, source[1], b"->")
    if i is None:
        return None
    target = integer(text, i)
    if target is None:
        return None
    end = literal(text, target[1], b";")
    return None if end is None else (("transition", source[0], target[0]), end)


def parse(text):
    """(states, valid): states as [number, [(input, target), ...]]."""
    states = []
    latest = None
    i = skip(text, 0)
    while True:
        found = state_statement(text, i) or transition_statement(text, i)
        if found is None:
            break
        statement, i = found
        if statement[0] == "state":
            latest = [statement[1], []]
            states.append(latest)
        elif latest is not None:
            latest[1].append((statement[1], statement[2]))
    return states, i == len(text)


class Machine:
    def __init__(self):
        self.states = [[0, [(1, 2)]], [2, [(1, 0)]]]
        self.current = 0
        self.initial = 0
        self.number = 0
        self.valid = False

    def load(self, text):
        self.states, self.valid = parse(text)
        self.initial = 0 if self.states else None
        self.current = self.initial

    def step(self, value):
        if self.current is None:
            return
        for input_value, target in self.states[self.current][1]:
            if input_value == value:
                self.number = target
                for index in range(len(self.states) - 1, -1, -1):
                    if self.states[index][0] == target:
                        self.current = index
                        break
                return

    def reset(self):
        self.current = self.initial
        if self.initial is not None:
            self.number = self.states[self.initial][0]

    def describe(self):
        states = "|".join(
            "%d:%s" % (number, ",".join("%d>%d" % pair for pair in transitions))
            for number, transitions in self.states)
        initial = "-" if self.initial is None else str(self.initial)
        return "valid=%d initial=%s states=%s" % (int(self.valid), initial, states)


# ---- Generated cases ---------------------------------------------------------

def random_space(rng):
    if rng.random() < 0.5:
        return b""
    return bytes(rng.choice(SPACE) if rng.random() < 0.3 else 0x20 for _ in range(rng.randint(1, 3)))


def random_integer(rng, numbers):
    roll = rng.random()
    if roll < 0.6 and numbers:
        value = rng.choice(numbers)
    elif roll < 0.8:
        value = rng.randint(-3, 9)
    else:
        return rng.choice([b"2147483647", b"-2147483648", b"2147483648", b"-2147483649", b"99999999999",
                           b"+0", b"-0", b"007", b"+", b"-"])
    text = str(value).encode()
    if value >= 0 and rng.random() < 0.1:
        text = b"+" + text
    return text


def random_definition(rng):
    numbers = [rng.randint(-2, 6) for _ in range(rng.randint(1, 4))]
    tokens = []
    for _ in range(rng.randint(0, 8)):
        if rng.random() < 0.35:
            tokens += [b"s", random_integer(rng, numbers), b";"]
        else:
            tokens += [random_integer(rng, numbers), b"->", random_integer(rng, numbers), b";"]
    text = b"".join(random_space(rng) + token for token in tokens)
    if rng.random() < 0.3:
        text = bytearray(text)
        for _ in range(rng.randint(1, 3)):
            byte = rng.choice(b"sS;->0123456789+ \t\n") if rng.random() < 0.8 else rng.randrange(256)
            at = rng.randint(0, len(text))
            action = rng.randrange(3)
            if action == 0:
                text.insert(at, byte)
            elif at < len(text):
                if action == 1:
                    del text[at]
                else:
                    text[at] = byte
        text = bytes(text)
    if rng.random() < 0.15:
        text += rng.choice([b"\n", b" ", b"\r\n"])
    return text, numbers


def random_events(rng, numbers):
    events = []
    for _ in range(rng.randint(0, 8)):
        if rng.random() < 0.15:
            events.append(RESET)
        else:
            events.append(rng.choice(numbers) if rng.random() < 0.7 else rng.randint(-3, 9))
    return events


def cases(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        text, numbers = random_definition(rng)
        yield text, random_events(rng, numbers)


def expected_lines(corpus):
    machine = Machine()
    for text, events in corpus:
        machine.load(text)
        reports = []
        for event in events:
            if event == RESET:
                machine.reset()
            else:
                machine.step(event)
            reports.append(str(machine.number))
        yield "%s reports=%s" % (machine.describe(), ",".join(reports))


def request_lines(corpus):
    for text, events in corpus:
        hex_text = text.hex().upper() if text else "-"
        event_text = ",".join(str(event) for event in events) if events else "-"
        yield "%s %s" % (hex_text, event_text)


def write_seeds(folder, corpus):
    os.makedirs(folder, exist_ok=True)
    for index, (text, events) in enumerate(corpus):
        data = bytes([len(events)]) + text + bytes((-128 if e == RESET else max(-127, min(127, e))) & 0xFF
                                                   for e in events)
        with open(os.path.join(folder, "oracle_%03d" % index), "wb") as handle:
            handle.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_runner = os.path.join(here, "..", "..", "build", "asan", "tests", "components", "values",
                                  "values_state_machine_runner")
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", default=default_runner)
    parser.add_argument("--seed", type=int, default=20240214)
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--write-seeds")
    args = parser.parse_args()

    corpus = list(cases(args.seed, args.count))
    if args.write_seeds:
        write_seeds(args.write_seeds, corpus[:60])
        return 0

    requests = "".join(line + "\n" for line in request_lines(corpus))
    answer = subprocess.run([args.runner], input=requests.encode(), stdout=subprocess.PIPE, check=True)
    got = answer.stdout.decode().splitlines()
    wanted = list(expected_lines(corpus))
    mismatches = 0
    for index, (text, _) in enumerate(corpus):
        ours = got[index] if index < len(got) else "<missing>"
        if ours != wanted[index]:
            mismatches += 1
            if mismatches <= 10:
                print("case %d %r:\n  model  %s\n  runner %s" % (index, text, wanted[index], ours))
    print("%d mismatches" % mismatches)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
