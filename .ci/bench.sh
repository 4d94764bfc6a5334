#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# This step prints figures only, and is not a test.  It needs the default,
# dynamic and musl builds.
bench_step() {
    require_files presets build-default/hi build-dynamic/hi build-musl/hi
    bench/startup.sh 500
}

bench_step
