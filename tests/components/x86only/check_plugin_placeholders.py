"""The 64-bit plug-in carries the placeholders of the x86-only classes, never
the real ones: no function that the real set's objects define is in it.

check_plugin_placeholders.py PLUGIN OBJECT...
"""
import subprocess
import sys


def defined_functions(path, strong_only):
    out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        kind, name = parts[1], parts[2]
        # Inline functions (weak) may be shared with the rest of the library.
        if kind in ("T", "t") if not strong_only else kind == "T":
            names.add(name)
    return names


def main():
    plugin = sys.argv[1]
    # CMake may hand the object list as one ;-separated argument.
    objects = [path for arg in sys.argv[2:] for path in arg.split(";") if path]
    if not objects:
        sys.exit("no objects of the real set given")
    real = set()
    for path in objects:
        real |= defined_functions(path, strong_only=True)
    if "_Z21GetX86OnlyRealClassesv" not in real:
        sys.exit("the real set's registration table is not among the objects")
    carried = defined_functions(plugin, strong_only=False)
    if len(carried) < 1000:
        sys.exit(f"{plugin}: too few symbols ({len(carried)}) to judge; is it stripped?")
    found = sorted(real & carried)
    if found:
        sys.exit(f"{plugin} carries {len(found)} functions of the real set, e.g. " + ", ".join(found[:5]))
    print(f"{plugin}: none of {len(real)} functions of the real set")


main()
