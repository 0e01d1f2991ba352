#!/usr/bin/env python3
"""Every GoogleTest program the build makes is known to ctest.

Usage: check_test_registration.py PROGRAM_LIST BUILD_DIR
PROGRAM_LIST holds one executable path per line (written at configure time by
tessark_add_test). A program whose tests ctest does not list would build and
never run: merging or renaming test programs must lose none.
"""
import json
import os
import subprocess
import sys


def registered_programs(build_dir):
    listing = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build_dir,
                             capture_output=True, text=True, check=True).stdout
    programs = set()
    for test in json.loads(listing).get('tests', []):
        command = test.get('command') or []
        if command:
            programs.add(os.path.realpath(command[0]))
    return programs


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding='utf-8') as listing:
        expected = sorted({line.strip() for line in listing if line.strip()})
    known = registered_programs(sys.argv[2])
    built = [path for path in expected if os.path.exists(path)]
    missing = [path for path in built if os.path.realpath(path) not in known]
    print(f'{len(expected)} test programs defined, {len(built)} built, '
          f'{len(built) - len(missing)} of those known to ctest')
    for path in missing:
        print(f'not registered with ctest: {path}')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
