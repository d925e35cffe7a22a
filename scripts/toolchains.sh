# shellcheck shell=bash disable=SC2034  # the sourcing scripts use what this sets
# Sourced by scripts/cross and scripts/compare-builds, at the top of the
# source tree.  The toolchain files say, each for its processor (the tree's
# name in build-cross/), the qemu-user program that runs what it builds and,
# for a cross target, the cross compiler's triplet:
#   toolchain[TREE], qemu[TREE], triplet[TREE], and cross, the cross targets.
declare -A toolchain triplet qemu emulator
cross=()
Setting() {  # FILE NAME: the value that the toolchain file gives NAME
	sed -n "s/^set($2 \(.*\))\$/\1/p" "$1"
}
for file in cmake/*.cmake; do
	tree=$(Setting "$file" CMAKE_SYSTEM_PROCESSOR)
	[ -n "$tree" ] || continue  # what the cross toolchains share, or no toolchain
	toolchain[$tree]=$file
	qemu[$tree]=$(Setting "$file" NOISYLINE_QEMU_NAME)
	value=$(Setting "$file" NOISYLINE_TRIPLET)
	[ -z "$value" ] || { triplet[$tree]=$value; cross+=("$tree"); }
done

# Emulator TREE: sets the array words to the command that runs a program
# of TREE's, as its toolchain file gives it to CMake, so that these scripts
# run the programs just as the test suites do.  Needs qemu-user-static.
Emulator() {
	local tree=$1
	if [ -z "${emulator[$tree]:-}" ] &&
		! emulator[$tree]=$(cmake -DTOOLCHAIN="${toolchain[$tree]}" -P cmake/emulator.cmake 2>&1); then
		echo "${emulator[$tree]}" >&2
		exit 1
	fi
	mapfile -t words <<<"${emulator[$tree]}"
}
