#!/usr/bin/env bash
# The installed quorvel, end to end: installs the build into a throw-away
# folder (DESTDIR, prefix /usr), checks the files are there, and runs the
# installed program in its own tmux server at 80x50 as a user who cannot
# write the program's folder, so that the help comes from the installed
# data folder and the clipboard file goes to the user's data folder. Then
# the installed manual page must render without warnings.
#
#   install_test.sh BUILD_FOLDER
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: install_test.sh BUILD_FOLDER" >&2; exit 2; }
build=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8

fail() {
  echo "install_test: FAILED: $*" >&2
  exit 1
}

for tool in tmux man groff cmp; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing; install the Debian packages tmux, man-db and groff-base"
done

# As root, below /tmp, so that the unprivileged user can reach the files.
temp_base=${TMPDIR:-/tmp}
[ "$(id -u)" -ne 0 ] || temp_base=/tmp
tmp=$(mktemp -d "$temp_base/quorvel-install.XXXXXX")
socket=quorvel-install-$$
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
socket_path=""
stop_tmux() {
  tmux_ kill-server 2>/dev/null || true
  # tmux leaves its socket behind.
  [ -z "$socket_path" ] || rm -f "$socket_path"
}
cleanup() {
  stop_tmux
  chmod -R u+w "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- install --------------------------------------------------------------
# The default component, so that the build's own install_manifest.txt (the
# list a real install left, used to uninstall) is not overwritten.
root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr --component Unspecified >/dev/null ||
  fail "cmake --install into $root failed"
prefix=$root/usr

expected=(bin/quorvel share/man/man1/quorvel.1 share/doc/quorvel/README.md
  share/bash-completion/completions/quorvel)
for item in $(seq 0 28); do expected+=("share/quorvel/quorvel.h$item"); done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "the install does not hold /usr/$file"
done
[ -x "$prefix/bin/quorvel" ] || fail "/usr/bin/quorvel is not executable"
version=$("$prefix/bin/quorvel" --version) || fail "quorvel --version did not exit 0"
[[ $version == quorvel\ * ]] || fail "quorvel --version printed '$version'"

# --- the user and the files -----------------------------------------------
work=$tmp/work
home=$tmp/home
mkdir -p "$work" "$home"
"$build/make_demo" "$work/demo.eqp" >/dev/null || fail "make_demo failed"
chmod 755 "$tmp" "$root"
# Nobody may write the program's folder; as root, the program runs as
# nobody, whom the mode bits bind.
chmod a-w "$prefix/bin"
drop=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv is missing (Debian package util-linux)"
  chown -R 65534:65534 "$work" "$home"
  drop=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
data_home=$home/data   # made by the program when it writes the clipboard
clipboard=$data_home/quorvel/quorvel.clp

# The pane's command: a clean environment, the installed program. $1 and
# $TERM are the pane shell's.
runner=$tmp/run.sh
# shellcheck disable=SC2016
{
  echo 'cd "$1" || exit 126'
  printf 'exec env -i TERM="$TERM" LANG=C.UTF-8 PATH=/usr/bin:/bin HOME=%q XDG_DATA_HOME=%q' \
    "$home" "$data_home"
  printf ' %q' "${drop[@]}" "$prefix/bin/quorvel" demo.eqp
  echo
} >"$runner"

# --- the program in tmux --------------------------------------------------
tmux_ start-server \; set -s escape-time 0 \; set -g remain-on-exit on \; \
  new-session -d -s install -x 80 -y 50 "sh $(printf %q "$runner") $(printf %q "$work")" ||
  fail "tmux did not start"
socket_path=$(tmux_ display-message -p '#{socket_path}')
server_pid=$(tmux_ display-message -p '#{pid}')

screen=""
capture() { screen=$(tmux_ capture-pane -p -t install 2>/dev/null || true); }
# Waits up to 10 s until the screen shows (or, with "not", no longer shows)
# the text.
wait_for() {
  local want=shown
  if [ "$1" = not ]; then want=gone; shift; fi
  local text=$1 deadline=$((SECONDS + 10))
  for (( ; ; )); do
    capture
    if grep -qF -- "$text" <<<"$screen"; then
      [ $want = shown ] && return 0
    else
      [ $want = gone ] && return 0
    fi
    if ((SECONDS >= deadline)); then
      printf '%s\n' "--- the screen ---" "$screen" "------------------" >&2
      fail "after 10 s the screen still has '$text' $([ $want = shown ] && echo not) shown"
    fi
    sleep 0.05
  done
}
keys() { tmux_ send-keys -t install "$@"; }
# The pane is dead and tmux has the exit status (or signal). The pty can
# close before the status comes; and Debian's tmux, built with libutempter,
# loses the program's SIGCHLD when it comes while utempter removes the
# pane's record at that close, leaving the program a zombie with no status
# (tmux issue 311). Then our own server is sent SIGCHLD again, so that it
# reaps the program and records the status.
ended() {
  [ "$(tmux_ display-message -p -t install '#{pane_dead}')" = 1 ] || return 1
  [ -z "$(tmux_ display-message -p -t install '#{pane_dead_status}#{pane_dead_signal}')" ] ||
    return 0
  kill -CHLD "$server_pid" 2>/dev/null || true
  return 1
}

wait_for "previous page"
wait_for "/work/demo.eqp"
keys 5 Enter
wait_for "Transportability"
keys h3 Enter
wait_for "╔"
wait_for "Item 3 - Hard Attack"
keys Escape
wait_for not "╔"
wait_for "Transportability"

keys c Enter w Enter
deadline=$((SECONDS + 10))
until [ -f "$clipboard" ] && [ "$(stat -c %s "$clipboard")" -eq 50 ]; do
  ((SECONDS < deadline)) ||
    fail "no 50-byte clipboard file $clipboard after c and w ($(ls -l "$clipboard" 2>&1))"
  sleep 0.05
done
[ ! -e "$prefix/bin/quorvel.clp" ] || fail "the clipboard file went beside the installed program"
dd if="$work/demo.eqp" of="$tmp/unit5" bs=1 skip=$((2 + 50 * 5)) count=50 status=none
cmp -s "$tmp/unit5" "$clipboard" || fail "the clipboard file does not hold unit 5's record"

keys q Enter
wait_for "previous page"
keys q Enter
deadline=$((SECONDS + 10))
until ended; do
  ((SECONDS < deadline)) || { capture; echo "$screen" >&2; fail "quorvel did not end after q at the list"; }
  sleep 0.05
done
status=$(tmux_ display-message -p -t install '#{pane_dead_status}')
signal=$(tmux_ display-message -p -t install '#{pane_dead_signal}')
[ -z "$signal" ] || { capture; echo "$screen" >&2; fail "quorvel was killed by signal $signal"; }
[ "$status" = 0 ] || { capture; echo "$screen" >&2; fail "quorvel exited with status '$status', not 0"; }
stop_tmux

# --- the manual page ------------------------------------------------------
page=$prefix/share/man/man1/quorvel.1
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot render $page"
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "quorvel - " || fail "man shows no NAME line for quorvel"

echo "install_test: all right"
