#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The README's test command, as it stands there.
readme_step() {
    cmake -B build && cmake --build build && ctest --test-dir build --output-on-failure --no-tests=error
}

readme_step
