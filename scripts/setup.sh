#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are
# installed, installing the missing ones when it can.
set -euo pipefail

packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libbenchmark-dev libcli11-dev tmux man-db groff-base dpkg-dev file clang libclang-rt-14-dev hexedit libvterm-dev ncurses-term "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "quorvel needs these Debian packages, which are not installed: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
echo "Installing ${missing[*]} ..." >&2
if ! { "${as_root[@]}" apt-get update -q &&
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"; } </dev/null; then
  echo "Could not install: ${missing[*]}. Install them with apt-get and try again." >&2
  exit 1
fi
