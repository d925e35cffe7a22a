#!/usr/bin/env bash
# cpack builds a Debian package that holds the program, its compressed page,
# the copyright file and the changelog, and noisyline-trials with its page;
# it depends on what the program links with and on nothing else, suggests
# gnuplot, and passes lintian without an error or a warning (lintian also
# catches a package labelled with an architecture other than its binary's).
# Exits 77 (skipped) where cpack or dpkg-deb is missing, or when everything
# but lintian passed and lintian is missing.
#   package_test.sh BUILD_DIR [CPACK]
set -e
. "$(dirname "$0")/lib.sh"
build=$1
cpack=${2:-cpack}
Needs "$cpack" dpkg-deb dpkg-shlibdeps

(cd "$build" && "$cpack" -G DEB -B "$tmp" >/dev/null)
shopt -s nullglob
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] || { Fail "cpack made ${#debs[@]} packages, not one"; Finish; }
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
echo "${deb##*/}:"
echo "$contents"
for file in usr/bin/noisyline usr/share/man/man1/noisyline.1.gz \
	usr/bin/noisyline-trials usr/share/man/man1/noisyline-trials.1.gz \
	usr/share/doc/noisyline/copyright usr/share/doc/noisyline/changelog.gz; do
	grep -qE " $(Literal "./$file")\$" <<<"$contents" || Fail "no $file"
done
grep -qE '^-rwxr-xr-x .* \./usr/bin/noisyline-trials$' <<<"$contents" || Fail "usr/bin/noisyline-trials is not executable"
for field in Maintainer Description Section Depends Architecture; do
	value=$(dpkg-deb -f "$deb" "$field")
	echo "$field: $value"
	[ -n "$value" ] || Fail "no $field"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || Fail "Depends does not name libc6"
! dpkg-deb -f "$deb" Depends | grep -q 'faketime' || Fail "Depends names faketime, which no run needs"
dpkg-deb -f "$deb" Suggests | grep -q 'gnuplot-nox' || Fail "Suggests does not name gnuplot-nox"
# The package holds two programs, and says so.
dpkg-deb -f "$deb" Description | grep -q 'noisyline-trials' || Fail "the description does not name noisyline-trials"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/noisyline/changelog.gz | gzip -dc | grep -q 'noisyline-trials' ||
	Fail "the changelog does not name noisyline-trials"

Needs lintian
# lintian complains about running as root on standard error; its verdicts
# are on standard output.
verdicts=$(lintian "$deb" 2>/dev/null) || true
echo "lintian: ${verdicts:-no complaints}"
! grep -qE '^[EW]: ' <<<"$verdicts" || Fail "lintian reports errors or warnings"
Finish
