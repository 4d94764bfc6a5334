#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The source tarball, unpacked, builds and passes with no network.  The
# step needs the release step's dist/.
tarball_step() {
    local unpacked
    require_files release "dist/hi-$version.tar.gz"
    scratch_dir unpacked
    tar -xzf "dist/hi-$version.tar.gz" -C "$unpacked"
    (
        cd "$unpacked/hi-$version"
        [[ ! -e .git ]]
        unshare --net bash -c 'cmake -B build && cmake --build build &&
            ./build/hi && echo &&
            ctest --test-dir build --output-on-failure --no-tests=error'
    )
}

tarball_step
