#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the release's package repositories in DIST, from its packages and
# from the source packages in SOURCES (the .dsc with what it names, and the
# source RPM).  DIST/apt is an APT repository of every .deb and the source
# package, its indexes made by apt-ftparchive, with by-hash.  DIST/rpm is an
# RPM repository of every .rpm and the source RPM, its repodata/ made by
# createrepo_c.  Beside them in DIST go the files that a user adds to their
# system.  hi.sources for apt and hi.repo for dnf both point at
# HI_REPOSITORY_URL.  Until there is a published address, that is
# https://hi.invalid, a name that resolves nowhere.  The public key goes
# there too, armoured and as a binary keyring.
#
# HI_SIGNING_KEY may be set to a key id of a secret key in GNUPGHOME, or in
# ~/.gnupg.  The key files then hold its public key, and HI_ROTATION_KEY's
# too where that is set (the other key, while the keys change).  The key
# signs the repositories: Release as InRelease and Release.gpg, every .rpm
# by rpmsign, and repodata/repomd.xml as repomd.xml.asc.  Every signature is
# dated by the commit (SOURCE_DATE_EPOCH), so that the same key signs the
# same release with the same bytes.  gpg's RSA and Ed25519 signatures are
# deterministic.  Without a key, the repositories are made unsigned, which
# tools/publish.sh refuses.  Times come from SOURCE_DATE_EPOCH, which
# tools/release.sh sets.  The Release's Date, and its Valid-Until a week
# later, are the commit's until tools/publish.sh dates them anew.
#
# With a key, the hi-archive-keyring packages, which install the key
# files, go into the repositories too (tools/keyring-packages.sh).
#
# --check checks only what the signing needs (the tools, the address, the
# key, its dates and its expiry), as the release does before it builds
# anything.  The other modes are the parts that tools/publish.sh shares with
# the release, so that each is written once.  --check-key checks the key
# alone.  --keys writes the public key files into DIR, and --user-files
# writes hi.sources and hi.repo into DIR.  --sign signs FILE as FILE.asc.
# --sign-indexes dates the Release files of TREE and signs them and
# repomd.xml.  These modes all work as at SOURCE_DATE_EPOCH.
#
# HI_ROTATION_KEY, a fingerprint, is the one other key that the key files
# hold while the signing key changes (RELEASING.md).  It is the next key
# before the switch, or the one before after it.
#
# usage: tools/repositories.sh --check | --check-key | --keys DIR |
#            --user-files DIR | --sign FILE | --sign-indexes TREE | DIST SOURCES
set -euo pipefail
usage() {
    echo "usage: tools/repositories.sh --check | --check-key | --keys DIR |" \
        "--user-files DIR | --sign FILE | --sign-indexes TREE | DIST SOURCES" >&2
    exit 2
}
mode=build dist='' sources='' target=''
if [[ $# == 1 && $1 == --check* ]]; then
    mode=${1#--}
elif [[ $# == 2 && $1 == --* ]]; then
    mode=${1#--} target=$2
elif (($# == 2)); then
    dist=$(realpath -e "$1")
    sources=$(realpath -e "$2")
else
    usage
fi
case $mode in
build | check | check-key | keys | user-files | sign | sign-indexes) ;;
*) usage ;;
esac
base=${HI_REPOSITORY_URL:-https://hi.invalid}
key=${HI_SIGNING_KEY-}
rotation=${HI_ROTATION_KEY-}
# The suite's name and codename are the project's own: a user's pin of
# Debian's a=stable or n=bookworm does not take hi's repository with it.
suite=hi
# A signed Release is valid for a week from its Date.  A mirror or a man in
# the middle that serves an old one is refused a week after it was signed,
# at most.  tools/publish.sh dates and signs it anew when it publishes, and
# when it refreshes, daily (RELEASING.md).
lifetime=$((7 * 24 * 3600))
tools=(gpg)
[[ $mode == build || $mode == check ]] && tools+=(apt-ftparchive createrepo_c rpmsign)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "repositories: $tool is needed (Debian: apt-get install" \
            "apt-utils createrepo-c gnupg rpm)" >&2
        exit 1
    fi
done
if [[ $mode != keys && $mode != user-files ]]; then
    : "${SOURCE_DATE_EPOCH:?must be the time that it signs at, which tools/release.sh sets to the commit time}"
fi
# Users fetch the key from there: over plain HTTP, anyone between could
# hand them another.
if [[ $base != https://* ]]; then
    echo "repositories: HI_REPOSITORY_URL is $base; it must be an https://" \
        "address, as users fetch the key from it" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# quietly holds back what gpg and rpmsign say when they succeed: gpg warns
# of the faked time at every signature, and rpmsign that it has no
# terminal.
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"
# sign ARG...: gpg, signing with the key as at SOURCE_DATE_EPOCH.
sign() {
    quietly gpg --batch --no-tty --yes --faked-system-time "$SOURCE_DATE_EPOCH!" \
        --local-user "$key" "$@"
}
# day TIME: TIME, in seconds since the epoch, as a Release file dates.
day() { date -uR -d "@$1"; }

# check_key: the key can sign at SOURCE_DATE_EPOCH, and is still valid at
# the Valid-Until of what it signs then, and 30 days from now.  The rotation
# key is a fingerprint of a public key here.
check_key() {
    local created expires line when
    if [[ -z $key ]]; then
        echo "repositories: HI_SIGNING_KEY names no key to sign with" >&2
        exit 1
    fi
    if ! line=$(gpg --batch --with-colons --list-secret-keys "$key" 2>/dev/null |
        awk -F: '$1 == "sec" {print $6, $7; exit}') || [[ -z $line ]]; then
        echo "repositories: HI_SIGNING_KEY is $key, which names no secret" \
            "key in ${GNUPGHOME:-~/.gnupg}" >&2
        exit 1
    fi
    read -r created expires <<<"$line"
    # gpg refuses a signature dated before its key was made.
    if ((created > SOURCE_DATE_EPOCH)); then
        echo "repositories: $key was made on $(date -u -d "@$created")," \
            "after $(date -u -d "@$SOURCE_DATE_EPOCH") (the commit's time, at a" \
            "release), whose time the signatures take: sign with an older key" >&2
        exit 1
    fi
    if [[ -n $expires ]] && ((expires <= SOURCE_DATE_EPOCH)); then
        echo "repositories: $key expired on $(date -u -d "@$expires"), before" \
            "$(date -u -d "@$SOURCE_DATE_EPOCH"), the time that it signs at:" \
            "extend it or change it (RELEASING.md)" >&2
        exit 1
    fi
    if [[ -n $expires ]] && ((expires <= SOURCE_DATE_EPOCH + lifetime)); then
        echo "repositories: $key expires on $(date -u -d "@$expires"), before" \
            "the Valid-Until of what it signs, $(date -u -d "@$((SOURCE_DATE_EPOCH + lifetime))"):" \
            "extend it or change it (RELEASING.md)" >&2
        exit 1
    fi
    if ! sign --detach-sign --output "$work/probe.sig" /dev/null; then
        echo "repositories: gpg cannot sign with $key, as it says above (a" \
            "key with a passphrase needs its gpg-agent to hold it already)" >&2
        exit 1
    fi
    # Clients check the key's expiry at their own time, not at the time that
    # gpg signs at (which refuses a revoked key).  A key that has expired,
    # or will within 30 days, would publish what they refuse.
    if [[ -n $expires ]] && ((expires < $(date +%s) + 30 * 86400)); then
        when="expires on $(date -u -d "@$expires"), in less than 30 days"
        ((expires > $(date +%s))) || when="expired on $(date -u -d "@$expires")"
        echo "repositories: $key $when: extend it, and publish its public" \
            "key again (RELEASING.md)" >&2
        exit 1
    fi
    check_rotation_key
}
check_rotation_key() {
    [[ -n $rotation ]] || return 0
    if [[ ! $rotation =~ ^[0-9A-Fa-f]{40}$ ]] ||
        ! gpg --batch --list-keys "$rotation" >/dev/null 2>&1; then
        echo "repositories: HI_ROTATION_KEY is $rotation, which is not the" \
            "fingerprint of a public key in ${GNUPGHOME:-~/.gnupg}" >&2
        exit 1
    fi
}

# export_keys DIR: write the public key files in DIR, hi-archive-keyring.gpg
# (binary, for apt) and .asc (armoured, for dnf).  They hold the key and the
# rotation key, in that order, each with only its own signatures, not those
# of others on it.  They go through a keyring of their own, whose order is
# theirs, whatever the order of the keyring that they come from.
export_keys() {
    local home=$work/keys names=("$key") name
    [[ -n $rotation ]] && names+=("$rotation")
    mkdir -m 700 "$home"
    for name in "${names[@]}"; do
        quietly gpg --batch --export-options export-minimal --export "$name"
    done >"$work/keys.gpg"
    quietly gpg --batch --homedir "$home" --import "$work/keys.gpg"
    if [[ $(gpg --batch --homedir "$home" --with-colons --list-keys 2>/dev/null |
        grep -c '^pub:') != "${#names[@]}" ]]; then
        echo "repositories: ${names[*]}: not ${#names[@]} keys of" \
            "${GNUPGHOME:-~/.gnupg}, one each (HI_SIGNING_KEY, HI_ROTATION_KEY)" >&2
        exit 1
    fi
    quietly gpg --batch --homedir "$home" --export >"$1/hi-archive-keyring.gpg"
    quietly gpg --batch --homedir "$home" --armor --export >"$1/hi-archive-keyring.asc"
}

# write_user_files DIR: what a user adds, apt's deb822 source and dnf's
# repository file, for the address, in DIR.
write_user_files() {
    cat >"$1/hi.sources" <<END
# hi's packages, for /etc/apt/sources.list.d/; the keys that sign them
# are in Signed-By's file, which the package hi-archive-keyring installs,
# and at $base/hi-archive-keyring.gpg.
Types: deb deb-src
URIs: $base/apt
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/hi-archive-keyring.gpg
END
    # dnf fetches the index again after 6 hours, not dnf's 48, and a
    # repository that it cannot fetch or check fails dnf, not just warns.
    cat >"$1/hi.repo" <<END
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
metadata_expire=6h
skip_if_unavailable=False
END
}

# sign_indexes TREE: date each Release of TREE's APT repository by
# SOURCE_DATE_EPOCH, valid for the lifetime from it.  Sign it as InRelease
# and Release.gpg, and sign the RPM repository's repomd.xml as
# repomd.xml.asc.  The rest of each Release stays as it is.
sign_indexes() {
    local release
    for release in "$1"/apt/dists/*/Release; do
        if ! grep -q '^Date: ' "$release" || ! grep -q '^Valid-Until: ' "$release"; then
            echo "repositories: $release has no Date or no Valid-Until to set" >&2
            exit 1
        fi
        sed -e "s/^Date: .*/Date: $(day "$SOURCE_DATE_EPOCH")/" \
            -e "s/^Valid-Until: .*/Valid-Until: $(day $((SOURCE_DATE_EPOCH + lifetime)))/" \
            "$release" >"$work/Release"
        cat "$work/Release" >"$release"
        sign --clearsign --output "${release%/Release}/InRelease" "$release"
        sign --armor --detach-sign --output "$release.gpg" "$release"
    done
    sign --armor --detach-sign --output "$1/rpm/repodata/repomd.xml.asc" \
        "$1/rpm/repodata/repomd.xml"
}

case $mode in
check)
    [[ -z $key ]] || check_key
    exit 0
    ;;
check-key) check_key ;;
keys) export_keys "$target" ;;
user-files) write_user_files "$target" ;;
sign) sign --armor --detach-sign --output "$target.asc" "$target" ;;
sign-indexes) sign_indexes "$target" ;;
esac
[[ $mode == build ]] || exit 0

# The key files, and the keyring packages, hi-archive-keyring, whose
# upgrades bring a change of keys to apt and dnf: made only where there
# is a key.
if [[ -n $key ]]; then
    export_keys "$dist"
    "$(dirname "$0")/keyring-packages.sh" "$dist"
else
    echo "repositories: no HI_SIGNING_KEY, so the repositories are unsigned," \
        "and tools/publish.sh refuses to publish them (RELEASING.md)"
fi

# The APT repository: every .deb but the debug packages (hi-dbgsym), and
# the source package, in its pool, an index for each machine and for the
# sources, and Release over them.  The debug packages stay in dist/, as
# Debian serves its own from an archive of their own.
apt=$dist/apt
pool=$apt/pool/main/h/hi
mkdir -p "$pool" "$apt/dists/$suite/main/source"
shopt -s extglob
cp "$dist"/!(*-dbgsym_*).deb "$sources"/*.dsc "$sources"/*.debian.tar.* \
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
        -o APT::FTPArchive::Release::Codename="$suite" \
        -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Architectures="$machines" \
        -o APT::FTPArchive::Release::Description="hi's own packages" \
        -o APT::FTPArchive::Release::Date="$(day "$SOURCE_DATE_EPOCH")" \
        -o APT::FTPArchive::Release::ValidTime="$lifetime" \
        -o APT::FTPArchive::Release::Valid-Until="$(day $((SOURCE_DATE_EPOCH + lifetime)))" \
        "$@"
    if grep -E '^(E|W): ' <<<"$quietly_errors" >&2; then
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

# The RPM repository: every .rpm but the debug packages (hi-debuginfo),
# and the source RPM, each signed, and repodata/ over them, its times the
# commit's (a package's own time in it is its file's).
rpm=$dist/rpm
mkdir -p "$rpm"
cp "$dist"/!(*-debuginfo-*).rpm "$sources"/*.src.rpm "$rpm/"
if [[ -n $key ]]; then
    quietly rpmsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" \
        --define "_gpg_sign_cmd_extra_args --faked-system-time $SOURCE_DATE_EPOCH!" \
        --addsign "$rpm"/*.rpm >/dev/null
fi
touch -d "@$SOURCE_DATE_EPOCH" "$rpm"/*.rpm
createrepo_c --quiet --no-database --general-compress-type=gz \
    --revision "$SOURCE_DATE_EPOCH" --set-timestamp-to-revision "$rpm" >/dev/null
[[ -z $key ]] || sign_indexes "$dist"

# Write the files that a user adds.
write_user_files "$dist"

# Everything that a copy keeps, and a web server may show, is dated by
# the commit and readable by all.
chmod -R u=rwX,go=rX "$apt" "$rpm"
find "$apt" "$rpm" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
