# Sourced by the tests that run the README's cluster recipes on their real
# engines:
#   SCRIPT TRIALS README PAGE
# TRIALS is the noisyline-trials beside the built noisyline.  Sets what
# trials_lib.sh sets, readme, page, work (an empty directory for the
# recipe, the current one) and the functions below.  At exit, whatever
# happens, BeforeStop runs when the test defines it, then every daemon
# started with Daemon is stopped by its process id, then tmp is removed.
readme=$2
page=$3
. "$(dirname "$0")/trials_lib.sh" "$1" "$(dirname "$1")/noisyline"
export PATH="$PATH:/usr/sbin:/sbin"
daemons=()
trap 'Stop; rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM
work=$tmp/work
mkdir "$work" && cd "$work" || exit 1

Need() {  # command, Debian package
	command -v "$1" >/dev/null || Skip "no $1 here (Debian package $2)"
}

# A port that nothing listens on or is bound to, below the range the
# kernel hands out to outgoing connections; fails when none is found.
FreePort() {
	local try port
	for try in $(seq 1 50); do
		port=$((20000 + RANDOM % 12000))
		perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new(LocalAddr => "0.0.0.0",
			LocalPort => $ARGV[0], Listen => 1, ReuseAddr => 1)' "$port" 2>/dev/null &&
			{ echo "$port"; return 0; }
	done
	return 1
}

# Starts a daemon in the background, its output in $tmp/NAME.log; its
# process id in lastPid.
Daemon() {  # name, command...
	local name=$1
	shift
	"$@" </dev/null >"$tmp/$name.log" 2>&1 &
	lastPid=$!
	daemons+=("$lastPid")
}
Alive() {  # pid: running, not a zombie
	local stat
	stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
	stat=${stat##*) }
	[ "${stat%% *}" != Z ]
}
# Waits until COMMAND succeeds, for at most SECONDS; fails at once when
# the process PID has ended.
Await() {  # seconds, pid, command...
	local deadline=$((SECONDS + $1)) pid=$2
	shift 2
	until "$@" 2>/dev/null; do
		Alive "$pid" || return 1
		[ "$SECONDS" -lt "$deadline" ] || return 1
		sleep 0.1
	done
}
# Stops the daemons but the first KEEP (0), the last started first:
# SIGTERM, and SIGKILL for one still there after 10 s.
Stop() {  # [keep]
	local keep=${1:-0} i pid deadline
	[ "$(type -t BeforeStop)" = function ] && BeforeStop
	for ((i = ${#daemons[@]} - 1; i >= keep; i--)); do
		pid=${daemons[i]}
		kill -TERM "$pid" 2>/dev/null
		deadline=$((SECONDS + 10))
		while Alive "$pid" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
		Alive "$pid" && kill -KILL "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
		unset "daemons[i]"
	done
}

# The indented block of the README's "Many machines" paragraphs that
# matches the awk PATTERN, without its indent.
Recipe() {  # pattern
	awk -v pattern="$1" '
		/^\*\*Many machines\.\*\*/ { on = 1; next }
		on && /^(\*\*|## )/ { on = 0 }
		!on { next }
		/^    / { block = block substr($0, 5) "\n"; next }
		{ if (!found && block ~ pattern) { printf "%s", block; found = 1 } block = "" }
		END { if (!found && block ~ pattern) printf "%s", block }' "$readme"
}
# The same from the manual's EXAMPLES, as the page shows it.
ManExample() {  # pattern
	awk -v pattern="$1" '
		/^\.SH / { on = $2 == "EXAMPLES" }
		on && /^\.EX/ { inside = 1; block = ""; next }
		on && /^\.EE/ { if (!found && block ~ pattern) { printf "%s", block; found = 1 } inside = 0 }
		inside { block = block $0 "\n" }' "$page" |
		sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\&//g' -e 's/\\e/\\/g'
}
# The manual shows the README's recipe, on notes.gz.
SameInManual() {  # what, pattern
	local recipe
	recipe=$(Recipe "$2")
	[ -n "$recipe" ] || { Fail "the README has no $1"; return; }
	Expect "the manual's $1" "$(ManExample "$2")" "$(sed 's/message\.gz/notes\.gz/g' <<<"$recipe")"
}
# A recipe's text for a smaller study: its one -n count replaced; fails
# when it has not exactly one.
Smaller() {  # recipe, trials
	[ "$(grep -oE -- '-n [0-9]+' <<<"$1" | wc -l)" -eq 1 ] || return 1
	sed -E "s/-n [0-9]+/-n $2/" <<<"$1"
}

# The one-machine run of the study that a recipe spreads: the shard's
# noisyline-trials words less --shard, -l and -j, after the merge's
# options, run here.
OneRun() {  # shard command, merge command (each one line, as a shell reads them)
	local shard=$1 merge=$2 options=() words=()
	local SLURM_ARRAY_TASK_ID=0 SLURM_CPUS_PER_TASK=1
	set -f +u
	eval "set -- $shard"
	shift
	while [ $# -gt 0 ]; do
		case $1 in
		--) words+=("$@"); break ;;
		--shard | -l | -j) shift 2 ;;
		*) words+=("$1"); shift ;;
		esac
	done
	eval "set -- $merge"
	shift
	while [ $# -gt 0 ] && [ "$1" != --merge ]; do options+=("$1"); shift; done
	set +f -u
	"$trials" "${options[@]}" "${words[@]}"
}
# A recipe's lines joined where they end in a backslash.
Joined() { sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$1"; }

gzip -9n <"$(dirname "$readme")/sample/message.txt" >message.gz
