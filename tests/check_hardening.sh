#!/bin/sh
# check_hardening.sh BUILD-TYPE PROGRAM...: each program is built hardened:
# PIE, full RELRO with immediate binding, stack protection and, where the
# code is optimised, FORTIFY. (Control-flow protection leaves no mark that
# survives a link with objects built without it, so it is not looked for.)
set -eu
type="$1"
shift
failed=0
for program in "$@"; do
  missing=""
  readelf -h "$program" | grep -q "Type:.*DYN" || missing="$missing PIE"
  readelf -l "$program" | grep -q "GNU_RELRO" || missing="$missing RELRO"
  readelf -d "$program" | grep -Eq "BIND_NOW|FLAGS_1.*NOW" || missing="$missing BIND_NOW"
  symbols="$(readelf --dyn-syms -W "$program")"
  echo "$symbols" | grep -q "__stack_chk_fail" || missing="$missing stack-protector"
  if [ "$type" != Debug ]; then
    echo "$symbols" | grep -Eq "__[a-z]+_chk" || missing="$missing FORTIFY"
  fi
  if [ -n "$missing" ]; then
    echo "$program lacks:$missing"
    failed=1
  fi
done
exit "$failed"
