#!/usr/bin/python3
"""Decodes the toolbox's recent list file or a tag file from their field tables.

Usage: toolbox_files.py recent FILE   -> "version N", then "entry POSITION KIND DATA" lines, then "end"
       toolbox_files.py tag FILE      -> "version N", then "module PATH" / "primitive ID" lines, then "end"
A file that stops early prints "cut" instead of "end"."""

import struct
import sys


def text(data, at):
    length = data[at]
    return data[at + 1:at + 1 + length].decode('cp1252'), at + 1 + length


def recent(data):
    print('version', struct.unpack_from('<h', data, 0)[0])
    at = 2
    while at + 4 <= len(data):
        position = struct.unpack_from('<i', data, at)[0]
        at += 4
        if position == -1:
            print('end')
            return
        kind = struct.unpack_from('<i', data, at)[0]
        at += 4
        if kind == 0:
            value, at = text(data, at)
        else:
            value = struct.unpack_from('<i', data, at)[0]
            at += 4
        print('entry', position, kind, value)
    print('cut')


def tag(data):
    print('version', struct.unpack_from('<h', data, 0)[0])
    at = 2
    while at < len(data):
        kind = data[at]
        at += 1
        if kind == 0:
            print('end')
            return
        if kind == 2:
            value, at = text(data, at)
            print('module', value)
        else:
            print('primitive', struct.unpack_from('<h', data, at)[0])
            at += 2
    print('cut')


with open(sys.argv[2], 'rb') as f:
    {'recent': recent, 'tag': tag}[sys.argv[1]](f.read())
