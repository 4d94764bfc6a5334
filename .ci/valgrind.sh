#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# hi's own failure is status 1, so valgrind's is another.  The step needs
# the dynamic build.
valgrind_step() {
    require_files presets build-dynamic/hi
    local vg=(valgrind --error-exitcode=99 --leak-check=full -q
        build-dynamic/hi)
    memcheck 0 "${vg[@]}" >/dev/null
    memcheck 1 "${vg[@]}" >/dev/full
    memcheck 1 "${vg[@]}" >&-
    echo "valgrind: clean on a normal run, /dev/full and a closed standard output"
}

memcheck() {
    local want=$1 status=0
    shift
    "$@" || status=$?
    if ((status != want)); then
        echo "valgrind: status $status, expected $want" >&2
        exit 1
    fi
}

valgrind_step
