#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Lint packages as a distribution's sponsor would, and fail on what the
# linter finds.
#
# debian DIR FILE...: lintian, pedantic and with its informational tags,
# on each package, .changes or .dsc, its files in the new directory DIR.
# Any tag that is not overridden fails, and so does an override with no
# reason beside it.
#
# rpm WHAT ARG...: rpmlint ARG..., its report shown.  An error or a
# warning in it, or a failure of rpmlint's own, fails, naming WHAT.
#
# usage: tests/lint-packages.sh debian DIR FILE... | rpm WHAT ARG...
set -euo pipefail

lint_debian() {
    local dir=$1 out
    shift
    mkdir "$dir"
    if ! TMPDIR=$dir lintian --pedantic --display-info \
        --fail-on error,warning,info,pedantic "$@" >"$dir/tags" 2>&1 ||
        grep -Eq '^[EWIPX]: ' "$dir/tags"; then
        cat "$dir/tags"
        echo "lint-packages: lintian finds fault with $*" >&2
        exit 1
    fi
    # Shown, an overridden tag fails lintian: its status is the run's above.
    out=$(TMPDIR=$dir lintian --pedantic --display-info --show-overrides \
        "$@" 2>&1) || true
    printf '%s\n' "$out"
    if awk '/^O: / && prev !~ /^N: / {bad = 1} {prev = $0} END {exit !bad}' <<<"$out"; then
        echo "lint-packages: an override of $* has no reason beside it" >&2
        exit 1
    fi
}

lint_rpm() {
    local what=$1 out status=0
    shift
    out=$(rpmlint "$@" 2>&1) || status=$?
    printf '%s\n' "$out"
    if ((status != 0)) || ! grep -q ' 0 errors, 0 warnings' <<<"$out"; then
        echo "lint-packages: rpmlint finds fault with $what" >&2
        exit 1
    fi
}

case ${1-} in
debian) (($# >= 3)) && shift && lint_debian "$@" && exit 0 ;;
rpm) (($# >= 3)) && shift && lint_rpm "$@" && exit 0 ;;
esac
echo "usage: tests/lint-packages.sh debian DIR FILE... | rpm WHAT ARG..." >&2
exit 2
