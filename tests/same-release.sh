#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check that two releases hold the same files, byte for byte.  The
# .buildinfo files may differ in their Build-Date, which dpkg takes from
# the clock, and so may SHA256SUMS, which holds their checksums, and its
# signature.  EXCEPT, an extended regular expression, leaves out the files
# whose paths (from the top of the release) it matches.  What differs is
# shown, by diffoscope where it is installed.
#
# usage: tests/same-release.sh ONE OTHER [EXCEPT]
set -euo pipefail
one=$1 other=$2 except=${3:-^$}
failed=()
paths=$(cd "$one" && find . -type f | grep -Ev "$except" | sort)
if ! diff <(printf '%s\n' "$paths") \
    <(cd "$other" && find . -type f | grep -Ev "$except" | sort); then
    echo "same-release: $one and $other hold other files" >&2
    exit 1
fi
while read -r path; do
    case $path in
    # It holds the .buildinfo files' checksums, and the rest are compared
    # one by one.
    ./SHA256SUMS | ./SHA256SUMS.asc) ;;
    *.buildinfo)
        cmp -s <(grep -v '^Build-Date: ' "$one/$path") \
            <(grep -v '^Build-Date: ' "$other/$path") ||
            failed+=("$path")
        ;;
    *)
        if ! cmp -s "$one/$path" "$other/$path"; then
            "$(dirname "$0")/explain.sh" "$one/$path" "$other/$path"
            failed+=("$path")
        fi
        ;;
    esac
done <<<"$paths"
if ((${#failed[@]})); then
    echo "same-release: $one and $other differ in ${failed[*]}" >&2
    exit 1
fi
