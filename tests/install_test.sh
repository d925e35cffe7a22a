#!/usr/bin/env bash
# cmake --install honours the prefix and DESTDIR, and the installed program
# works on a pipe.
#   install_test.sh BUILD_DIR
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" cmake --install "$build" --prefix /opt/noisyline >/dev/null
bin=$dest/opt/noisyline/bin/noisyline
page=$dest/opt/noisyline/share/man/man1/noisyline.1
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
[ -f "$page" ] || { echo "no manual page at $page"; exit 1; }

out=$(printf 'hello' | "$bin" -p 0 2>"$dest/err")
expected="$bin: Using bit error rate of  0.000000
$bin: 0 out of 40 bits changed"
[ "$out" = hello ] || { echo "installed program relayed '$out'"; exit 1; }
[ "$(cat "$dest/err")" = "$expected" ] || { echo "installed program reported:"; cat "$dest/err"; exit 1; }
echo "installed into DESTDIR with prefix /opt/noisyline, and it runs"
