#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the release's package repositories in DIST, from its packages and
# from the source packages in SOURCES (the .dsc with what it names, and
# the source RPM): DIST/apt, an APT repository of every .deb and the
# source package, its indexes made by apt-ftparchive, with by-hash; and
# DIST/rpm, an RPM repository of every .rpm and the source RPM, its
# repodata/ made by createrepo_c.  Beside them in DIST, what a user adds
# to their system: hi.sources for apt, hi.repo for dnf, both pointing at
# HI_REPOSITORY_URL (https://hi.invalid, a name that resolves nowhere,
# until there is a published address), and the public key, armoured and
# as a binary keyring.
#
# With HI_SIGNING_KEY set (a key id of a secret key in GNUPGHOME, or in
# ~/.gnupg), the key files hold its public key, and HI_ROTATION_KEY's
# too where that is set (the other key, while the keys change), and the
# repositories are signed by it: Release as InRelease and
# Release.gpg, every .rpm by rpmsign, and repodata/repomd.xml as
# repomd.xml.asc.  Every signature is dated by the commit
# (SOURCE_DATE_EPOCH), so that the same key signs the same release with
# the same bytes (gpg's RSA and Ed25519 signatures are deterministic).  Without
# it, the repositories are made unsigned, which tools/publish.sh refuses.
# Times come from SOURCE_DATE_EPOCH, which tools/release.sh sets.
#
# With a key, the hi-archive-keyring packages, which install the key
# files, go into the repositories too (tools/keyring-packages.sh).
#
# --check checks only what the signing needs (the tools, the address, the
# key, its date, its expiry), as the release does before it builds anything.
#
# usage: tools/repositories.sh --check | DIST SOURCES
set -euo pipefail
if [[ $# == 1 && $1 == --check ]]; then
    dist='' sources=''
elif (($# == 2)); then
    dist=$(realpath -e "$1")
    sources=$(realpath -e "$2")
else
    echo "usage: tools/repositories.sh --check | DIST SOURCES" >&2
    exit 2
fi
base=${HI_REPOSITORY_URL:-https://hi.invalid}
key=${HI_SIGNING_KEY-}
suite=stable
: "${SOURCE_DATE_EPOCH:?must be the commit time, which tools/release.sh sets}"
for tool in apt-ftparchive createrepo_c gpg rpmsign; do
    if ! command -v "$tool" >/dev/null; then
        echo "repositories: $tool is needed (Debian: apt-get install" \
            "apt-utils createrepo-c gnupg rpm)" >&2
        exit 1
    fi
done
# Users fetch the key from there: over plain HTTP, anyone between could
# hand them another.
if [[ $base != https://* ]]; then
    echo "repositories: HI_REPOSITORY_URL is $base; it must be an https://" \
        "address, as users fetch the key from it" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# quietly COMMAND...: COMMAND, whose standard error is shown only if it
# fails (gpg warns of the faked time at every signature, and rpmsign that
# it has no terminal).
quietly() {
    if ! "$@" 2>"$work/errors"; then
        cat "$work/errors" >&2
        return 1
    fi
}
# sign ARG...: gpg, signing with the key as at the commit's time.
sign() {
    quietly gpg --batch --no-tty --faked-system-time "$SOURCE_DATE_EPOCH!" \
        --local-user "$key" "$@"
}
if [[ -n $key ]]; then
    if ! created=$(gpg --batch --with-colons --list-secret-keys "$key" 2>/dev/null |
        awk -F: '$1 == "sec" {print $6; exit}') || [[ -z $created ]]; then
        echo "repositories: HI_SIGNING_KEY is $key, which names no secret" \
            "key in ${GNUPGHOME:-~/.gnupg}" >&2
        exit 1
    fi
    # gpg refuses a signature dated before its key was made.
    if ((created > SOURCE_DATE_EPOCH)); then
        echo "repositories: $key was made on $(date -u -d "@$created")," \
            "after the commit ($(date -u -d "@$SOURCE_DATE_EPOCH")), whose" \
            "time the signatures take: sign with a key older than the commit" >&2
        exit 1
    fi
    if ! sign --detach-sign --output "$work/probe.sig" /dev/null; then
        echo "repositories: gpg cannot sign with $key, as it says above (a" \
            "key with a passphrase needs its gpg-agent to hold it already)" >&2
        exit 1
    fi
fi
# Clients check the key's expiry at their own time, not the commit's, at
# which gpg signs (and refuses a revoked key): a key that has expired, or
# will within 30 days, would publish what they refuse.
if [[ -n $key ]]; then
    expires=$(gpg --batch --with-colons --list-keys "$key" 2>/dev/null |
        awk -F: '$1 == "pub" {print ($7 == "" ? "never" : $7); exit}')
    if [[ $expires != never ]] && ((expires < $(date +%s) + 30 * 86400)); then
        when="expires on $(date -u -d "@$expires"), in less than 30 days"
        ((expires > $(date +%s))) || when="expired on $(date -u -d "@$expires")"
        echo "repositories: $key $when: extend it, and publish its public" \
            "key again (RELEASING.md)" >&2
        exit 1
    fi
fi
if [[ -n ${HI_ROTATION_KEY-} ]] &&
    ! gpg --batch --list-keys "$HI_ROTATION_KEY" >/dev/null 2>&1; then
    echo "repositories: HI_ROTATION_KEY is $HI_ROTATION_KEY, which names no" \
        "public key in ${GNUPGHOME:-~/.gnupg}" >&2
    exit 1
fi
[[ -n $dist ]] || exit 0

if [[ -n $key ]]; then
    # Only the keys and their own signatures, not those of others on them:
    # the signing key, and while the keys change the other one.
    keys=("$key")
    [[ -n ${HI_ROTATION_KEY-} ]] && keys+=("$HI_ROTATION_KEY")
    quietly gpg --batch --export-options export-minimal --export "${keys[@]}" \
        >"$dist/hi-archive-keyring.gpg"
    quietly gpg --batch --export-options export-minimal --armor --export "${keys[@]}" \
        >"$dist/hi-archive-keyring.asc"
else
    echo "repositories: no HI_SIGNING_KEY, so the repositories are unsigned," \
        "and tools/publish.sh refuses to publish them (RELEASING.md)"
fi

# The keyring packages, hi-archive-keyring, whose upgrades bring a change
# of keys to apt and dnf: made only where there is a key.
if [[ -n $key ]]; then
    "$(dirname "$0")/keyring-packages.sh" "$dist"
fi

# The APT repository: every .deb and the source package in its pool, an
# index for each machine and for the sources, and Release over them.
apt=$dist/apt
pool=$apt/pool/main/h/hi
mkdir -p "$pool" "$apt/dists/$suite/main/source"
cp "$dist"/*.deb "$sources"/*.dsc "$sources"/*.debian.tar.* \
    "$sources"/*.orig.tar.* "$pool/"
machines=$("$(dirname "$0")/machines.sh" machine | tr '\n' ' ')
machines=${machines% }
for machine in $machines; do
    mkdir -p "$apt/dists/$suite/main/binary-$machine"
done
cat >"$work/apt-ftparchive.conf" <<END
Dir { ArchiveDir "$apt"; CacheDir "$work"; };
Default {
    Packages::Compress ". gzip xz";
    Sources::Compress ". gzip xz";
    Contents::Compress "gzip";
};
TreeDefault { Directory "pool/\$(SECTION)"; SrcDirectory "pool/\$(SECTION)"; };
Tree "dists/$suite" { Sections "main"; Architectures "$machines source"; };
END
# apt-ftparchive, which goes on after an error, and exits 0: what it
# says of one fails the release.
apt_ftparchive() {
    quietly apt-ftparchive -q=2 -o APT::FTPArchive::DoByHash=true \
        -o APT::FTPArchive::Release::Origin=hi \
        -o APT::FTPArchive::Release::Label=hi \
        -o APT::FTPArchive::Release::Suite="$suite" \
        -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Architectures="$machines" \
        -o APT::FTPArchive::Release::Description="hi's own packages" \
        -o APT::FTPArchive::Release::Date="$(date -uR -d "@$SOURCE_DATE_EPOCH")" \
        "$@"
    if grep -E '^(E|W): ' "$work/errors" >&2; then
        echo "repositories: apt-ftparchive $1 failed" >&2
        return 1
    fi
}
(
    cd "$apt"
    apt_ftparchive generate "$work/apt-ftparchive.conf"
    apt_ftparchive release "dists/$suite" >"$work/Release"
)
mv "$work/Release" "$apt/dists/$suite/Release"
if [[ -n $key ]]; then
    sign --clearsign --output "$apt/dists/$suite/InRelease" "$apt/dists/$suite/Release"
    sign --armor --detach-sign --output "$apt/dists/$suite/Release.gpg" \
        "$apt/dists/$suite/Release"
fi

# The RPM repository: every .rpm and the source RPM, each signed, and
# repodata/ over them, its times the commit's (a package's own time in it
# is its file's).
rpm=$dist/rpm
mkdir -p "$rpm"
cp "$dist"/*.rpm "$sources"/*.src.rpm "$rpm/"
if [[ -n $key ]]; then
    quietly rpmsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" \
        --define "_gpg_sign_cmd_extra_args --faked-system-time $SOURCE_DATE_EPOCH!" \
        --addsign "$rpm"/*.rpm >/dev/null
fi
touch -d "@$SOURCE_DATE_EPOCH" "$rpm"/*.rpm
createrepo_c --quiet --no-database --general-compress-type=gz \
    --revision "$SOURCE_DATE_EPOCH" --set-timestamp-to-revision "$rpm" >/dev/null
if [[ -n $key ]]; then
    sign --armor --detach-sign --output "$rpm/repodata/repomd.xml.asc" \
        "$rpm/repodata/repomd.xml"
fi

# What a user adds: apt's deb822 source and dnf's repository file.
cat >"$dist/hi.sources" <<END
# hi's packages, for /etc/apt/sources.list.d/; the keys that sign them
# are in Signed-By's file, which the package hi-archive-keyring installs,
# and at $base/hi-archive-keyring.gpg.
Types: deb deb-src
URIs: $base/apt
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/hi-archive-keyring.gpg
END
cat >"$dist/hi.repo" <<END
# hi's packages, for /etc/yum.repos.d/; the keys that sign them are in
# gpgkey's file, which the package hi-archive-keyring installs, and at
# $base/hi-archive-keyring.asc.
[hi]
name=hi
baseurl=$base/rpm
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-hi
END

# Everything that a copy keeps, and a web server may show, is dated by
# the commit and readable by all.
chmod -R u=rwX,go=rX "$apt" "$rpm"
find "$apt" "$rpm" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
