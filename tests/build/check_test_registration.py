#!/usr/bin/env python3
"""Every GoogleTest program the build makes is known to ctest, and each of its
tests is run by exactly one ctest entry.

Usage: check_test_registration.py PROGRAM_LIST BUILD_DIR
       check_test_registration.py --self-test
PROGRAM_LIST holds one executable path per line (written at configure time by
tessark_add_test); a program merged from single-unit programs names them after
a tab. A program whose tests ctest does not list would build and
never run: merging or renaming test programs must lose none. The tests of a
suite share an entry (cmake/TestEntries.cmake): a test that no entry's filter
names would never run, and one that two name would run twice. No two entries
may share a name: ctest gives the properties set on a name (labels, the
environment, locks) to every entry of that name.
"""
import collections
import concurrent.futures
import fnmatch
import json
import os
import subprocess
import sys


def ctest_tests(build_dir):
    listing = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build_dir,
                             capture_output=True, text=True, check=True).stdout
    return json.loads(listing).get('tests', [])


def duplicate_names(tests):
    """The entry names ctest holds more than once."""
    counts = collections.Counter(test['name'] for test in tests)
    return sorted(name for name, count in counts.items() if count > 1)


def registered_entries(tests):
    """Program path -> list of (entry name, command) from ctest's listing."""
    entries = {}
    for test in tests:
        command = test.get('command') or []
        for index, word in enumerate(command):
            if os.path.isabs(word) and os.path.exists(word) and not word.endswith('.py'):
                program = os.path.realpath(word)
                if index + 1 < len(command) and command[index + 1].startswith('--gtest_filter='):
                    entries.setdefault(program, []).append((test['name'], command))
                    break
                entries.setdefault(program, [])
        else:
            if command:
                entries.setdefault(os.path.realpath(command[0]), [])
    return entries


def read_program_list(lines):
    """Program path -> the single-unit programs merged into it (none for most)."""
    programs = {}
    for line in lines:
        path, _, members = line.strip('\n').partition('\t')
        if path.strip():
            programs[path.strip()] = members.split()
    return programs


def listed_tests(listing):
    """The names a GoogleTest listing (--gtest_list_tests) runs by default."""
    tests = []
    suite = None
    for line in listing.splitlines():
        line = line.split('#', 1)[0].rstrip()
        if not line or 'gtest_main.cc' in line:
            continue
        if line.startswith('  '):
            test = line.strip()
            if suite and not suite.startswith('DISABLED_') and not test.startswith('DISABLED_'):
                tests.append(suite + '.' + test)
        else:
            suite = line[:-1] if line.endswith('.') else line
    return tests


def matches(filter_text, test):
    """GoogleTest's filter: positive patterns before '-', negative after."""
    positive, _, negative = filter_text.partition('-')
    def any_of(patterns):
        return any(fnmatch.fnmatchcase(test, pattern) for pattern in patterns.split(':') if pattern)
    return any_of(positive or '*') and not any_of(negative)


def coverage_faults(tests, filters):
    """Tests no filter runs, and tests more than one runs."""
    faults = []
    for test in tests:
        runs = [name for name, text in filters if matches(text, test)]
        if not runs:
            faults.append(f'no entry runs {test}')
        elif len(runs) > 1:
            faults.append(f'{test} runs in {len(runs)} entries: {", ".join(runs)}')
    return faults


def check_program(program, entries):
    if not entries:
        return []
    command = entries[0][1]
    at = command.index(next(word for word in command if word.startswith('--gtest_filter=')))
    listing = subprocess.run(command[:at] + ['--gtest_list_tests'], capture_output=True, text=True,
                             env=dict(os.environ, ASAN_OPTIONS='detect_leaks=0'), timeout=300)
    if listing.returncode != 0:
        return [f'{program}: listing its tests failed ({listing.returncode})']
    filters = [(name, command[at][len('--gtest_filter='):]) for name, command in entries]
    return [f'{program}: {fault}' for fault in coverage_faults(listed_tests(listing.stdout), filters)]


def self_test():
    listing = ('Running main() from gtest_main.cc\nA.\n  One\n  Two\nB/C.  # TypeParam = int\n'
               '  D/0  # GetParam() = [1; 2]\n  DISABLED_E\n')
    assert listed_tests(listing) == ['A.One', 'A.Two', 'B/C.D/0'], listed_tests(listing)
    assert coverage_faults(['A.One', 'A.Two', 'B/C.D/0'], [('A.*', 'A.*'), ('B/C.*', 'B/C.*')]) == []
    assert coverage_faults(['A.One', 'A.Two'], [('A.*(1/2)', 'A.One')]) == ['no entry runs A.Two']
    assert coverage_faults(['A.One'], [('A.*', 'A.*'), ('A.One', 'A.One')]) == ['A.One runs in 2 entries: A.*, A.One']
    assert coverage_faults(['A.One', 'A.Two'], [('x', 'A.*-A.Two')]) == ['no entry runs A.Two']
    assert duplicate_names([{'name': 'A.*'}, {'name': 'B.*'}, {'name': 'A.*'}]) == ['A.*']
    assert read_program_list(['/b/one\n', '/b/group\tx y\n', '\n']) == {'/b/one': [], '/b/group': ['x', 'y']}
    print('self-test passed')
    return 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding='utf-8') as listing:
        defined = read_program_list(listing)
    expected = sorted(defined)
    tests = ctest_tests(sys.argv[2])
    known = registered_entries(tests)
    built = [path for path in expected if os.path.exists(path)]
    missing = [path for path in built if os.path.realpath(path) not in known]
    merged = [path for path in expected if defined[path]]
    merged_note = ''
    if merged:
        members = sum(len(defined[path]) for path in merged)
        merged_note = f' ({len(merged)} of them merged from {members} single-unit programs)'
    print(f'{len(expected)} test programs defined{merged_note}, {len(built)} built, '
          f'{len(built) - len(missing)} of those known to ctest')
    for path in missing:
        print(f'not registered with ctest: {path}')
    programs = [os.path.realpath(path) for path in built if path not in missing]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        faults = [fault for found in pool.map(lambda p: check_program(p, known[p]), programs) for fault in found]
    faults += [f'two ctest entries are named {name}: each takes the properties of both'
               for name in duplicate_names(tests)]
    for fault in faults:
        print(fault)
    if not faults:
        print(f'each test of the {len(programs)} programs runs in exactly one entry')
    return 1 if missing or faults else 0


if __name__ == '__main__':
    sys.exit(main())
