"""The 64-bit plug-in carries the placeholders of the x86-only classes, never
the real ones: no function that the real set's objects define is in it.

check_plugin_placeholders.py PLUGIN REAL_OBJECTS PLACEHOLDER_OBJECTS

A function the placeholders define too (a class's destructor: both are
named alike) says nothing of which set the plug-in carries.
"""
import subprocess
import sys


def defined_functions(path, kinds):
    out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        kind, name = parts[1], parts[2]
        if kind in kinds:
            names.add(name)
    return names


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    plugin = sys.argv[1]
    # CMake hands each object list as one ;-separated argument.
    objects = [path for path in sys.argv[2].split(";") if path]
    placeholders = [path for path in sys.argv[3].split(";") if path]
    if not objects or not placeholders:
        sys.exit("no objects of the real set or of the placeholders given")
    real = set()
    for path in objects:
        real |= defined_functions(path, ("T",))
    for path in placeholders:
        real -= defined_functions(path, ("T", "t", "W", "w"))
    if "_Z21GetX86OnlyRealClassesv" not in real:
        sys.exit("the real set's registration table is not among the objects")
    # Inline functions (weak) may be shared with the rest of the library.
    carried = defined_functions(plugin, ("T", "t"))
    if len(carried) < 1000:
        sys.exit(f"{plugin}: too few symbols ({len(carried)}) to judge; is it stripped?")
    found = sorted(real & carried)
    if found:
        sys.exit(f"{plugin} carries {len(found)} functions of the real set, e.g. " + ", ".join(found[:5]))
    print(f"{plugin}: none of {len(real)} functions of the real set")


main()
