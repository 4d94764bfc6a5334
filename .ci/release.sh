#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh
source tools/keys.sh

# Made twice, by other users in other places, with the same key, the release
# is the same.  It has the same files, byte for byte, signatures and all.
# The one difference is the time that each .buildinfo of dpkg's records as
# its Build-Date.  The key is a throwaway one, made for the run and dated by
# the commit, in build-logs/gnupg, where the repos step also finds it.  Made
# a third time with no key, the release says so, its repositories are
# unsigned, tools/publish.sh refuses them, and the rest is the same.  The
# three are made side by side.  The first, in dist/, is the release that the
# later steps check.  Its output, build-logs/release.log, is what the docs
# step holds RELEASING.md's example to.
release_step() {
    local copy other unsigned key gnupg status=0
    require_files presets build-wasi/hi.wasm
    scratch_dir copy
    other=$copy/other/and/deeper
    unsigned=$copy/unsigned
    git clone --quiet . "$other/hi"
    git clone --quiet . "$unsigned/hi"
    mkdir -p build-logs
    gnupg=$PWD/build-logs/gnupg
    rm -rf "$gnupg"
    mkdir -m 700 "$gnupg"
    GNUPGHOME=$gnupg gpg --batch --quiet --faked-system-time "$SOURCE_DATE_EPOCH!" \
        --passphrase '' --quick-generate-key 'hi release test <release-test@hi.invalid>' \
        default default never 2>/dev/null
    key=$(fingerprint "$gnupg" release-test@hi.invalid)
    echo "$key" >build-logs/gnupg-key
    GNUPGHOME=$gnupg gpgconf --kill gpg-agent
    cp -R "$gnupg" "$copy/other/gnupg"
    chown -R nobody:nogroup "$copy/other"
    job "the release in dist/" build-logs/release.log \
        env -u HI_REPOSITORY_URL HI_SIGNING_KEY="$key" GNUPGHOME="$gnupg" \
        unshare --uts bash -c 'hostname hi-release-one && tools/release.sh'
    job "the release by nobody" "$copy/release.log" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent TZ=Pacific/Kiritimati \
        LC_ALL=C.UTF-8 HI_SIGNING_KEY="$key" GNUPGHOME="$copy/other/gnupg" \
        bash -c "cd '$other/hi' && umask 077 && tools/release.sh"
    job "the release with no key" "$copy/unsigned.log" \
        env -u HI_SIGNING_KEY -u HI_REPOSITORY_URL \
        bash -c "cd '$unsigned/hi' && tools/release.sh"
    jobs_wait release || status=$?
    # The agents that signed, stopped whether the releases failed or not.
    GNUPGHOME=$gnupg gpgconf --kill gpg-agent
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env GNUPGHOME="$copy/other/gnupg" gpgconf --kill gpg-agent
    ((status == 0)) || return "$status"
    cat build-logs/release.log
    (cd dist && sha256sum --check --quiet SHA256SUMS)
    tests/same-release.sh dist "$other/hi/dist"
    echo "dist/ is the same from another user, path, time zone, locale," \
        "umask, host name and time, with the same key, but for the" \
        ".buildinfo files' Build-Date"
    unsigned_release "$unsigned/hi/dist" "$copy/unsigned.log" "$key"
    # The WebAssembly program that ships is the one that the wasi preset
    # built and tested.
    cmp build-wasi/hi.wasm "dist/hi-$version.wasm"
    echo "dist/hi-$version.wasm is the wasi preset's build-wasi/hi.wasm," \
        "byte for byte"
}

# unsigned_release DIST LOG KEY: the release made with no key says so, in
# one line.  Its repositories are unsigned, and tools/publish.sh refuses
# them.  It is dist/ without the signatures, the key and the keyring
# packages, and without what they change.  They change the RPM repository's
# packages, whose header and payload are the same, both repositories'
# indexes, and SHA256SUMS.
unsigned_release() {
    local unsigned=$1 log=$2 key=$3 package refusal
    grep '^repositories: no HI_SIGNING_KEY, so the repositories are unsigned' "$log"
    if find "$unsigned" -name InRelease -o -name '*.gpg' -o -name '*.asc' \
        -o -name 'hi-archive-keyring*' | grep .; then
        echo "release: the release with no key holds signatures, a key or a" \
            "keyring package" >&2
        return 1
    fi
    for package in "$unsigned"/rpm/*.rpm; do
        if [[ $(rpm -qp --nosignature --qf '%{RSAHEADER:pgpsig}' "$package") != '(none)' ]]; then
            echo "release: $package of the release with no key is signed" >&2
            return 1
        fi
        # shellcheck disable=SC2016 # rpm expands it
        if ! cmp -s <(rpm -qp --nosignature --qf '%{SHA256HEADER} %{PAYLOADDIGEST}' "$package") \
            <(rpm -qp --nosignature --qf '%{SHA256HEADER} %{PAYLOADDIGEST}' "dist/rpm/${package##*/}"); then
            echo "release: $package of the release with no key is not dist/'s, unsigned" >&2
            return 1
        fi
    done
    # The publisher's key is there to sign with: what it refuses is the
    # release.
    if refusal=$(HI_SIGNING_KEY=$key GNUPGHOME=$PWD/build-logs/gnupg \
        tools/publish.sh "$unsigned" "$unsigned.published" 2>&1) ||
        [[ -e $unsigned.published ]] || [[ $refusal != *"so its repositories are unsigned"* ]]; then
        printf '%s\n' "$refusal"
        echo "release: tools/publish.sh published the release with no key," \
            "or refused it for another reason than that" >&2
        return 1
    fi
    GNUPGHOME=$PWD/build-logs/gnupg gpgconf --kill gpg-agent
    echo "release: as it should, $refusal"
    tests/same-release.sh dist "$unsigned" \
        '^[.]/(hi-archive-keyring[._-].*|SHA256SUMS([.]asc)?|apt/dists/.*|apt/pool/main/h/hi/hi-archive-keyring_.*|rpm/.*)$'
    echo "the release with no key says so, its repositories are unsigned," \
        "tools/publish.sh refuses them, and the rest is dist/'s"
}

release_step
