#!/bin/sh
# verify_units.sh SYSTEMD-ANALYZE UNIT-FOLDER QUORIN: checks the example units
# (the service and its timer, and the template pair for several game folders
# as an instance of it) with systemd-analyze verify, each service pointed at
# the built quorin, and that each service's exposure is at most 2.0 ("OK" or
# better).
set -eu
analyze="$1" units="$2" quorin="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for unit in quorin quorin@; do
  name="${unit%@}"
  [ "$unit" = "$name" ] || name="$unit"demo
  sed "s|^ExecStart=/usr/bin/quorin|ExecStart=$quorin|; s|^WorkingDirectory=.*|WorkingDirectory=$work|" \
    "$units/$unit.service" >"$work/$name.service"
  cp "$units/$unit.timer" "$work/$name.timer"
  out="$("$analyze" verify --man=no "$work/$name.service" "$work/$name.timer" 2>&1)" ||
    { echo "$out"; exit 1; }
  # Warnings about this machine's own units are not the examples'.
  echo "$out" | grep -i "quorin" && exit 1
  # The exposure scale runs from 0 to 10; the threshold is given in tenths.
  "$analyze" security --offline=true --threshold=20 "$work/$name.service" >"$work/security.txt" 2>&1 ||
    { cat "$work/security.txt"; exit 1; }
done
exit 0
