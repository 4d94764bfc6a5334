#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# A result that holds only for root shows here.  The suite and its program
# are copied where the user nobody can read them, and the suite is pointed
# at the copy.  The step leaves hi.exe out, as its Wine prefix, in the
# build, is root's.  The suite of hi.wasm runs tools/wasi-run from the
# source tree, which may be root's alone.  So the user nobody builds and
# tests the wasi preset in a clone of its own, of the commit checked out.
# The step needs the presets step's builds.
unprivileged_step() {
    local dir preset presets
    scratch_dir dir
    presets=$(workflow_presets)
    for preset in $presets; do
        [[ $preset == windows || $preset == wasi ]] && continue
        require_files presets "build-$preset/hi" "build-$preset/tests/hi_tests"
    done
    for preset in $presets; do
        case $preset in
        windows) ;;
        wasi)
            git clone --quiet . "$dir/wasi"
            git -C "$dir/wasi" checkout --quiet "$(git rev-parse HEAD)"
            chown -R nobody:nogroup "$dir/wasi"
            job "wasi as nobody" "$dir/wasi.log" as_nobody \
                bash -c "cd '$dir/wasi' && cmake --workflow --preset wasi"
            ;;
        *)
            mkdir "$dir/$preset"
            cp "build-$preset/tests/hi_tests" "build-$preset/hi" "$dir/$preset/"
            job "$preset as nobody" "$dir/$preset.log" as_nobody \
                env HI_TEST_PROGRAM="$dir/$preset/hi" \
                "$dir/$preset/hi_tests" --gtest_brief=1
            ;;
        esac
    done
    jobs_wait unprivileged
}

# as_nobody COMMAND... runs COMMAND as the user nobody, with its temporary
# files in /tmp.
as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME=/nonexistent TMPDIR=/tmp "$@"
}

unprivileged_step
