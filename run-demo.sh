#!/usr/bin/env bash
# Builds QUORIN and runs it once on a fresh copy of the demo folder, whose
# game files are named for dates around today, then shows the log and the list.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmake -S "$here" -B "$here/build" >/dev/null
cmake --build "$here/build" --target quorin qcommand -j "$(nproc)" >/dev/null

# A folder whose path has DOS names, wherever this checkout lies.
demo=/tmp/quorin-demo
rm -rf "$demo"
mkdir -p "$demo/games"
cp "$here/examples/demo/QUORIN.CFG" "$demo/"
: >"$demo/GAMES.LST"
while read -r age initials players; do
  name="${initials}$(date -d "-$age days" +%m%d%y).GAM"
  echo "game of $players" >"$demo/games/$name"
  printf '%s  %s (%s days old)\r\n' "$name" "$players" "$age" >>"$demo/GAMES.LST"
done <"$here/examples/demo/players.txt"

cd "$demo"
echo "Before the run, in $demo:"
ls games
echo
"$here/build/bin/quorin" </dev/null >/dev/null && status=0 || status=$?
echo "quorin ended with status $status. After the run:"
ls games
echo
echo "QUORIN.LOG:"
tr -d '\r' <QUORIN.LOG
echo
echo "GAMES.LST:"
tr -d '\r' <GAMES.LST
