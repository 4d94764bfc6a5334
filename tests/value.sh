#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Print the value that tests/CMakeLists.txt sets NAME to, such as
# hi_expected_output, what hi writes, for the checks that are scripts of
# their own.  A NAME that it does not set is an error.
#
# usage: tests/value.sh NAME
set -euo pipefail
value=$(sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$(dirname "$0")/CMakeLists.txt")
if [[ -z $value ]]; then
    echo "value: tests/CMakeLists.txt sets no $1" >&2
    exit 1
fi
printf '%s\n' "$value"
