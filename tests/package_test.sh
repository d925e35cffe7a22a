#!/usr/bin/env bash
# cpack builds a Debian package that holds the program, its compressed page,
# the copyright file and the changelog, and noisyline-trials with its page;
# it depends on what the program links with and on nothing else, suggests
# gnuplot, and passes lintian without an error or a warning (lintian also
# catches a package labelled with an architecture other than its binary's).
# Exits 77 (skipped) where cpack or dpkg-deb is missing, or when everything
# but lintian passed and lintian is missing.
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
echo "${deb##*/}:"
echo "$contents"
for file in usr/bin/noisyline usr/share/man/man1/noisyline.1.gz \
	usr/bin/noisyline-trials usr/share/man/man1/noisyline-trials.1.gz \
	usr/share/doc/noisyline/copyright usr/share/doc/noisyline/changelog.gz; do
	grep -qE " \./${file//./\\.}\$" <<<"$contents" || { echo "no $file"; exit 1; }
done
grep -qE '^-rwxr-xr-x .* \./usr/bin/noisyline-trials$' <<<"$contents" || { echo "usr/bin/noisyline-trials is not executable"; exit 1; }
for field in Maintainer Description Section Depends Architecture; do
	value=$(dpkg-deb -f "$deb" "$field")
	echo "$field: $value"
	[ -n "$value" ] || { echo "no $field"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "Depends does not name libc6"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'faketime' && { echo "Depends names faketime, which no run needs"; exit 1; }
dpkg-deb -f "$deb" Suggests | grep -q 'gnuplot-nox' || { echo "Suggests does not name gnuplot-nox"; exit 1; }
# The package holds two programs, and says so.
dpkg-deb -f "$deb" Description | grep -q 'noisyline-trials' || { echo "the description does not name noisyline-trials"; exit 1; }
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/noisyline/changelog.gz | gzip -dc | grep -q 'noisyline-trials' ||
	{ echo "the changelog does not name noisyline-trials"; exit 1; }

if ! command -v lintian >/dev/null; then
	echo "lintian is not installed; skipped"
	exit 77
fi
# lintian complains about running as root on standard error; its verdicts
# are on standard output.
verdicts=$(lintian "$deb" 2>/dev/null) || true
echo "lintian: ${verdicts:-no complaints}"
if grep -qE '^[EW]: ' <<<"$verdicts"; then
	echo "lintian reports errors or warnings"
	exit 1
fi
