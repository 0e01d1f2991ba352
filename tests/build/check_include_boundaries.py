#!/usr/bin/env python3
"""Checks the two include boundaries of the layout.

1. Nothing in platform/ includes a header from outside platform/.
2. Nothing outside components/, ruby/ and editor/ includes a component
   family's header, except the creation table in catalogue/.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXTENSIONS = ('.h', '.hpp', '.cpp', '.cc', '.inl')
SKIPPED_TOP = {'build', '.git', 'tests', 'bench', 'tools', 'docs', 'scripts'}
FAMILY_USERS = ('components/', 'ruby/', 'editor/')
CREATION_TABLE = ('catalogue/CreationTable.cpp',)


def resolve(root, including_file, target):
    local = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
    if os.path.exists(os.path.join(root, local)):
        return local
    return os.path.normpath(target)


def violations(root):
    found = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        top = rel_folder.split(os.sep)[0]
        if top in SKIPPED_TOP or top.startswith('build'):
            dirs[:] = []
            continue
        for name in files:
            if not name.endswith(SOURCE_EXTENSIONS):
                continue
            rel = os.path.normpath(os.path.join(rel_folder, name)).replace(os.sep, '/')
            with open(os.path.join(folder, name), encoding='latin-1') as handle:
                for number, line in enumerate(handle, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(root, rel, match.group(1)).replace(os.sep, '/')
                    if rel.startswith('platform/') and not target.startswith('platform/'):
                        found.append(f'{rel}:{number}: platform includes {target}')
                    if (target.startswith('components/') and not rel.startswith(FAMILY_USERS)
                            and rel not in CREATION_TABLE):
                        found.append(f'{rel}:{number}: includes component header {target}')
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'platform/mfc'))
        os.makedirs(os.path.join(root, 'core'))
        with open(os.path.join(root, 'core/Inst.h'), 'w') as handle:
            handle.write('#pragma once\n')
        with open(os.path.join(root, 'platform/mfc/Bad.cpp'), 'w') as handle:
            handle.write('#include "core/Inst.h"\n')
        if not violations(root):
            print('the check missed a platform file including core/')
            return 1
    print('violation detected as expected')
    return 0


def main(argv):
    if argv[1:2] == ['--self-test']:
        return self_test()
    found = violations(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
