#!/bin/sh
# check_lock_folder.sh UNIT_TESTS: the unit test program run by hand, with no
# lock folder given, leaves the machine's /run/quorin as it was.
set -eu
folder=/run/quorin
before=$(ls -A "$folder" 2>/dev/null || true)
env -u RUNTIME_DIRECTORY "$1" >/dev/null
after=$(ls -A "$folder" 2>/dev/null || true)
if [ "$before" != "$after" ]; then
  echo "the unit tests left $folder changed:"
  echo "$after"
  exit 1
fi
echo "$folder is as it was"
