#!/usr/bin/env bash
# Builds the Debian package of quorvel and checks what it holds and what it
# depends on; it is not installed.
#
#   bash scripts/check-package.sh [BUILD_FOLDER]     (default: build)
#
# A build folder that is not configured yet is configured for the /usr
# prefix, the one the package installs into.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac

fail() {
  echo "check-package: $*" >&2
  exit 1
}

command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing (Debian package dpkg)"
command -v cpack >/dev/null || fail "cpack is missing (Debian package cmake)"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DQUORVEL_TESTS=OFF
fi
grep -q 'CPACK_DEBIAN_PACKAGE_NAME' "$build/CPackConfig.cmake" 2>/dev/null ||
  fail "$build is configured without the packaging settings (cmake/packaging.cmake)"
cmake --build "$build" -j "$(nproc)" --target quorvel

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $build/CPackConfig.cmake"
arch=$(dpkg --print-architecture)
deb=$build/quorvel_${version}_${arch}.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB) || fail "cpack -G DEB failed in $build"
[ -f "$deb" ] || fail "cpack did not make $deb"

info=$(dpkg-deb -I "$deb") || fail "dpkg-deb -I cannot read $deb"
contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c cannot read $deb"
field() { dpkg-deb -f "$deb" "$1"; }

errors=()
[ "$(field Package)" = quorvel ] || errors+=("the package is named '$(field Package)', not quorvel")
[ "$(field Version)" = "$version" ] || errors+=("the package version is '$(field Version)', not $version")
[ "$(field Architecture)" = "$arch" ] || errors+=("the architecture is '$(field Architecture)', not $arch")
[ "$(field Section)" = editors ] || errors+=("the section is '$(field Section)', not editors")
depends=$(field Depends)
# libtinfo6 comes with libncursesw6, whether the program names it or not.
for library in libncursesw6 libc6 libstdc++6; do
  # A name in the list, alone or with a version: "libc6 (>= 2.34)".
  grep -Eq "(^|, *)${library//+/\\+}( |,|$)" <<<"$depends" ||
    errors+=("Depends does not name $library: '$depends'")
done
# The completion is loaded only by bash-completion.
recommends=$(field Recommends)
grep -Eq "(^|, *)bash-completion( |,|$)" <<<"$recommends" ||
  errors+=("Recommends does not name bash-completion: '$recommends'")

# The paths in the package, as dpkg-deb -c lists them (the sixth column).
paths=$(awk '{ print $6 }' <<<"$contents")
has() { grep -qxF "$1" <<<"$paths"; }
expected=(./usr/bin/quorvel ./usr/share/doc/quorvel/README.md ./usr/share/bash-completion/completions/quorvel)
for item in $(seq 0 28); do expected+=("./usr/share/quorvel/quorvel.h$item"); done
for path in "${expected[@]}"; do
  has "$path" || errors+=("the package does not hold $path")
done
has ./usr/share/man/man1/quorvel.1 || has ./usr/share/man/man1/quorvel.1.gz ||
  errors+=("the package does not hold ./usr/share/man/man1/quorvel.1 (or .1.gz)")
# Everything lies below /usr: nothing from the build folder or /usr/local.
stray=$(grep -v '^\./$' <<<"$paths" | grep -v '^\./usr/' | grep -v '^\./usr/$' || true)
[ -z "$stray" ] || errors+=("the package holds files outside /usr: $stray")
grep -q '^\./usr/local/' <<<"$paths" && errors+=("the package holds files below /usr/local")
binary_mode=$(awk '$6 == "./usr/bin/quorvel" { print $1 }' <<<"$contents")
[[ $binary_mode == -rwxr-xr-x ]] || errors+=("./usr/bin/quorvel has mode '$binary_mode', not -rwxr-xr-x")

if [ ${#errors[@]} -ne 0 ]; then
  echo "check-package: $deb is not right:" >&2
  printf '  - %s\n' "${errors[@]}" >&2
  echo >&2
  echo "$info" >&2
  exit 1
fi
echo "$info"
echo "check-package: $deb is all right: $(wc -l <<<"$paths") entries, Depends: $depends"
