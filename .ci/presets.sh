#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The presets run side by side, each workflow's log in build-logs/, shown
# when it fails.
presets_step() {
    local preset presets
    presets=$(workflow_presets)
    mkdir -p build-logs
    for preset in $presets; do
        job "preset $preset" "build-logs/preset-$preset.log" \
            cmake --workflow --preset "$preset"
    done
    jobs_wait presets
}

presets_step
