#!/bin/sh
# write_probe.sh RUN32 PROBE DOC: runs the capability probe through the
# launcher and puts its table between the probe markers of DOC. Fails when the
# probe reports a missing capability that the tests rely on.
set -u
run32=$1
probe=$2
doc=$3
table=$(mktemp)
status=0
"$run32" "$probe" >"$table" || status=$?
cat "$table"
if [ -f "$doc" ] && grep -q '^<!-- probe -->$' "$doc" && grep -q '^<!-- /probe -->$' "$doc"; then
  updated=$(mktemp)
  awk -v table="$table" '
    /^<!-- probe -->$/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
    /^<!-- \/probe -->$/ { skipping = 0 }
    !skipping { print }
  ' "$doc" >"$updated" && cat "$updated" >"$doc"
  rm -f "$updated"
else
  echo "write_probe: $doc has no probe markers" >&2
  status=1
fi
rm -f "$table"
exit $status
