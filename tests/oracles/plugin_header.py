#!/usr/bin/python3
"""Writes a plug-in header in the export layout, with Python's struct only.

  plugin_header.py OUT [key=value ...]

Keys (defaults in DEFAULTS): the header fields by name; images=PNG,PNG,...
(an empty name writes an entry of length 0); module=FILE, the module record
bytes (from its primitive id 1); preset=N,N,... and delay=N,N,... the stored
index paths, innermost entry first; count=N overrides a path's stored count.
"""
import struct
import sys

DEFAULTS = {
    "programs": "0", "parameters": "0", "id": "", "synth": "0", "zoom": "1.0", "name": "", "vendor": "",
    "version": "0", "day": "1", "month": "1", "year": "2000", "format": "156", "nowave": "0",
    "codesize": "0", "ruby": "0", "trigger": "1000", "images": None, "module": None,
    "preset": "", "delay": "", "presetcount": None, "delaycount": None,
}


def text(value):
    data = value.encode("cp1252")
    if len(data) < 0xFF:
        return struct.pack("<B", len(data)) + data
    if len(data) < 0xFFFF:
        return b"\xff" + struct.pack("<H", len(data)) + data
    return b"\xff\xff\xff" + struct.pack("<I", len(data)) + data


def path(entries, count):
    values = [int(v) for v in entries.split(",") if v != ""]
    stored = len(values) if count is None else int(count)
    return struct.pack("<i", stored) + b"".join(struct.pack("<i", v) for v in values)


def header(f):
    out = struct.pack("<hh", int(f["programs"]), int(f["parameters"]))
    out += text(f["id"]) + struct.pack("<B", int(f["synth"]))
    out += struct.pack("<ff", float(f["zoom"]), 8.0)
    out += text(f["name"]) + text(f["vendor"]) + struct.pack("<i", int(f["version"]))
    out += struct.pack("<hhh", int(f["day"]), int(f["month"]), int(f["year"]))
    out += struct.pack("<h", int(f["format"])) + struct.pack("<B", int(f["nowave"]))
    out += struct.pack("<iii", int(f["codesize"]), int(f["ruby"]), int(f["trigger"]))
    return out


def main(argv):
    fields = dict(DEFAULTS)
    for item in argv[2:]:
        key, value = item.split("=", 1)
        if key not in fields:
            raise SystemExit("unknown key " + key)
        fields[key] = value
    out = header(fields)
    if fields["images"] is not None:
        names = fields["images"].split(",")
        out += struct.pack("<i", len(names))
        for name in names:
            data = open(name, "rb").read() if name else b""
            out += struct.pack("<i", len(data)) + data
    if fields["module"] is not None:
        out += open(fields["module"], "rb").read()
    out += path(fields["preset"], fields["presetcount"]) + path(fields["delay"], fields["delaycount"])
    open(argv[1], "wb").write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
