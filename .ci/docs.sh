#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# Every example of the documents, their console blocks, run as written in
# a fresh clone of the commit, and what each shows that it prints checked
# (tools/doc-examples.sh).  HOME is a directory of their own, so that what
# they install for one user goes there.
# RELEASING.md's release is not made again: the clone gets the
# release step's dist/, and the example's output is held to what that
# release printed.
docs_step() {
    local copy
    require_files release dist/SHA256SUMS build-logs/release.log
    scratch_dir copy
    git clone --quiet . "$copy/hi"
    git -C "$copy/hi" checkout --quiet "$(git rev-parse HEAD)"
    cp -a dist "$copy/hi/dist"
    mkdir "$copy/home"
    (
        cd "$copy/hi"
        HOME=$copy/home tools/doc-examples.sh \
            --given tools/release.sh "$OLDPWD/build-logs/release.log" \
            README.md BUILDING.md RELEASING.md
    )
    quoted_error_line
}

# The error line that README.md and the manual page quote, where no
# example runs hi, is the line that hi writes on a full device.
quoted_error_line() {
    local error doc status=0
    require_files readme build/hi
    error=$(build/hi 2>&1 >/dev/full) || status=$?
    if ((status != 1)) || [[ -z $error ]]; then
        echo "docs: build/hi on a full device exits $status, saying \"$error\"" >&2
        return 1
    fi
    for doc in README.md hi.1; do
        if grep 'hi: write' "$doc" | grep -vqF -- "$error"; then
            echo "docs: $doc quotes another error line than hi's: $error" >&2
            return 1
        fi
    done
    echo "docs: README.md and hi.1 quote the error line that hi writes: $error"
}

docs_step
