#!/usr/bin/python3
"""Publishes simulator telemetry in shared memory for the telemetry tests.

  telemetry_producer.py NAME SIZE

Makes the shared-memory object NAME of SIZE bytes and reads commands, one a
line, answering "ok" to each:

  setup JSON   header and variable headers: {"rowLength": N, "slots": N,
               "vars": [{"name", "type", "count", "offset"}]}; rows follow
               the variable headers; status 1, tick counts 0
  row JSON     the next data row, {"name": [values]} (a text as a string),
               in the next slot with the next tick count
  status N     the status word
  poke OFFSET VALUE   a 32-bit integer anywhere
  bytes OFFSET HEX    raw bytes anywhere
  shrink SIZE  cuts the object down
  quit         removes the object and ends (also at end of input)

Layout (32-bit little-endian): status at 4, variable count at 24, first
variable header at 28, row count at 32, row length at 36, row slot i at
48 + 16 i (tick count, row position); variable headers of 144 bytes: type,
position in the row, element count, then the name at 16.
"""
import json
import os
import struct
import sys
from multiprocessing import shared_memory

HEADER_SIZE = 144
VAR_HEADER_SIZE = 144
FORMATS = {1: "<B", 2: "<i", 3: "<I", 4: "<f", 5: "<d"}


class Producer:
    def __init__(self, name, size):
        self.memory = shared_memory.SharedMemory(name=name, create=True, size=size)
        self.buf = self.memory.buf
        self.vars = []
        self.tick = 0
        self.slots = 0
        self.row_length = 0
        self.rows_at = 0

    def put(self, offset, fmt, *values):
        struct.pack_into(fmt, self.buf, offset, *values)

    def setup(self, layout):
        self.vars = layout["vars"]
        self.slots = layout.get("slots", 3)
        self.row_length = layout["rowLength"]
        self.rows_at = HEADER_SIZE + VAR_HEADER_SIZE * len(self.vars)
        self.put(4, "<i", 1)
        self.put(24, "<iiii", len(self.vars), HEADER_SIZE, self.slots, self.row_length)
        for i in range(self.slots):
            self.put(48 + 16 * i, "<ii", 0, self.rows_at + i * self.row_length)
        for i, var in enumerate(self.vars):
            at = HEADER_SIZE + VAR_HEADER_SIZE * i
            self.buf[at:at + VAR_HEADER_SIZE] = bytes(VAR_HEADER_SIZE)
            self.put(at, "<iii", var["type"], var["offset"], var["count"])
            name = var["name"].encode()
            self.buf[at + 16:at + 16 + len(name)] = name

    def row(self, values):
        self.tick += 1
        slot = self.tick % self.slots
        at = self.rows_at + slot * self.row_length
        self.buf[at:at + self.row_length] = bytes(self.row_length)
        for var in self.vars:
            value = values.get(var["name"])
            if value is None:
                continue
            if var["type"] == 0:
                text = value.encode()
                self.buf[at + var["offset"]:at + var["offset"] + len(text)] = text
                continue
            size = struct.calcsize(FORMATS[var["type"]])
            for j, element in enumerate(value):
                self.put(at + var["offset"] + size * j, FORMATS[var["type"]], element)
        self.put(48 + 16 * slot, "<i", self.tick)

    def run(self, line):
        word, _, rest = line.partition(" ")
        if word == "setup":
            self.setup(json.loads(rest))
        elif word == "row":
            self.row(json.loads(rest))
        elif word == "status":
            self.put(4, "<i", int(rest))
        elif word == "poke":
            offset, value = rest.split()
            self.put(int(offset), "<i", int(value))
        elif word == "bytes":
            offset, data = rest.split()
            data = bytes.fromhex(data)
            self.buf[int(offset):int(offset) + len(data)] = data
        elif word == "shrink":
            self.buf = None
            os.ftruncate(self.memory._fd, int(rest))
        else:
            return False
        return True

    def close(self):
        self.buf = None
        try:
            self.memory.close()
        except BufferError:
            pass
        self.memory.unlink()


def main(argv):
    producer = Producer(argv[1], int(argv[2]))
    print("ok", flush=True)
    try:
        for line in sys.stdin:
            line = line.strip()
            if line == "quit" or not producer.run(line):
                break
            print("ok", flush=True)
    finally:
        producer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
