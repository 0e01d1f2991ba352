#!/usr/bin/python3
"""Writes the seeds of the elf_image fuzz target: a small ELF x86-64 shared
object made by hand (one loadable segment, a dynamic symbol table naming
VSTPluginMain) and the ways a plug-in file goes wrong: cut short, another
machine, a segment past the end, no section table.

    make_elf_seeds.py OUTDIR
"""
import os
import struct
import sys

EHDR, PHDR, SHDR, SYM = 64, 56, 64, 24


def image():
    names = b"\0VSTPluginMain\0main\0"
    section_names = b"\0.dynsym\0.dynstr\0.shstrtab\0"
    symbols = bytes(SYM)  # the null symbol
    for offset in (1, 15):
        # name, info (global function), other, section 1, value, size
        symbols += struct.pack("<IBBHQQ", offset, 0x12, 0, 1, 0x1000, 16)
    body = symbols + names + section_names
    symbols_at = EHDR + PHDR
    names_at = symbols_at + len(symbols)
    section_names_at = names_at + len(names)
    sections_at = (section_names_at + len(section_names) + 7) & ~7
    end = sections_at + 4 * SHDR
    header = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header += struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, EHDR, sections_at, 0, EHDR, PHDR, 1, SHDR, 4, 3)
    segment = struct.pack("<IIQQQQQQ", 1, 5, 0, 0, 0, end, end, 0x1000)
    data = header + segment + body
    data += bytes(sections_at - len(data))
    sections = bytes(SHDR)
    # name, type, flags, address, offset, size, link, info, alignment, entry size
    sections += struct.pack("<IIQQQQIIQQ", 1, 11, 2, symbols_at, symbols_at, len(symbols), 2, 1, 8, SYM)
    sections += struct.pack("<IIQQQQIIQQ", 9, 3, 2, names_at, names_at, len(names), 0, 0, 1, 0)
    sections += struct.pack("<IIQQQQIIQQ", 17, 3, 0, 0, section_names_at, len(section_names), 0, 0, 1, 0)
    return data + sections


def main():
    folder = sys.argv[1]
    whole = image()
    seeds = {
        "whole.so": whole,
        "cut-after-header.so": whole[:EHDR],
        "cut-in-segment.so": whole[:EHDR + PHDR + 40],
        "other-machine.so": whole[:18] + struct.pack("<H", 3) + whole[20:],
        "segment-past-end.so": whole[:EHDR + 32] + struct.pack("<Q", len(whole) + 4096) + whole[EHDR + 40:],
        "no-sections.so": whole[:60] + struct.pack("<H", 0) + whole[62:],
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
