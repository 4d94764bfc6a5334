#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Show what differs between two files that should be the same, in
# diffoscope's words, its first 256 KiB.  A cmp offset alone says nothing
# of which section, member or field it is; the first differences name
# them.  A missing diffoscope is said.  It always exits 0: the caller has
# found the difference and fails all the same.
#
# usage: tests/explain.sh ONE OTHER
set -uo pipefail
if command -v diffoscope >/dev/null; then
    diffoscope --text - --max-text-report-size 262144 "$1" "$2"
else
    echo "explain: diffoscope is not installed (Debian: diffoscope-minimal)" >&2
fi
exit 0
