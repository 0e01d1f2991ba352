#!/usr/bin/env python3
"""Checks the include boundaries of the layout (docs/architecture.md).

1. Nothing in platform/ includes a header from outside platform/.
2. Nothing outside components/, ruby/ and editor/ includes a component
   family's header, except the creation table in catalogue/.
3. A room includes only rooms below it in ROOMS, except the edges listed in
   BY_DESIGN (each with its reason) and PENDING (each with the change that
   removes it). Every listed edge must still occur: one that no longer does
   is reported, so the table only shrinks.

--matrix prints the folder-to-folder include counts and the cycles among the
rooms; --self-test checks that the check finds what it must.
"""
import fnmatch
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXTENSIONS = ('.h', '.hpp', '.cpp', '.cc', '.inl')
SKIPPED_TOP = {'build', '.git', 'tests', 'bench', 'tools', 'docs', 'scripts'}
FAMILY_USERS = ('components/', 'ruby/', 'editor/')
CREATION_TABLE = ('catalogue/CreationTable.cpp',)

# Lowest first. A room may include the rooms before it.
ROOMS = ['platform', 'base', 'drawing', 'catalogue', 'asm', 'core', 'engine', 'presets', 'package', 'editor', 'dsp',
         'stream', 'components', 'ruby', 'plugin', 'tools']

# (including files, included files, reason): edges against the order that
# the design calls for. Patterns are fnmatch patterns over root-relative paths.
BY_DESIGN = [
    ('core/*', 'engine/*',
     'core and engine are one layer: the engine owns the root module and every component reaches its engine'),
    ('catalogue/CreationTable.cpp', '*',
     'the creation table registers the creators of every room that has components'),
    ('core/Connector*.cpp', 'stream/*',
     'connectors write their glue into the sound processes they feed'),
    ('editor/*', 'components/*',
     'the editor exports and edits what some component families hold (exported background, DLLs, text edits)'),
    ('core/*', 'editor/SchematicWnd.h',
     'core and the engine drive the schematic window\'s redraws and record state changes; '
     'only a view interface between them would remove this'),
    ('engine/*', 'editor/SchematicWnd.h',
     'core and the engine drive the schematic window\'s redraws and record state changes; '
     'only a view interface between them would remove this'),
]

# Edges against the order that a known change removes; listed so the table
# above stays the design's. Remove an entry with the change.
PENDING = [
]


def room_of(path):
    top = path.split('/')[0]
    return top if top in ROOMS else None


def resolve(root, including_file, target):
    local = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
    if os.path.exists(os.path.join(root, local)):
        return local
    return os.path.normpath(target)


def includes(root, tops=None):
    """(file, line number, included path) of every quoted include of production files."""
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel_folder = os.path.relpath(folder, root)
        top = rel_folder.split(os.sep)[0]
        skipped = SKIPPED_TOP if tops is None else {'build', '.git'}
        if top in skipped or top.startswith('build') or (tops is not None and rel_folder != '.' and top not in tops):
            dirs[:] = []
            continue
        for name in sorted(files):
            if not name.endswith(SOURCE_EXTENSIONS) or rel_folder == '.':
                continue
            rel = os.path.normpath(os.path.join(rel_folder, name)).replace(os.sep, '/')
            with open(os.path.join(folder, name), encoding='latin-1') as handle:
                for number, line in enumerate(handle, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield rel, number, resolve(root, rel, match.group(1)).replace(os.sep, '/')


def listed_edge(table, rel, target):
    for index, (source, destination, _) in enumerate(table):
        if fnmatch.fnmatchcase(rel, source) and fnmatch.fnmatchcase(target, destination):
            return index
    return None


def check(root):
    found = []
    counts = {'BY_DESIGN': [0] * len(BY_DESIGN), 'PENDING': [0] * len(PENDING)}
    for rel, number, target in includes(root):
        if rel.startswith('platform/') and not target.startswith('platform/'):
            found.append(f'{rel}:{number}: platform includes {target}')
        if (target.startswith('components/') and not rel.startswith(FAMILY_USERS)
                and rel not in CREATION_TABLE):
            found.append(f'{rel}:{number}: includes component header {target}')
        own, other = room_of(rel), room_of(target)
        if own is None or other is None or ROOMS.index(other) <= ROOMS.index(own):
            continue
        for name, table in (('BY_DESIGN', BY_DESIGN), ('PENDING', PENDING)):
            index = listed_edge(table, rel, target)
            if index is not None:
                counts[name][index] += 1
                break
        else:
            found.append(f'{rel}:{number}: {own}/ includes {target}, a room above it')
    for name, table in (('BY_DESIGN', BY_DESIGN), ('PENDING', PENDING)):
        for (source, destination, _), count in zip(table, counts[name]):
            if count == 0:
                found.append(f'{name} lists {source} -> {destination}, which no include uses any more: remove it')
    return found, counts


def print_exceptions(counts):
    for name, table in (('BY_DESIGN', BY_DESIGN), ('PENDING', PENDING)):
        print(f'{name} edges against the order:')
        for (source, destination, reason), count in zip(table, counts[name]):
            print(f'  {count:4d}  {source} -> {destination}: {reason}')


def matrix(root):
    tops = sorted({path.split('/')[0] for path, _, _ in includes(root, tops=set(ROOMS) | {'bench', 'tests'})})
    columns = [room for room in ROOMS if room in tops] + [top for top in ('bench', 'tests') if top in tops]
    cells, undesigned = {}, set()
    for rel, _, target in includes(root, tops=set(columns)):
        source, destination = rel.split('/')[0], target.split('/')[0]
        if destination in columns and source != destination:
            cells[(source, destination)] = cells.get((source, destination), 0) + 1
            if listed_edge(BY_DESIGN, rel, target) is None:
                undesigned.add((source, destination))
    print('from\\to   ' + ''.join(f'{column[:5]:>6}' for column in columns))
    for row in columns:
        print(f'{row:<10}' + ''.join(f'{"-" if row == column else cells.get((row, column), 0):>6}' for column in columns))
    rooms = [room for room in columns if room in ROOMS]
    for title, edges in (('cycle', set(cells)), ('cycle without the by-design edges', undesigned)):
        for component in strongly_connected(rooms, {edge for edge in edges if edge[0] in rooms and edge[1] in rooms}):
            print(f'{title}:', ' '.join(sorted(component, key=ROOMS.index)))


def strongly_connected(nodes, edges):
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in nodes:
            if (node, other) not in edges:
                continue
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                result.append(component)

    for node in nodes:
        if node not in index:
            visit(node)
    return result


def self_test():
    cases = [
        ('platform/mfc/Bad.cpp', 'core/Inst.h', 'platform includes core/Inst.h'),
        ('core/Bad.cpp', 'components/generic/Widget.h', 'includes component header'),
        ('base/Bad.cpp', 'engine/Synth.h', 'a room above it'),
        ('drawing/Bad.cpp', 'presets/Preset.h', 'a room above it'),
    ]
    for including, included, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in ((included, '#pragma once\n'), (including, f'#include "{included}"\n')):
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as handle:
                    handle.write(text)
            found, _ = check(root)
            if not any(expected in line for line in found):
                print(f'the check missed {including} including {included}')
                return 1
    print('violations detected as expected')
    return 0


def main(argv):
    if argv[1:2] == ['--self-test']:
        return self_test()
    if argv[1:2] == ['--matrix']:
        matrix(argv[2])
        return 0
    found, counts = check(argv[1])
    print_exceptions(counts)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
