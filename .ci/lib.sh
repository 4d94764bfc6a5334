# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash

# This holds what CI's steps share.  Each step, .ci/STEP.sh, and .ci/run,
# which runs them, source this from the top of the tree.
set -Eeuo pipefail
# A command that fails stops CI.  The trap says which, as the command
# itself may not.
trap 'echo "ci: $0, line $LINENO, failed (status $?): $BASH_COMMAND" >&2' ERR

# tools/jobs.sh runs jobs side by side, as many at once as the machine has
# cores.
source tools/jobs.sh

# The version names the release's files.
# shellcheck disable=SC2034 # the steps read it
version=$(tools/version.sh)

# The builds are the presets.  Each workflow configures, builds and tests.
workflow_presets() {
    local listing
    listing=$(cmake --list-presets=workflow)
    sed -n 's/^ *"\([^"]*\)".*/\1/p' <<<"$listing" | grep .
}

# Temporary directories are removed at exit, whichever step made them.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
# scratch_dir VAR sets VAR to a new directory that anyone may read,
# removed at exit.  It sets VAR, and is not run in a subshell, so that the
# list of what to remove is this shell's.
scratch_dir() {
    local made
    made=$(mktemp -d)
    chmod 755 "$made"
    scratch+=("$made")
    printf -v "$1" '%s' "$made"
}

# apt_get ARG... runs apt-get, which waits for the locks that another apt
# or dpkg holds, and says so.  A new machine's automatic updates, say, may
# hold them.  It waits for up to ten minutes, rather than failing at once.
# apt-get waits for dpkg's lock itself, as told.  That does not cover the
# package lists' lock, so for that lock apt-get is tried again.
apt_get() {
    local tries status errors
    errors=$(mktemp)
    for ((tries = 1; ; tries++)); do
        status=0
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
            "$@" 2>"$errors" || status=$?
        cat "$errors" >&2
        if ((status == 0 || tries == 60)) ||
            ! grep -q '^E: Could not get lock /var/lib/apt/lists/lock' "$errors"; then
            break
        fi
        echo "ci: waiting for the package lists' lock, which another apt" \
            "holds (try $tries of 60, 10 s apart)"
        sleep 10
    done
    rm -f "$errors"
    return "$status"
}

# require_files STEP FILE... checks that the FILEs that STEP makes are all
# there.  Else CI stops and says which step to run first.
require_files() {
    local step=$1 file
    shift
    for file; do
        if [[ ! -e $file ]]; then
            echo "ci: $file is missing: run the $step step first (.ci/run $step)" >&2
            exit 1
        fi
    done
}

# require_commands COMMAND... checks that the COMMANDs, which the install
# step installs, are there.  Else CI stops and says to run it first.
require_commands() {
    local command
    for command; do
        if ! command -v "$command" >/dev/null; then
            echo "ci: $command is missing: run the install step first (.ci/run install)" >&2
            exit 1
        fi
    done
}

# debian_mirror prints the Debian archive that this machine installs from,
# as its apt sources name it.  Where they name none, it prints Debian's own
# address.
debian_mirror() {
    (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true) |
        sed 's/\[[^]]*\] //' |
        awk '/^(deb |URIs:)/ && $2 ~ /\/debian\/?$/ {print $2; found = 1; exit}
            END {if (!found) print "http://deb.debian.org/debian"}'
}

step() { printf '\n==== %s\n' "$*"; }
