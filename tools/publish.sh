#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Publish the release in RELEASE (dist/, as tools/release.sh makes it) at
# DESTINATION: a directory that a web server serves at the release's
# HI_REPOSITORY_URL, on this machine or, as rsync names it, on another
# (HOST:PATH).  Publishing is checking, then copying: the release's
# files, hi.sources, hi.repo and the public key at the top, and the APT
# and RPM repositories under apt/ and rpm/.  It refuses a release whose
# repositories are unsigned, whose key is not HI_SIGNING_KEY (the
# publisher's key, its fingerprint or key id, as the release was made
# with), whose signatures do not verify with that key, or whose files are
# not those of its SHA256SUMS, and copies nothing then.  The indexes
# (Release and its signatures, repomd.xml and its signature) are copied
# last, so that a user who updates meanwhile finds every file that they
# name; what DESTINATION holds of earlier releases stays.
#
# usage: HI_SIGNING_KEY=KEY tools/publish.sh RELEASE DESTINATION
set -euo pipefail
if (($# != 2)); then
    echo "usage: HI_SIGNING_KEY=KEY tools/publish.sh RELEASE DESTINATION" >&2
    exit 2
fi
release=${1%/} destination=${2%/}
for tool in gpg gpgv rpmkeys rsync; do
    if ! command -v "$tool" >/dev/null; then
        echo "publish: $tool is needed (Debian: apt-get install gnupg gpgv rpm rsync)" >&2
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

# The key is the one that the publisher names: no other key's release, a
# CI run's say, is published by mistake.
[[ -n ${HI_SIGNING_KEY-} ]] ||
    refuse "HI_SIGNING_KEY does not name the key that it must be signed with"
wanted=${HI_SIGNING_KEY^^}
wanted=${wanted#0X}
[[ $wanted =~ ^([0-9A-F]{16}|[0-9A-F]{40})$ ]] ||
    refuse "HI_SIGNING_KEY is $HI_SIGNING_KEY, not a key's fingerprint or long key id"
# The fingerprint of each primary key in the keyring, not of its subkeys.
fingerprints=$(gpg --batch --with-colons --show-keys "$keyring" 2>/dev/null |
    awk -F: '$1 == "pub" {primary = 1; next} primary && $1 == "fpr" {print $10; primary = 0}')
if [[ $(wc -l <<<"$fingerprints") != 1 ]] || [[ ${fingerprints%"$wanted"} == "$fingerprints" ]]; then
    refuse "its key, $keyring, is not HI_SIGNING_KEY ($HI_SIGNING_KEY)"
fi
if ! (cd "$release" && sha256sum --check --quiet SHA256SUMS) >"$work/sums" 2>&1; then
    cat "$work/sums" >&2
    refuse "its files are not those of its SHA256SUMS"
fi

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
# Every file is dated by the commit: rsync compares their contents, not
# their times and sizes, which a release signed again would keep.
rsync --recursive --links --perms --times --checksum "${indexes[@]}" \
    "$release/" "$destination/"
rsync --recursive --links --perms --times --checksum "$release/" "$destination/"
echo "publish: $release is published at $destination"
