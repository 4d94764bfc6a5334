#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the hi-archive-keyring packages in DIST, from the keys that
# tools/repositories.sh exported there.  dpkg-buildpackage makes the .deb
# from packaging/keyring/debian.  It installs hi-archive-keyring.gpg as
# /usr/share/keyrings/hi-archive-keyring.gpg (hi.sources' Signed-By).
# rpmbuild makes the .rpm from packaging/keyring/hi-archive-keyring.spec.
# It installs hi-archive-keyring.asc as /etc/pki/rpm-gpg/RPM-GPG-KEY-hi
# (hi.repo's gpgkey).  Their version is the commit's time, YYYYMMDD.HHMMSS
# in UTC (SOURCE_DATE_EPOCH).  A release of a later commit has a greater
# one, so apt and dnf upgrade to the keys that it holds.
#
# usage: tools/keyring-packages.sh DIST
set -euo pipefail
if (($# != 1)); then
    echo "usage: tools/keyring-packages.sh DIST" >&2
    exit 2
fi
dist=$(realpath -e "$1")
packaging=$(realpath -e "$(dirname "$0")/../packaging/keyring")
: "${SOURCE_DATE_EPOCH:?must be the commit time, which tools/release.sh sets}"
for file in hi-archive-keyring.gpg hi-archive-keyring.asc; do
    if [[ ! -s $dist/$file ]]; then
        echo "keyring-packages: $dist/$file is missing: tools/repositories.sh" \
            "exports it from HI_SIGNING_KEY" >&2
        exit 1
    fi
done
version=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y%m%d.%H%M%S)
maintainer=$(sed -n 's/^Maintainer: //p' "$packaging/debian/control")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package builds run quietly.  Their standard error says why one
# fails; their standard output, the steps that they ran, goes nowhere.
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"

# The .deb: packaging/keyring/debian, with the keyring and a changelog
# entry of this version, dated by the commit.
tree=$work/deb/hi-archive-keyring-$version
mkdir -p "$tree"
cp -R "$packaging/debian" "$tree/debian"
cp "$dist/hi-archive-keyring.gpg" "$tree/"
cat >"$tree/debian/changelog" <<END
hi-archive-keyring ($version) unstable; urgency=medium

  * The keys of the release of the commit of $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC.

 -- $maintainer  $(date -uR -d "@$SOURCE_DATE_EPOCH")
END
(cd "$tree" && quietly dpkg-buildpackage -A -us -uc >/dev/null)
cp "$work/deb/hi-archive-keyring_${version}_all.deb" "$dist/"

# The .rpm, by an rpmbuild whose macros are Fedora's and the release's
# stamps, as for hi's .rpm.
mkdir -p "$work/rpm/SOURCES" "$work/rpm-home"
{
    cat "$packaging/../fedora.macros" "$packaging/../release.macros"
    echo "%packager $maintainer"
} >"$work/rpm-home/.rpmmacros"
cp "$dist/hi-archive-keyring.asc" "$packaging/../../LICENSES/MIT.txt" "$work/rpm/SOURCES/"
HOME=$work/rpm-home quietly rpmbuild -bb --define "_topdir $work/rpm" \
    --define "hi_keyring_version $version" \
    --define "hi_keyring_date $(date -u -d "@$SOURCE_DATE_EPOCH" '+%a %b %d %Y')" \
    "$packaging/hi-archive-keyring.spec" >/dev/null
cp "$work/rpm/RPMS/noarch/hi-archive-keyring-$version-1.noarch.rpm" "$dist/"
