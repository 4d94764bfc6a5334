#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Publish the release in RELEASE (dist/, as tools/release.sh makes it) at
# DESTINATION: a directory that a web server serves at the release's
# HI_REPOSITORY_URL, on this machine or, as rsync names it, on another
# (HOST:PATH).  Publishing is copying, and nothing else: the release's
# files, hi.sources, hi.repo and the public key at the top, and the APT
# and RPM repositories under apt/ and rpm/.  It refuses a release whose
# repositories are unsigned, or whose signatures do not verify with the
# release's own key, and copies nothing then.  The indexes (Release and
# its signatures, repomd.xml and its signature) are copied last, so that
# a user who updates meanwhile finds every file that they name; what
# DESTINATION holds of earlier releases stays.
#
# usage: tools/publish.sh RELEASE DESTINATION
set -euo pipefail
if (($# != 2)); then
    echo "usage: tools/publish.sh RELEASE DESTINATION" >&2
    exit 2
fi
release=${1%/} destination=${2%/}
for tool in gpgv rpmkeys rsync; do
    if ! command -v "$tool" >/dev/null; then
        echo "publish: $tool is needed (Debian: apt-get install gpgv rpm rsync)" >&2
        exit 1
    fi
done
refuse() {
    echo "publish: $release is not published: $*" >&2
    exit 1
}
keyring=$release/hi-archive-keyring.gpg
[[ -f $keyring && -f $release/hi-archive-keyring.asc ]] ||
    refuse "it holds no public key, so its repositories are unsigned" \
        "(tools/release.sh signs them with HI_SIGNING_KEY)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each signature, checked with the key that users add.
verify() {
    gpgv --keyring "$(realpath "$keyring")" "$@" >"$work/gpgv.log" 2>&1 || {
        cat "$work/gpgv.log" >&2
        refuse "the signature of ${*: -1} does not verify with $keyring"
    }
}
shopt -s nullglob
release_files=("$release"/apt/dists/*/Release)
((${#release_files[@]})) || refuse "it holds no APT repository"
for release_file in "${release_files[@]}"; do
    verify "${release_file%/Release}/InRelease"
    verify "$release_file.gpg" "$release_file"
done
[[ -f $release/rpm/repodata/repomd.xml.asc ]] ||
    refuse "its RPM repository's repomd.xml is unsigned"
verify "$release/rpm/repodata/repomd.xml.asc" "$release/rpm/repodata/repomd.xml"
rpmkeys --dbpath "$work/rpmdb" --import "$release/hi-archive-keyring.asc"
for package in "$release"/rpm/*.rpm; do
    # An unsigned package passes --checksig on its digests alone.
    if ! rpmkeys --dbpath "$work/rpmdb" --checksig "$package" >"$work/checksig" 2>&1 ||
        ! grep -q ' signatures OK$' "$work/checksig"; then
        refuse "$(cat "$work/checksig")"
    fi
done

# Everything but the indexes, then the indexes.
indexes=(--exclude='/apt/dists/*/InRelease' --exclude='/apt/dists/*/Release'
    --exclude='/apt/dists/*/Release.gpg' --exclude='/rpm/repodata/repomd.xml'
    --exclude='/rpm/repodata/repomd.xml.asc')
rsync --recursive --links --perms --times "${indexes[@]}" "$release/" "$destination/"
rsync --recursive --links --perms --times "$release/" "$destination/"
echo "publish: $release is published at $destination"
