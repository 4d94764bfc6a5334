#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Publish the release in RELEASE (dist/, as tools/release.sh makes it) at
# DESTINATION.  DESTINATION is a directory that a web server serves at the
# release's HI_REPOSITORY_URL, on this machine or, as rsync names it, on
# another (HOST:PATH).  Publishing is checking, then copying, then dating.
# It publishes only what the release made, signed by HI_SIGNING_KEY, and
# copies nothing if any check fails.  HI_SIGNING_KEY is the publisher's key,
# its fingerprint or long key id, whose secret key is in GNUPGHOME.  Every
# file is listed by SHA256SUMS (signed as SHA256SUMS.asc) or by an index
# whose signature verifies.  Its hash is the one listed.  There is no other
# file, no symlink, nothing writable by others than its owner.  The key
# files are exactly the public keys of HI_SIGNING_KEY and HI_ROTATION_KEY
# (when set).  hi.sources and hi.repo are exactly what tools/repositories.sh
# writes for HI_REPOSITORY_URL.  The key must not expire before the
# Release's Valid-Until.  The release must be no older than the one at
# DESTINATION, by version and by the RPM repository's revision (its commit's
# time), unless --allow-older is given.
#
# The files go in place in two steps, each file renamed into place by rsync.
# First go everything that the indexes name, then the signed indexes, dated
# now (tools/repositories.sh --sign-indexes).  The second step puts them all
# in place at once at the end of the transfer (--delay-updates).  InRelease
# is signed in itself; each detached signature goes in place beside its file
# in that last step.  What DESTINATION holds of earlier releases stays.
#
# --refresh dates the release at DESTINATION anew.  It sets its Release's
# Date and Valid-Until, and signs its InRelease, Release.gpg and
# repomd.xml.asc now.  It first makes the checks that apply to the indexes,
# keys and user files that it fetches from there.  Nothing else changes.
#
# usage: HI_SIGNING_KEY=KEY tools/publish.sh [--allow-older] RELEASE DESTINATION
#        HI_SIGNING_KEY=KEY tools/publish.sh --refresh DESTINATION
set -euo pipefail
umask 022
usage() {
    echo "usage: HI_SIGNING_KEY=KEY tools/publish.sh [--allow-older] RELEASE DESTINATION" >&2
    echo "       HI_SIGNING_KEY=KEY tools/publish.sh --refresh DESTINATION" >&2
    exit 2
}
allow_older='' refresh=''
case ${1-} in
--allow-older) allow_older=yes && shift ;;
--refresh) refresh=yes && shift ;;
esac
if [[ -n $refresh ]]; then
    (($# == 1)) || usage
    release='' destination=$1 failure="${1:-DESTINATION} is not refreshed"
else
    (($# == 2)) || usage
    release=${1%/} destination=$2 failure="$1 is not published"
fi
repositories=$(dirname "$0")/repositories.sh
for tool in gpg gpgv rpmkeys rsync dpkg; do
    if ! command -v "$tool" >/dev/null; then
        echo "publish: $tool is needed (Debian: apt-get install dpkg gnupg gpgv rpm rsync)" >&2
        exit 1
    fi
done
refuse() {
    echo "publish: $failure: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The time that the indexes are dated and signed at.
now=$(date +%s)

# DESTINATION names a directory, here or on another host, that is not
# the root: rsync would put the release's files in /.
if [[ -z $destination ]]; then
    refuse "DESTINATION is empty"
fi
[[ $destination != -* ]] || refuse "DESTINATION $destination looks like an option"
if [[ $destination =~ ^[^/]*: ]]; then
    # What the other host's symlinks resolve to cannot be seen from here.
    path=${destination#*:}
    [[ $path == /* ]] ||
        refuse "DESTINATION $destination is not an absolute path on its host"
    [[ $(realpath -ms -- "$path") != / ]] ||
        refuse "DESTINATION $destination is the root directory of its host"
elif [[ $(realpath -m -- "$destination") == / ]]; then
    refuse "DESTINATION $destination is the root directory"
fi

# The key is the one that the publisher names: no other key's release, a
# CI run's say, is published by mistake.  It signs now, and still signs at
# the Valid-Until of what it signs now.
[[ -n ${HI_SIGNING_KEY-} ]] ||
    refuse "HI_SIGNING_KEY does not name the key that it must be signed with"
wanted=${HI_SIGNING_KEY^^}
wanted=${wanted#0X}
[[ $wanted =~ ^([0-9A-F]{16}|[0-9A-F]{40})$ ]] ||
    refuse "HI_SIGNING_KEY is $HI_SIGNING_KEY, not a key's fingerprint or long key id"
SOURCE_DATE_EPOCH=$now "$repositories" --check-key ||
    refuse "HI_SIGNING_KEY cannot sign it now, as said above"
# Only one publishing or refresh of a destination runs at a time, on this
# machine.  A refresh that fetched the indexes before a publishing put new
# ones in place would put the old ones back.
exec 9>"${TMPDIR:-/tmp}/hi-publish-$(printf '%s' "$destination" | sha256sum | cut -c 1-16).lock"
flock 9
# The signatures are the signing key's alone: HI_ROTATION_KEY is in the
# key files for users, not a signer of this release.
gpg --batch --export-options export-minimal --export "$HI_SIGNING_KEY" >"$work/signer.gpg"
gpg --batch --export-options export-minimal --armor --export "$HI_SIGNING_KEY" \
    >"$work/signer.asc"
# What the release must hold, as tools/repositories.sh writes it.
mkdir "$work/expected"
"$repositories" --keys "$work/expected"
"$repositories" --user-files "$work/expected"

# check_files DIR: DIR holds only files and directories, none of them
# writable by others than its owner.
check_files() {
    local found
    found=$(cd "$1" && find . ! -type f ! -type d -printf '%P\n' -quit)
    [[ -z $found ]] ||
        refuse "it holds $found, which is not a file or a directory (a symlink, say)"
    found=$(cd "$1" && find . -perm /022 -printf '%p\n' -quit)
    [[ -z $found ]] || refuse "${found#./} is writable by others than its owner"
}

# check_given DIR: the key files and the user files are what
# tools/repositories.sh writes for this key and this address.
check_given() {
    local file
    for file in hi-archive-keyring.gpg hi-archive-keyring.asc; do
        [[ -f $1/$file ]] || refuse "it holds no $file, so its repositories are" \
            "unsigned (tools/release.sh signs them with HI_SIGNING_KEY)"
        cmp -s "$work/expected/$file" "$1/$file" ||
            refuse "its $file is not exactly the public key of HI_SIGNING_KEY" \
                "${HI_ROTATION_KEY:+and HI_ROTATION_KEY }and nothing else"
    done
    for file in hi.sources hi.repo; do
        if ! diff -u "$work/expected/$file" "$1/$file" >&2; then
            refuse "its $file is not what tools/repositories.sh writes for" \
                "${HI_REPOSITORY_URL:-https://hi.invalid}"
        fi
    done
}

# verify SIGNATURE [FILE]: the signature verifies with the signing key;
# the text that a signature in itself signs is $work/signed.
verify() {
    gpgv --keyring "$work/signer.gpg" --output "$work/signed" "$@" >"$work/gpgv.log" 2>&1 || {
        cat "$work/gpgv.log" >&2
        refuse "the signature ${2:+of $2 }in $1 does not verify with HI_SIGNING_KEY"
    }
}

# check_signatures DIR: SHA256SUMS and every index verify, and each
# InRelease holds its Release, byte for byte.
check_signatures() {
    local release
    [[ -f $1/SHA256SUMS.asc ]] || refuse "its SHA256SUMS is not signed (no SHA256SUMS.asc)"
    verify "$1/SHA256SUMS.asc" "$1/SHA256SUMS"
    release=("$1"/apt/dists/*/Release)
    [[ -f ${release[0]} ]] || refuse "it holds no APT repository"
    for release in "${release[@]}"; do
        verify "${release%/Release}/InRelease"
        cmp -s "$work/signed" "$release" ||
            refuse "${release%/Release}/InRelease and $release say different things"
        verify "$release.gpg" "$release"
    done
    [[ -f $1/rpm/repodata/repomd.xml.asc ]] ||
        refuse "its RPM repository's repomd.xml is unsigned"
    verify "$1/rpm/repodata/repomd.xml.asc" "$1/rpm/repodata/repomd.xml"
}

# listed DIR: print "SHA256  PATH" of every file that DIR's SHA256SUMS and
# its indexes name.  These are the files of the top and each Release's index
# files with their by-hash copies.  They are also the pool's files, by the
# Packages and Sources indexes; repodata's files, by repomd.xml; and the RPM
# packages, by primary.xml.
listed() {
    local top=$1 file
    cat "$top/SHA256SUMS"
    for file in "$top"/apt/dists/*/Release; do
        awk -v at="${file#"$top/"}" 'BEGIN { sub(/Release$/, "", at) }
            /^[^ ]/ { section = $1; next }
            NF == 3 && (section == "SHA256:" || section == "SHA512:") {
                dir = $3; sub(/[^/]*$/, "", dir)
                if (section == "SHA256:") sha256[$3] = $1
                print sha256[$3] "  " at dir "by-hash/" substr(section, 1, 6) "/" $1
                if (section == "SHA256:") print $1 "  " at $3
            }' "$file"
    done
    for file in "$top"/apt/dists/*/*/binary-*/Packages; do
        awk '/^Filename: / { name = $2 } /^SHA256: / { print $2 "  apt/" name }' "$file"
    done
    for file in "$top"/apt/dists/*/*/source/Sources; do
        awk '/^Directory: / { dir = $2 } /^[^ ]/ { section = $1 }
            section == "Checksums-Sha256:" && NF == 3 { print $1 "  apt/" dir "/" $3 }' "$file"
    done
    file=$top/rpm/repodata/repomd.xml
    listed_by_repodata <"$file"
    while read -r file; do
        [[ ! -f $top/rpm/$file ]] || zcat "$top/rpm/$file" | listed_by_repodata
    done < <(grep -o 'repodata/[0-9a-f]*-primary[.]xml[.]gz' "$file" | sort -u)
}
# listed_by_repodata: "SHA256  rpm/PATH" of each <checksum>, then
# <location>, of the XML on standard input, as createrepo_c writes them.
listed_by_repodata() {
    sed -n 's|^ *<checksum type="sha256"[^>]*>\([0-9a-f]*\)</checksum>$|\1|p
        s|^ *<location href="\([^"]*\)"/>$|\1|p' | paste -d ' ' - - |
        awk '{ print $1 "  rpm/" $2 }'
}

# check_listed DIR [--ignore-missing]: every file that DIR's lists name has
# the hash listed.  With --ignore-missing, at a destination, whose packages
# are not fetched, a file may also be missing.  Without it, DIR holds no
# other file but the signed lists themselves.
check_listed() {
    local top=$1 found
    listed "$top" | sort -u >"$work/listed"
    if ! (cd "$top" && sha256sum --check --quiet --strict ${2+"$2"} "$work/listed") \
        >"$work/sums" 2>&1; then
        cat "$work/sums" >&2
        refuse "its files are not those that its SHA256SUMS and indexes list, as said above"
    fi
    [[ -z ${2-} ]] || return 0
    {
        cut -c 67- "$work/listed"
        printf '%s\n' SHA256SUMS SHA256SUMS.asc rpm/repodata/repomd.xml \
            rpm/repodata/repomd.xml.asc
        (cd "$top" && find apt/dists -mindepth 2 -maxdepth 2 -type f \
            -regex '.*/\(InRelease\|Release\|Release[.]gpg\)')
    } | sort -u >"$work/names"
    found=$(cd "$top" && find . -type f -printf '%P\n' | sort | comm -23 - "$work/names" | sed -n 1p)
    [[ -z $found ]] || refuse "it holds $found, which neither SHA256SUMS nor an index lists"
}

# check_packages DIR: every package of the RPM repository is signed by
# the key (an unsigned one passes --checksig on its digests alone).
check_packages() {
    local package
    rpmkeys --dbpath "$work/rpmdb" --import "$work/signer.asc"
    for package in "$1"/rpm/*.rpm; do
        if ! rpmkeys --dbpath "$work/rpmdb" --checksig "$package" >"$work/checksig" 2>&1 ||
            ! grep -q ' signatures OK$' "$work/checksig"; then
            refuse "$(cat "$work/checksig")"
        fi
    done
}

# check_tree DIR [--ignore-missing]: every check of what DIR holds.  A
# published release's key files and user files were held to the key and the
# address when it was published.  At a refresh (--ignore-missing), the
# signed SHA256SUMS holds them to what was published, whatever this clone's
# tools/repositories.sh now writes.
check_tree() {
    check_files "$1"
    [[ -n ${2-} ]] || check_given "$1"
    check_signatures "$1"
    check_listed "$@"
    [[ -n ${2-} ]] || check_packages "$1"
}

# fetch: what DESTINATION holds of the top's signed and given files, the
# APT repository's dists/ and the RPM repository's repodata/, in
# $work/published; nothing when DESTINATION does not exist yet.
fetch() {
    local status=0
    mkdir "$work/published"
    rsync --recursive --links --perms --times \
        --include='/SHA256SUMS*' --include='/hi-archive-keyring.*' --include='/hi.sources' \
        --include='/hi.repo' --include='/apt/' --include='/apt/dists/***' --include='/rpm/' \
        --include='/rpm/repodata/***' --exclude='*' \
        -- "$destination/" "$work/published/" 2>"$work/rsync.log" || status=$?
    # rsync's status 23 is a partial transfer: here, no such directory.
    if ((status == 23)) && [[ -z $(ls -A "$work/published") ]]; then
        return 1
    fi
    if ((status != 0)); then
        cat "$work/rsync.log" >&2
        refuse "rsync cannot fetch what $destination holds, as it says above"
    fi
}

# newest_version DIR: the newest version of hi in DIR's Packages indexes.
newest_version() {
    local version newest=''
    while read -r version; do
        if [[ -z $newest ]] || dpkg --compare-versions "$version" gt "$newest"; then
            newest=$version
        fi
    done < <(awk '/^Package: / { package = $2 }
        /^Version: / && package == "hi" { print $2 }' \
        "$1"/apt/dists/*/*/binary-*/Packages | sort -u)
    echo "$newest"
}
# revision DIR: the RPM repository's revision, its commit's time.
revision() {
    local found
    found=$(sed -n 's|^ *<revision>\([0-9]*\)</revision>$|\1|p' "$1/rpm/repodata/repomd.xml")
    [[ $found =~ ^[0-9]+$ ]] || refuse "$1/rpm/repodata/repomd.xml holds no one revision"
    echo "$found"
}
# check_dated DIR: the Release of DIR, as published, is dated before now,
# so that a client never sees it dated back (a clock behind, say).
check_dated() {
    local date
    while read -r date; do
        date=$(date +%s -d "$date")
        ((date <= now)) || refuse "the Release at $destination is dated" \
            "$(date -u -d "@$date"), after now: is this machine's clock behind?"
    done < <(sed -n 's/^Date: //p' "$1"/apt/dists/*/Release)
}

# check_not_older: the release is no older than the one at DESTINATION,
# by version and by revision, unless --allow-older is given.  The
# Release's Date there is the last refresh's, and no measure of age.
check_not_older() {
    local ours theirs
    if ! fetch || [[ ! -f $work/published/rpm/repodata/repomd.xml ]]; then
        echo "publish: $destination holds no release yet"
        return 0
    fi
    check_dated "$work/published"
    [[ -z $allow_older ]] || return 0
    ours=$(newest_version "$release") theirs=$(newest_version "$work/published")
    if [[ -n $theirs ]] && dpkg --compare-versions "$ours" lt "$theirs"; then
        refuse "it is hi $ours, older than the hi $theirs at $destination" \
            "(--allow-older publishes it all the same)"
    fi
    ours=$(revision "$release")
    theirs=$(revision "$work/published")
    if ((ours < theirs)); then
        refuse "its commit, of $(date -u -d "@$ours"), is older than that of the" \
            "release at $destination, of $(date -u -d "@$theirs"), as their RPM" \
            "repositories' revisions say (--allow-older publishes it all the same)"
    fi
}

# stage DIR: DIR's Release files and repomd.xml in $work/staged, dated
# now and signed, each signature checked.
stage() {
    local release
    mkdir "$work/staged"
    (cd "$1" && { find apt/dists -mindepth 2 -maxdepth 2 -name Release -type f &&
        echo rpm/repodata/repomd.xml; } | xargs -d '\n' cp --parents -p -t "$work/staged")
    SOURCE_DATE_EPOCH=$now "$repositories" --sign-indexes "$work/staged"
    for release in "$work"/staged/apt/dists/*/Release; do
        verify "${release%/Release}/InRelease"
        verify "$release.gpg" "$release"
    done
    verify "$work/staged/rpm/repodata/repomd.xml.asc" "$work/staged/rpm/repodata/repomd.xml"
}

# Every file is dated by the commit: rsync compares their contents, not
# their times and sizes, which a release signed again would keep.
copy=(rsync --recursive --perms --times --checksum)
if [[ -n $refresh ]]; then
    fetch || refuse "it holds no release to refresh"
    check_tree "$work/published" --ignore-missing
    check_dated "$work/published"
    stage "$work/published"
else
    check_tree "$release"
    check_not_older
    stage "$release"
    "${copy[@]}" --exclude='/apt/dists/*/InRelease' --exclude='/apt/dists/*/Release' \
        --exclude='/apt/dists/*/Release.gpg' --exclude='/rpm/repodata/repomd.xml' \
        --exclude='/rpm/repodata/repomd.xml.asc' -- "$release/" "$destination/"
fi
"${copy[@]}" --delay-updates -- "$work/staged/" "$destination/"
echo "publish: ${release:-the release} at $destination is dated $(date -u -d "@$now")," \
    "valid until $(sed -n 's/^Valid-Until: //p' "$work"/staged/apt/dists/*/Release | sed -n 1p)"
