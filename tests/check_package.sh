#!/bin/sh
# check_package.sh BUILD BUILD-TYPE [lintian]: makes the packages from the
# build; with "lintian", only that lintian finds nothing in a release build's
# packages given both, not even with --pedantic, and that the debug package
# given alone gets only the note the README names (skipped, status
# 77, where the machine has no lintian or the build is Debug, which is no
# release); without it, each package's md5sums check its files; and the
# packaged quorin, run into a known failure, has its report's address turned
# into a source line by the README's recipe, with the debug package's file
# that its build id names.
set -eu
build="$1" type="${2:-}"
for tool in cpack dpkg-deb addr2line readelf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "check_package: no $tool: skipped"; exit 77; }
done
work="$(mktemp -d /tmp/qdbgXXXXXX)"
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake" >/dev/null 2>&1
if [ "${3:-}" = lintian ]; then
  [ "$type" != Debug ] || { echo "check_package: a Debug build is no release: skipped"; exit 77; }
  command -v lintian >/dev/null 2>&1 ||
    { echo "check_package: no lintian on this machine (apt-get install lintian): skipped"; exit 77; }
  findings="$(lintian -I --pedantic "$work"/packages/quorin_*.deb \
    "$work"/packages/quorin-dbgsym_*.ddeb 2>/dev/null || true)"
  [ -z "$findings" ] || { echo "$findings"; exit 1; }
  # The debug package alone: the one note the README names, and no other.
  alone="$(lintian -I --pedantic "$work"/packages/quorin-dbgsym_*.ddeb 2>/dev/null || true)"
  tag="$(echo "$alone" | sed -n 's/^I: quorin-dbgsym: \([a-z-]*\)$/\1/p')"
  if [ "$(echo "$alone" | wc -l)" != 1 ] || [ -z "$tag" ] ||
    ! grep -q "I: quorin-dbgsym: $tag\`" "$(dirname "$0")/../README.md"; then
    echo "lintian on the debug package alone says what the README does not:"
    echo "$alone"
    exit 1
  fi
  exit 0
fi
# Each package's md5sums name its own files by their installed paths and
# match them, so that dpkg --verify checks every file of both.
for package in "$work"/packages/quorin_*.deb "$work"/packages/quorin-dbgsym_*.ddeb; do
  dpkg-deb -x "$package" "$work/root"
  dpkg-deb -e "$package" "$work/control"
  listed="$(cut -c35- "$work/control/md5sums" | sort)"
  shipped="$(dpkg-deb -c "$package" | awk '/^-/ {sub(/^\.\//, "", $6); print $6}' | sort)"
  [ "$listed" = "$shipped" ] || { echo "$package: md5sums lists $listed, the package holds $shipped"; exit 1; }
  (cd "$work/root" && md5sum --check --quiet "$work/control/md5sums") ||
    { echo "$package: md5sums do not match its files"; exit 1; }
  rm -rf "$work/control"
done
program="$work/root/usr/bin/quorin"
# The packaged program is stripped; its debug information is found by build id.
if readelf -S "$program" | grep -q "\.debug_info"; then
  echo "the packaged quorin is not stripped"
  exit 1
fi
id="$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
debug="$work/root/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
[ -f "$debug" ] || { echo "no debug file for build id $id"; exit 1; }
# A missing QUORIN.CFG: the report names the call that read it, by the
# README's recipe for an installed program, run as it stands (with the
# packages' files under $work/root instead of /).
mkdir "$work/run"
report="$(cd "$work/run" && "$program" </dev/null 2>/dev/null || true)"
address="$(echo "$report" | sed -n 's/.*at address \([0-9A-F]*:[0-9A-F]*\).*/\1/p')"
[ -n "$address" ] || { echo "no address in the report: $report"; exit 1; }
readme="$(dirname "$0")/../README.md"
recipe="$(awk '/^    /{block = block substr($0, 5) "\n"; next}
  {if (block ~ /readelf -n \/usr\/bin\/quorin/) {printf "%s", block; exit} block = ""}' "$readme")"
[ -n "$recipe" ] || { echo "no recipe for an installed program in the README"; exit 1; }
line="$(printf '%s\n' "$recipe" | sed -e "s|^addr=.*|addr=$address|" -e "s| /usr/| $work/root/usr/|g" |
  bash)"
case "$line" in
  *config.cpp:*) exit 0 ;;
  *) echo "the report's address $address gives $line, not the configuration's read"; exit 1 ;;
esac
