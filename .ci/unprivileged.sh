#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# A result that holds only for root shows here.  The suite and its program
# (hi, or the wasi preset's hi.wasm) are copied where the user nobody can
# read them, and the suite is pointed at the copy.  hi.exe is left out:
# its Wine prefix, in the build, is root's.  Needs the presets step's
# builds.
unprivileged_step() {
    local dir preset presets program
    scratch_dir dir
    presets=$(workflow_presets)
    for preset in $presets; do
        [[ $preset == windows ]] && continue
        needs presets "$(program_of "$preset")" "build-$preset/tests/hi_tests"
    done
    for preset in $presets; do
        [[ $preset == windows ]] && continue
        program=$(program_of "$preset")
        mkdir "$dir/$preset"
        cp "build-$preset/tests/hi_tests" "$program" "$dir/$preset/"
        job "$preset as nobody" "$dir/$preset.log" \
            setpriv --reuid=nobody --regid=nogroup --clear-groups \
            env HI_TEST_PROGRAM="$dir/$preset/${program##*/}" TMPDIR=/tmp \
            "$dir/$preset/hi_tests" --gtest_brief=1
    done
    jobs_wait unprivileged
}

# program_of PRESET: the program that PRESET's build makes.
program_of() {
    if [[ $1 == wasi ]]; then
        echo "build-$1/hi.wasm"
    else
        echo "build-$1/hi"
    fi
}

unprivileged_step
