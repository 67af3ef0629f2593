#!/usr/bin/env bash
# install-missing.sh WHO THING PACKAGE [THING PACKAGE]...: for each THING (a
# command, or an absolute path to a file) that this machine lacks, installs
# Debian's PACKAGE where the caller is root; otherwise names every package
# missing, with the apt-get line that installs them, and fails.
set -euo pipefail
who="$1"
shift
missing=()
while [ $# -ge 2 ]; do
  thing="$1" package="$2"
  shift 2
  case "$thing" in
    /*) [ -e "$thing" ] || missing+=("$package") ;;
    *) command -v "$thing" >/dev/null 2>&1 || missing+=("$package") ;;
  esac
done
[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" != 0 ]; then
  echo "$who: this needs ${missing[*]}: install it, as root, with: apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "$who: installing ${missing[*]}"
apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
  { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }
