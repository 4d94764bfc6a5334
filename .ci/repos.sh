#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The release's repositories, published, served and installed from in a
# fresh Debian 12 root as the README says, and their bad copies refused.
# Needs the release step's dist/ and its key.
repos_step() {
    require_files release dist/apt dist/rpm build-logs/gnupg build-logs/gnupg-key
    require_commands mmdebstrap openssl createrepo_c rsync ip
    tests/repositories.sh dist build-logs/gnupg "$(cat build-logs/gnupg-key)" \
        "$(debian_mirror)"
}

repos_step
