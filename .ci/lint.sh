#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

lint_step() {
    require_commands clang-format shellcheck reuse
    clang-format --dry-run --Werror main.cpp tests/suite/*.cpp tests/suite/*.h \
        tests/windows/*.cpp
    shellcheck -x .ci/run .ci/*.sh bench/*.sh tools/*.sh tests/*.sh packaging/debian/bundled \
        packaging/debian/tests/hi
    reuse lint
    tools/presets.sh --check
    # debian/control's musl-dev and musl-tools name the machines that
    # have a musl.
    local package control table
    table=$(tools/machines.sh --where 'musl!=-' machine | paste -sd ' ')
    for package in musl-dev musl-tools; do
        control=$(sed -n "s/^ *$package \\[\\([^]]*\\)\\] <pkg.hi.static[^>]*>,\$/\\1/p" \
            packaging/debian/control)
        if [[ $control != "$table" ]]; then
            echo "ci: packaging/debian/control's $package [$control] is not" \
                "the machines that cmake/machines.txt gives a musl: [$table]" >&2
            exit 1
        fi
    done
    # A new version is one command, after which the files agree again.
    # The step makes one as a maintainer would, in a clone.
    local clone
    scratch_dir clone
    git clone --quiet . "$clone/hi"
    grep -q '^## Unreleased$' "$clone/hi/CHANGELOG.md" ||
        printf '\n## Unreleased\n\n- A release.\n' >>"$clone/hi/CHANGELOG.md"
    "$clone/hi/tools/version.sh" "$((${version%%.*} + 1)).0.0" >/dev/null
    echo "clang-format, shellcheck and reuse are clean; the presets are" \
        "current, and so are debian/control's musl-dev and musl-tools; the version is written out only where a format needs it," \
        "and tools/version.sh makes a new one"
}

lint_step
