#!/bin/sh
# check_debug_paths.sh SOURCE-DIR BUILD-DIR PROGRAM...: the programs' debug
# information names neither folder the build was made in for its units, the
# folders they were compiled in or the files of its lines, as reproducible
# builds want. (clang names a lambda's type by where it stands, unmapped:
# that is a type's name, not a path a debugger looks up, and is let be.)
set -eu
source_dir="$1"
build_dir="$2"
shift 2
failed=0
for program in "$@"; do
  found=$(readelf --debug-dump=info,rawline "$program" 2>/dev/null | grep -v "(lambda at " |
    grep -F -e "$source_dir" -e "$build_dir" | head -n 3 || true)
  if [ -n "$found" ]; then
    echo "$program names the build's folders:"
    echo "$found"
    failed=1
  fi
done
exit "$failed"
