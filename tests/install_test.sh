#!/usr/bin/env bash
# cmake --install honours the prefix and DESTDIR, and the installed program
# works on a pipe.
#   install_test.sh BUILD_DIR
set -e
. "$(dirname "$0")/lib.sh"
build=$1

DESTDIR="$tmp" cmake --install "$build" --prefix /opt/noisyline >/dev/null
bin=$tmp/opt/noisyline/bin/noisyline
page=$tmp/opt/noisyline/share/man/man1/noisyline.1
[ -x "$bin" ] || Fail "no program at $bin"
[ -f "$page" ] || Fail "no manual page at $page"

Expect "installed program: what it relayed" "$(printf 'hello' | "$bin" -p 0 2>"$tmp/err")" hello
Expect "installed program: what it reported" "$(cat "$tmp/err")" "$bin: Using bit error rate of  0.000000
$bin: 0 out of 40 bits changed"
Finish "installed into DESTDIR with prefix /opt/noisyline, and it runs"
