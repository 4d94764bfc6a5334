#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# A result that holds only for root shows here.  The suite and its program
# are copied where the user nobody can read them, and the suite is pointed
# at the copy.  hi.exe is left out: its Wine prefix, in the build, is
# root's.  Needs the presets step's builds.
unprivileged_step() {
    local dir preset presets
    scratch_dir dir
    presets=$(workflow_presets)
    for preset in $presets; do
        [[ $preset == windows ]] && continue
        needs presets "build-$preset/hi" "build-$preset/tests/hi_tests"
    done
    for preset in $presets; do
        [[ $preset == windows ]] && continue
        mkdir "$dir/$preset"
        cp "build-$preset/tests/hi_tests" "build-$preset/hi" "$dir/$preset/"
        job "$preset as nobody" "$dir/$preset.log" \
            setpriv --reuid=nobody --regid=nogroup --clear-groups \
            env HI_TEST_PROGRAM="$dir/$preset/hi" TMPDIR=/tmp \
            "$dir/$preset/hi_tests" --gtest_brief=1
    done
    jobs_wait unprivileged
}

unprivileged_step
