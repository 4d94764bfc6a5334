#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# Build what a distribution's packager builds from the release tarball, and
# lint it.  That is the Debian source package of packaging/debian, built and
# run as Debian would build it, with its .deb tested by autopkgtest.  It is
# also the RPM package of packaging/hi.spec, built with rpmbuild.  The
# release's own .debs (hi-archive-keyring's too), Debian source package and
# RPM repository are linted as well.  The three run side by side.  Then the
# release's packages' versions are held to those of the packages built
# here.  The step needs the release step's dist/.
packages_step() {
    local dir tarball=dist/hi-$version.tar.gz deb
    require_files release "$tarball"
    scratch_dir dir
    deb=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
    job "lintian of the release's .debs and source package" "$dir/release-lint.log" \
        tests/lint-packages.sh debian "$dir/release-lint" dist/hi_*.deb \
        dist/hi-archive-keyring_*_all.deb "dist/apt/pool/main/h/hi/hi_$deb.dsc"
    job "the Debian source package" "$dir/deb.log" \
        debian_package "$dir/deb" "$tarball" "$deb"
    job "the Fedora .rpm" "$dir/rpm.log" fedora_package "$dir/rpm" "$tarball"
    # The release itself checks that each of its .rpm files holds the hi of
    # its machine's .deb: both are its tested build's.
    jobs_wait packages
    versions_apart "$dir" "$deb"
}

# versions_apart DIR VERSION: the release's .deb and .rpm of this machine,
# the static build's, sort just before the distribution's build of the same
# source, the dynamic packages in DIR, whose Debian version is VERSION.
versions_apart() {
    local dir=$1 deb=$2 shipped_deb shipped_rpm rpm
    shipped_deb=$(dpkg-deb --field dist/hi_*_"$(dpkg --print-architecture)".deb Version)
    shipped_rpm=$(rpm -qp --qf '%{version}-%{release}' dist/hi-[0-9]*."$(rpm --eval '%{_arch}')".rpm)
    rpm=$(rpm -qp --qf '%{version}-%{release}' "$dir"/rpm/RPMS/*/hi-[0-9]*.rpm)
    if ! dpkg --compare-versions "$shipped_deb" lt "$deb" ||
        [[ $(rpm --eval "%{lua: print(rpm.vercmp('$shipped_rpm', '$rpm'))}") != -1 ]]; then
        echo "packages: the release's hi $shipped_deb (.deb) and $shipped_rpm (.rpm)" \
            "must sort before the dynamic $deb and $rpm" >&2
        return 1
    fi
    echo "packages: the release's hi $shipped_deb (.deb) and $shipped_rpm (.rpm)" \
        "sort before the dynamic $deb and $rpm"
}

# debian_package DIR TARBALL VERSION: make the Debian source package of
# TARBALL in the new directory DIR.  Build its .deb with its tests, and lint
# both.  Run the package's own tests, debian/tests, against that .deb and
# the release's, each installed here (and removed after).
debian_package() {
    local dir=$1 tarball=$2 deb=$3 src arch package
    arch=$(dpkg --print-architecture)
    mkdir "$dir"
    # Debian's tools want debian/ at the top of the unpacked source:
    # packaging/debian is copied there as it is.
    cp "$tarball" "$dir/hi_$version.orig.tar.gz"
    tar -xzf "$tarball" -C "$dir"
    src=$dir/hi-$version
    cp -R packaging/debian "$src/debian"
    (
        cd "$src"
        dpkg-buildpackage -us -uc -b
        dpkg-buildpackage -us -uc -S
    )
    echo "packages: built hi_$deb.dsc and hi_${deb}_$arch.deb"
    tests/lint-packages.sh debian "$dir/lint" "$dir/hi_${deb}_$arch.changes" "$dir/hi_$deb.dsc"
    for package in "$dir/hi_${deb}_$arch.deb" dist/hi_*_"$arch".deb; do
        if ! autopkgtest "$package" "$src" -- null >"$dir/autopkgtest.log" 2>&1; then
            cat "$dir/autopkgtest.log"
            dpkg --purge hi >/dev/null 2>&1 || true
            echo "packages: autopkgtest fails on $package" >&2
            exit 1
        fi
        echo "packages: autopkgtest of ${package##*/}: $(grep -E '^hi +' "$dir/autopkgtest.log" | tail -n 1)"
        dpkg --purge hi >/dev/null
    done
}

# fedora_package DIR TARBALL: in the new directory DIR, the RPM package of
# packaging/hi.spec, as Fedora builds it: with its debug packages, whose
# hi-debugsource holds main.cpp.  Debian's rpm lacks Fedora's %cmake and
# debug macros: packaging/fedora.macros has them.  rpmbuild checks
# BuildRequires against the RPM database, which holds nothing here, hence
# --nodeps.  Then rpmlint, on hi.spec alone as a packager lints it, and
# on the packages.
fedora_package() {
    local dir=$1 tarball=$2
    mkdir -p "$dir/SOURCES"
    cp "$tarball" "$dir/SOURCES/"
    rpmbuild -bb --nodeps --load packaging/fedora.macros \
        --define "_topdir $dir" packaging/hi.spec
    echo "packages: built $(cd "$dir/RPMS" && echo */hi-*.rpm)"
    if ! rpm -qpl "$dir"/RPMS/*/hi-debugsource-*.rpm | grep -q '/main[.]cpp$'; then
        echo "packages: hi-debugsource holds no main.cpp" >&2
        exit 1
    fi

    # rpmlint checks hi.spec alone, with the filters of packaging/hi.rpmlintrc
    # beside it.
    tests/lint-packages.sh rpm packaging/hi.spec packaging/hi.spec
    # The packages, this build's and the release's, with hi.spec, under
    # Fedora's rpmlint settings that Debian's lacks (packaging/rpmlint.toml);
    # not the debug packages, which Fedora's macros make as they are.
    tests/lint-packages.sh rpm "the .rpms" -c packaging/rpmlint.toml -r packaging/hi.rpmlintrc \
        "$dir"/RPMS/*/hi-"$version"-*.rpm dist/hi-"$version"-*.rpm packaging/hi.spec
    # The RPM repository's signed copies and source RPM, their key in an
    # RPM database of rpmlint's own, as a user's dnf imports it.
    mkdir "$dir/lint-home"
    echo "%_dbpath $dir/lint-home/rpmdb" >"$dir/lint-home/.rpmmacros"
    HOME=$dir/lint-home rpmkeys --import dist/hi-archive-keyring.asc
    HOME=$dir/lint-home tests/lint-packages.sh rpm "the RPM repository's packages" \
        -c packaging/rpmlint.toml -r packaging/hi.rpmlintrc dist/rpm/*.rpm
}

packages_step
