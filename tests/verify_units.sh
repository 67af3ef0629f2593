#!/bin/sh
# verify_units.sh SYSTEMD-ANALYZE UNIT-FOLDER QUORIN: checks the example units
# with systemd-analyze verify, the service pointed at the built quorin, and
# that the service's exposure is at most 2.0 ("OK" or better).
set -eu
analyze="$1" units="$2" quorin="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/usr/bin/quorin|ExecStart=$quorin|; s|^WorkingDirectory=.*|WorkingDirectory=$work|" \
  "$units/quorin.service" >"$work/quorin.service"
cp "$units/quorin.timer" "$work/quorin.timer"
out="$("$analyze" verify --man=no "$work/quorin.service" "$work/quorin.timer" 2>&1)" || { echo "$out"; exit 1; }
# Warnings about this machine's own units are not the examples'.
echo "$out" | grep -i "quorin" && exit 1
# The exposure scale runs from 0 to 10; the threshold is given in tenths.
"$analyze" security --offline=true --threshold=20 "$work/quorin.service" >"$work/security.txt" 2>&1 ||
  { cat "$work/security.txt"; exit 1; }
exit 0
