#!/usr/bin/env python3
"""Schematic files against tkdump and the independent reader.

Fixtures (tests/data/schematic_fixtures, written by make_schematic_fixtures.py)
must load to their expected text in both readers, give the same link, module
and primitive counts in both (tkdump --stats) and, saved once, save again
byte for byte; the files that
make-test-schematics writes must load and save again byte for byte and read
the same in both readers. With "-" for the maker only the fixtures are read.

K/N (optional) checks every N-th file from the K-th, so that the checks can
run as several test entries.

Usage: check_schematics.py TKDUMP MAKE_TEST_SCHEMATICS|- FIXTURE_DIR WORK_DIR [K/N]"""

import filecmp
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, '..', 'oracles', 'schematic_dump.py')


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(command), result.stderr.decode(errors='replace')))
    return result.stdout.decode('latin-1')


def counts(text):
    wanted = ('links', 'modules', 'primitives')
    return [line for line in text.splitlines() if line.split(' ')[0] in wanted and 'outside' in line]


def main():
    tkdump, maker, fixtures, work = sys.argv[1:5]
    shard, shards = (int(n) for n in sys.argv[5].split('/')) if len(sys.argv) > 5 else (0, 1)
    failures = []
    # "-" for the fixtures or the maker leaves that half to another test entry.
    fixture_paths = sorted(glob.glob(os.path.join(fixtures, '*.tks')))[shard::shards] if fixtures != '-' else []
    for path in fixture_paths:
        with open(path[:-4] + '.txt', encoding='latin-1') as f:
            expected = f.read()
        for name, text in (('tkdump', run([tkdump, path])), ('oracle', run([sys.executable, ORACLE, path]))):
            if text != expected:
                failures.append('%s: %s differs from the expected text' % (path, name))
        engine_counts = counts(run([tkdump, '--stats', path]))
        if len(engine_counts) != 3 or engine_counts != counts(run([sys.executable, ORACLE, '--stats', path])):
            failures.append('%s: tkdump --stats and the oracle count differently' % path)
        # Saved at the current version, loaded and saved again: the same bytes.
        os.makedirs(work, exist_ok=True)
        once = os.path.join(work, os.path.basename(path) + '.once')
        twice = os.path.join(work, os.path.basename(path) + '.twice')
        run([tkdump, path, '--resave', once])
        run([tkdump, once, '--resave', twice])
        if not filecmp.cmp(once, twice, shallow=False):
            failures.append('%s: saved, loaded and saved again differs' % path)
    made = []
    if maker != '-':
        os.makedirs(work, exist_ok=True)
        run([maker, work])
        made = sorted(glob.glob(os.path.join(work, '*.tks')))[shard::shards]
        if not made:
            failures.append('make-test-schematics wrote nothing')
    for path in made:
        again = path + '.again'
        run([tkdump, path, '--resave', again])
        if os.path.basename(path).startswith('exported'):
            # Its empty slots go on loading: the tree saved once saves again
            # the same.
            twice = path + '.twice'
            run([tkdump, again, '--resave', twice])
            if not filecmp.cmp(again, twice, shallow=False):
                failures.append('%s: the loaded export does not save stably' % path)
        elif not filecmp.cmp(path, again, shallow=False):
            failures.append('%s: saved again differs' % path)
        if run([tkdump, path]) != run([sys.executable, ORACLE, path]):
            failures.append('%s: tkdump and the oracle differ' % path)
        if counts(run([tkdump, '--stats', path])) != counts(run([sys.executable, ORACLE, '--stats', path])):
            failures.append('%s: tkdump --stats and the oracle count differently' % path)
    for failure in failures:
        print(failure)
    print('%d fixtures, %d round-trip files' % (len(fixture_paths), len(made)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
