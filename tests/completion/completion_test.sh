#!/usr/bin/env bash
# The bash completion, in bash itself: the file is sourced, COMP_WORDS and
# COMP_CWORD are set as bash sets them, the function is called, and
# COMPREPLY must hold what the user is offered. The backup numbers come
# from the built program.
#
#   completion_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: completion_test.sh SOURCE_FOLDER BUILD_FOLDER" >&2; exit 2; }
source_folder=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
program=$build/quorvel
failures=0

fail() {
  echo "completion_test: FAILED: $*" >&2
  failures=$((failures + 1))
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_STATE_HOME=$tmp/state LC_ALL=C
mkdir "$tmp/work"
cd "$tmp/work"
"$build/make_demo" a.eqp >/dev/null
cp a.eqp B.EQP
: >notes.txt
mkdir sub
# Three backups of a.eqp: two imports and a restore.
printf 'unit,Hard Attack\n1,5\n' >units.csv
printf 'unit,Hard Attack\n1,6\n' >other.csv
"$program" --import units.csv a.eqp >/dev/null
"$program" --import other.csv a.eqp >/dev/null
"$program" --restore a.eqp >/dev/null

# shellcheck source=/dev/null
source "$source_folder/completions/quorvel.bash"
[ "$(complete -p quorvel)" = "complete -F _quorvel quorvel" ] ||
  fail "quorvel is not completed by _quorvel: $(complete -p quorvel 2>&1)"

# The words of a command line, the last one being completed; prints what
# is offered, sorted, on one line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quorvel quorvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

check() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "'$*' offers '$got', not '$want'"
}

check "--restore" quorvel --rest
check "--backups" quorvel --ba
check "--help --history" quorvel --h
check "--no-backup --no-title" quorvel --no
check "--no-title" quorvel --no-t
check "-- --backups --colours --diff --dry-run --export --help --history --import --list --merge --no-backup --no-title --output --restore --separator --undo --version -n -o" quorvel -
check "--dry-run" quorvel --import a.csv a.eqp --dr
check "';' , tab" quorvel --export a.eqp --separator ""
check "tab" quorvel --export a.eqp --separator = t
check "--history" quorvel --hi
check "B.EQP a.eqp sub" quorvel --undo ""
check "B.EQP a.eqp sub" quorvel ""
check "a.eqp" quorvel a
check "B.EQP a.eqp sub" quorvel --restore ""
check "B.EQP a.eqp sub" quorvel --backups ""
check "other.csv sub units.csv" quorvel --import ""
check "B.EQP a.eqp sub" quorvel --import units.csv ""
check "B.EQP a.eqp notes.txt other.csv sub units.csv" quorvel --export a.eqp -o ""
check "terminal vga" quorvel --colours ""
check "terminal vga" quorvel --colours = ""
check "vga" quorvel --colours v
# After --restore FILE: the numbers of FILE's backups, from the program
# that the line names.
check "1 2 3" "$program" --restore a.eqp ""
check "1" "$program" --restore a.eqp 1
check "1 2 3" "$program" --restore "'a.eqp'" ""
check "1 2 3" "$program" --restore "$tmp/work/a.eqp" ""
check "" "$program" --restore B.EQP ""
check "" "$program" --restore missing.eqp ""

if [ "$failures" -ne 0 ]; then
  echo "completion_test: $failures failed" >&2
  exit 1
fi
echo "completion_test: all right"
