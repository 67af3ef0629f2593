#!/bin/sh
# The job as an administrator would write it with standard tools: list the
# folder, work out the ages from the names, delete the expired games, strike
# their lines (and the empty ones) from the list, replace it, log the run.
#   pipeline.sh FOLDER   (FOLDER holds games/ and GAMES.LST)
set -eu
cd "$1"
export LC_ALL=C
now="$(date '+%H:%M:%S %m-%d-%Y')"
today="$(date +%Y%m%d)"
# The expired games' DOS names, one a line: *.GAM in any case, the date in
# characters 3 to 8, a day number from the civil date; no date is expired.
ls -f games | awk -v today="$today" '
  function days(y, m, d) { y -= (m <= 2); era = int(y / 400); yoe = y - era * 400
    doy = int((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
    return era * 146097 + yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy }
  BEGIN { t = days(substr(today, 1, 4), substr(today, 5, 2) + 0, substr(today, 7, 2) + 0)
          century = substr(today, 1, 4) - 50 }
  { n = toupper($0); dot = index(n, ".")
    if (dot < 2 || dot > 9 || substr(n, dot) != ".GAM") next
    m = substr(n, 3, 2); d = substr(n, 5, 2); y = substr(n, 7, 2)
    if (m !~ /^[0-9][0-9]$/ || d !~ /^[0-9][0-9]$/ || y !~ /^[0-9][0-9]$/) { print $0 "\t" n; next }
    m += 0; d += 0; y += 0
    full = century + ((y - century) % 100 + 100) % 100
    if (m < 1 || m > 12 || d < 1 || d > 31) { print $0 "\t" n; next }
    if (t - days(full, m, d) > 3) print $0 "\t" n
  }' >expired.tmp
cut -f1 expired.tmp | sed 's|^|games/|' | tr '\n' '\0' | xargs -0 -r rm -f
cut -f2 expired.tmp >names.tmp
grep -v -F -f names.tmp GAMES.LST | grep -v "$(printf '^\r\\{0,1\\}$')" >GAMES.LST.new || true
mv GAMES.LST.new GAMES.LST
{ printf 'Start Run %s\r\n' "$now"; awk -v now="$(date '+%H:%M:%S %m-%d-%Y')" \
    '{ printf "Deleting:%-8s GAM%s\r\n", substr($2, 1, index($2, ".") - 1), now }' expired.tmp
  printf 'End Run %s\r\n' "$(date '+%H:%M:%S %m-%d-%Y')"; } >>QUORIN.LOG
rm -f expired.tmp names.tmp
