#!/bin/sh
# check_debug_paths.sh SOURCE-DIR BUILD-DIR PROGRAM...: the programs' debug
# information names neither folder the build was made in (the units, their
# folders and their lines are all relative), as reproducible builds want.
set -eu
source_dir="$1"
build_dir="$2"
shift 2
failed=0
for program in "$@"; do
  found=$(readelf --debug-dump=info,rawline "$program" 2>/dev/null |
    grep -F -e "$source_dir" -e "$build_dir" | head -n 3 || true)
  if [ -n "$found" ]; then
    echo "$program names the build's folders:"
    echo "$found"
    failed=1
  fi
done
exit "$failed"
