#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Strip PROGRAM as Debian's dh_strip strips a program with a build-id for
# its debug package.  The debug information goes, compressed, to
# DEBUG_ROOT/usr/lib/debug/.build-id/XX/REST.debug, named by the build-id.
# The program loses its symbols, debug sections, .comment and .note, and
# gains a .gnu_debuglink section naming that file, with the file's CRC.
# BUILD is the CMake build that made PROGRAM: its objcopy, strip and
# readelf are the machine's own.  hi.spec strips the .rpm's hi so, to the
# bytes of the .deb's, and the release strips each tested build so.
#
# usage: tools/split-debug.sh BUILD PROGRAM DEBUG_ROOT
set -euo pipefail
build=$1 program=$2 root=$3

tool() { sed -n "s/^CMAKE_$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
objcopy=$(tool OBJCOPY)
strip=$(tool STRIP)
id=$(LC_ALL=C "$(tool READELF)" -n "$program" |
    awk '$1 == "Build" && $2 == "ID:" { print $3 }')
if [[ -z $id ]]; then
    echo "split-debug: $program has no build-id to name its debug file by" >&2
    exit 1
fi
debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
mkdir -p "${debug%/*}"
"$objcopy" --only-keep-debug --compress-debug-sections "$program" "$debug"
chmod 644 "$debug"
"$strip" --remove-section=.comment --remove-section=.note "$program"
"$objcopy" --add-gnu-debuglink="$debug" "$program"
