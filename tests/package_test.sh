#!/usr/bin/env bash
# cpack builds a Debian package that holds the program and its page and
# depends on what the program links with.
# Exits 77 (skipped) where cpack or dpkg-deb is missing.
#   package_test.sh BUILD_DIR [CPACK]
set -eu
build=$1
cpack=${2:-cpack}
for tool in "$cpack" dpkg-deb dpkg-shlibdeps; do
	command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$out" >/dev/null)
shopt -s nullglob
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "cpack made ${#debs[@]} packages, not one"; exit 1; }
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
echo "$(basename "$deb"):"
echo "$contents"
grep -qE ' \./usr/bin/noisyline$' <<<"$contents" || { echo "no usr/bin/noisyline"; exit 1; }
grep -qE ' \./usr/share/man/man1/noisyline\.1' <<<"$contents" || { echo "no manual page"; exit 1; }
for field in Maintainer Description Section Depends; do
	value=$(dpkg-deb -f "$deb" "$field")
	echo "$field: $value"
	[ -n "$value" ] || { echo "no $field"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "Depends does not name libc6"; exit 1; }
