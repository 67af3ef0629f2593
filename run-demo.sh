#!/usr/bin/env bash
# Builds QUORIN and runs it once on a fresh copy of the demo folder, whose
# game files are named for dates around today, then shows the log and the list.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-missing.sh" run-demo /usr/include/nlohmann/json.hpp nlohmann-json3-dev
cmake -S "$here" -B "$here/build" >/dev/null
cmake --build "$here/build" --target quorin qcommand -j "$(nproc)" >/dev/null

# A fresh folder of its own each time, whose path has DOS names (/tmp and
# eight plain letters), wherever this checkout lies.
demo="$(mktemp -d /tmp/qdXXXXXX)"
chmod 755 "$demo"
mkdir -p "$demo/games"
cp "$here/examples/demo/QUORIN.CFG" "$demo/"
: >"$demo/GAMES.LST"
while read -r age initials players; do
  name="${initials}$(date -d "-$age days" +%m%d%y).GAM"
  echo "game of $players" >"$demo/games/$name"
  days=days; [ "$age" = 1 ] && days=day
  printf '%s  %s (%s %s old)\r\n' "$name" "$players" "$age" "$days" >>"$demo/GAMES.LST"
done <"$here/examples/demo/players.txt"

cd "$demo"
echo "The demo folder: $demo"
echo
echo "Before the run:"
ls games
echo
echo "quorin --dry-run says:"
"$here/build/bin/quorin" --dry-run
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
echo
echo "The demo folder stays for you to look at: $demo (remove it with: rm -r $demo)"
