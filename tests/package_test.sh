#!/usr/bin/env bash
# cpack builds a Debian package that holds the program and its page and
# depends on what the program links with; noisyline-trials and its page come
# along, with faketime as a dependency and gnuplot as a suggestion.
#   package_test.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$(basename "$deb"):"
echo "$contents"
grep -qE ' \./usr/bin/noisyline$' <<<"$contents" || { echo "no usr/bin/noisyline"; exit 1; }
grep -qE ' \./usr/share/man/man1/noisyline\.1' <<<"$contents" || { echo "no manual page"; exit 1; }
grep -qE '^-rwxr-xr-x .* \./usr/bin/noisyline-trials$' <<<"$contents" || { echo "no executable usr/bin/noisyline-trials"; exit 1; }
grep -qE ' \./usr/share/man/man1/noisyline-trials\.1' <<<"$contents" || { echo "no manual page for noisyline-trials"; exit 1; }
for field in Maintainer Description Section Depends; do
	value=$(dpkg-deb -f "$deb" "$field")
	echo "$field: $value"
	[ -n "$value" ] || { echo "no $field"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "Depends does not name libc6"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -qE '(^|, )faketime(,|$)' || { echo "Depends does not name faketime"; exit 1; }
dpkg-deb -f "$deb" Suggests | grep -q 'gnuplot-nox' || { echo "Suggests does not name gnuplot-nox"; exit 1; }
