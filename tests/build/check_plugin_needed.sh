#!/bin/sh
# check_plugin_needed.sh PLUGIN EXPECTED [RUNPATH]: the plug-in's NEEDED
# libraries are exactly those listed in EXPECTED (one a line; both builds use
# the same list; a sanitizer's run-time library and the dynamic loader, whose
# name differs by architecture, are not counted), and, when
# RUNPATH is given, its RUNPATH is exactly that.
set -eu
plugin=$1
expected=$2
dynamic=$(readelf -d "$plugin")
actual=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | grep -v -E '^(lib(asan|ubsan|tsan)|ld-linux(-x86-64)?)\.so' | sort)
wanted=$(grep -v '^#' "$expected" | sed '/^$/d' | sort)
status=0
if [ "$actual" != "$wanted" ]; then
  echo "NEEDED differs from $expected:"
  printf '%s\n' "$wanted" >/tmp/needed_wanted.$$
  printf '%s\n' "$actual" | diff /tmp/needed_wanted.$$ - || true
  rm -f /tmp/needed_wanted.$$
  status=1
fi
if [ $# -ge 3 ]; then
  runpath=$(printf '%s\n' "$dynamic" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  if [ "$runpath" != "$3" ]; then
    echo "RUNPATH is '$runpath', not '$3'"
    status=1
  fi
fi
exit $status
