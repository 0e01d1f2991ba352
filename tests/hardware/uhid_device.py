#!/usr/bin/python3
"""A real HID device made through /dev/uhid: 64-byte input and output reports
without report ids. Every output report comes back as an input report.
Prints "ready" once the device exists and removes it when standard input
closes. Arguments: vendor id, product id and release, in hexadecimal."""
import os
import select
import struct
import sys

UHID_DESTROY = 1
UHID_OUTPUT = 6
UHID_CREATE2 = 11
UHID_INPUT2 = 12
BUS_USB = 0x03
EVENT_SIZE = 4 + 128 + 64 + 64 + 2 + 2 + 4 * 4 + 4096

DESCRIPTOR = bytes([
    0x06, 0x00, 0xFF,  # usage page, vendor defined
    0x09, 0x01,        # usage 1
    0xA1, 0x01,        # collection, application
    0x15, 0x00,        # logical minimum 0
    0x26, 0xFF, 0x00,  # logical maximum 255
    0x75, 0x08,        # report size 8
    0x95, 0x40,        # report count 64
    0x09, 0x01,
    0x81, 0x02,        # input
    0x95, 0x40,
    0x09, 0x01,
    0x91, 0x02,        # output
    0xC0,
])


def create(fd, vendor, product, release):
    event = struct.pack('<I128s64s64sHHIIII', UHID_CREATE2, b'Loop-back HID', b'', b'', len(DESCRIPTOR),
                        BUS_USB, vendor, product, release, 0)
    event += DESCRIPTOR
    os.write(fd, event.ljust(EVENT_SIZE, b'\0'))


def echo(fd, data):
    payload = data[:64]
    event = struct.pack('<IH', UHID_INPUT2, len(payload)) + payload
    os.write(fd, event.ljust(EVENT_SIZE, b'\0'))


def main():
    vendor, product, release = (int(value, 16) for value in sys.argv[1:4])
    fd = os.open('/dev/uhid', os.O_RDWR | os.O_CLOEXEC)
    create(fd, vendor, product, release)
    print('ready', flush=True)
    stdin = sys.stdin.fileno()
    while True:
        ready, _, _ = select.select([fd, stdin], [], [])
        if stdin in ready and not os.read(stdin, 64):
            break
        if fd in ready:
            event = os.read(fd, EVENT_SIZE)
            kind = struct.unpack_from('<I', event)[0]
            if kind == UHID_OUTPUT:
                size = struct.unpack_from('<H', event, 4 + 4096)[0]
                data = event[4:4 + size]
                # The output report starts with its report id, 0 here.
                echo(fd, data[1:] if size == 65 else data)
    os.write(fd, struct.pack('<I', UHID_DESTROY).ljust(EVENT_SIZE, b'\0'))
    os.close(fd)


if __name__ == '__main__':
    main()
