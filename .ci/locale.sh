#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# This step runs the default build's tests in another language than
# English.  A check that reads a tool's output, which the tool translates,
# shows here.  The step needs the default build.
locale_step() {
    require_files presets build-default/CTestTestfile.cmake
    LC_ALL=fr_FR.UTF-8 ctest --test-dir build-default --output-on-failure \
        --no-tests=error -j "$jobs_limit"
}

locale_step
