# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash

# This reads GnuPG's keys, for a bash script to source.  CI and the tests
# make keys of their own to sign with, and name them by fingerprint.

# fingerprint HOME NAME: the fingerprint of the secret key NAME in the
# GnuPG home HOME.
fingerprint() {
    GNUPGHOME=$1 gpg --batch --with-colons --list-secret-keys "$2" 2>/dev/null |
        awk -F: '$1 == "fpr" {print $10; exit}'
}
