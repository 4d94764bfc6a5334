#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the release of the commit checked out, in dist/: the source tarball
# (the commit's tracked files); the .deb of every Linux machine, built by
# dpkg-buildpackage from packaging/debian (its static build, musl's or
# glibc's, the pkg.hi.static profile), with dpkg's .buildinfo of its
# build; the .rpm of every Linux machine that RPM has a platform for (its
# static build), by rpmbuild from packaging/hi.spec; the debug packages of
# both; the Windows ZIP, by cpack, and the MSI of its files
# (tools/msi.sh); the WebAssembly program, with its licence file; the
# container image of the hi of every Linux machine whose platform OCI
# names, and of the WebAssembly program; an SPDX document of what they are
# and what each binary carries; the Debian packages whose programs made
# what no .buildinfo covers; their sizes; the APT and RPM repositories of
# the packages and the source packages, in dist/apt and dist/rpm, with
# what a user adds to use them (tools/repositories.sh, which signs them
# with HI_SIGNING_KEY); and SHA256SUMS over the files of dist/ itself,
# signed with the key as SHA256SUMS.asc.
#
# Nothing ships untested.  Each machine's preset is built with its tests
# too.  Each program that ships must be its preset's, byte for byte once
# stripped as the packages strip it, and the preset's tests must pass
# with their suite run on the shipped bytes.
#
# The packages and builds are made side by side.  The same commit, with
# the same Debian packages (and the same signing key), gives the same
# bytes whoever builds it, wherever, whenever, but for each .buildinfo's
# Build-Date: the time is the commit's, and the time zone, locale and
# umask are set here.  (The .buildinfo files and the tools list record
# the packages, and so differ where those do.)
#
# usage: [HI_SIGNING_KEY=KEY [HI_ROTATION_KEY=FINGERPRINT]] [HI_REPOSITORY_URL=URL] tools/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The builds see no variable of the caller's (CXXFLAGS, CMAKE_*, a
# compiler launcher and the like would reach the programs): the script
# runs again in an environment of its own.
# Only the signing key, the other key while the keys change, their GnuPG
# home and the repositories' address (tools/repositories.sh) come along.
if [[ ${HI_RELEASE_ENVIRONMENT-} != clean ]]; then
    passed=()
    for name in HI_SIGNING_KEY HI_ROTATION_KEY GNUPGHOME HI_REPOSITORY_URL; do
        [[ -n ${!name-} ]] && passed+=("$name=${!name}")
    done
    exec env -i HI_RELEASE_ENVIRONMENT=clean PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        HOME="${HOME:-/nonexistent}" TMPDIR="${TMPDIR:-/tmp}" "${passed[@]}" \
        bash "$PWD/tools/release.sh" "$@"
fi
umask 022
export TZ=UTC LC_ALL=C
# The packages are built side by side, as many at once as the machine has
# cores.
source tools/jobs.sh

# check_inputs: git, the commit, its tracked files as committed, the
# tools that only the release needs, the version, the signing key and
# the machines, each checked before anything is built.
check_inputs() {
    if ! command -v git >/dev/null; then
        echo "release: git is needed (Debian: apt-get install git)" >&2
        exit 1
    fi
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
    if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
        echo "release: the tracked files have changes; commit them first" >&2
        exit 1
    fi
    # CPack's ZIP holds the packager's uid and gid and the directory's
    # order until strip-nondeterminism rewrites it.
    if ! command -v strip-nondeterminism >/dev/null; then
        echo "release: strip-nondeterminism is needed for the Windows ZIP" \
            "(Debian: apt-get install strip-nondeterminism)" >&2
        exit 1
    fi
    # The MSI's tools.
    tools/msi.sh --check
    # The files that hold the version agree (tools/version.sh).
    tools/version.sh --check
    # The repositories' tools, address and signing key.
    tools/repositories.sh --check
    version=$(tools/version.sh)
    commit=$(git rev-parse HEAD)
    # The machines, each of which ships its musl build, or its static
    # glibc build where it has no musl.
    machines=$(tools/machines.sh machine triple musl rpm preset)
}

# make_source: dist/ anew, with the source tarball of the commit, which
# is unpacked in the work directory: everything is built from it, not
# from the work tree, which may hold more than the commit.
make_source() {
    dist=$PWD/dist
    if [[ -e $dist ]]; then
        echo "release: removing the dist/ that is there, to make it anew"
        rm -rf "$dist"
    fi
    mkdir "$dist"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/logs"
    source_tarball=hi-$version.tar.gz
    # Whatever the user's git configuration says of modes and line ends.
    git -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf \
        archive --format=tar --prefix="hi-$version/" "$commit" |
        gzip -9n >"$dist/$source_tarball"
    tar -xzf "$dist/$source_tarball" -C "$work"
    source=$work/hi-$version
}

# The Debian packages, "name version" a line each, that own the files
# whose paths come on standard input, a line each, as cmake/owners.cmake
# finds them, all in one search.
owners() {
    local path owner
    local -A owner_of
    cat >"$work/owned-paths"
    [[ -s $work/owned-paths ]] || return 0
    cmake -DFILE="$work/owned-paths" -DOUT="$work/owners" \
        -P "$source/cmake/owners.cmake"
    while IFS=$'\t' read -r path owner; do
        owner_of[$path]=$owner
    done <"$work/owners"
    local owners=()
    while IFS= read -r path; do
        owner=${owner_of[$path]-}
        if [[ -z $owner ]]; then
            echo "release: no Debian package owns $path, which made the" \
                "release: install it from Debian's archive, or build with" \
                "tools that Debian packages" >&2
            exit 1
        fi
        owners+=("$owner")
    done <"$work/owned-paths"
    # shellcheck disable=SC2016 # dpkg-query expands it
    printf '%s\n' "${owners[@]}" | sort -u |
        xargs -d '\n' dpkg-query -W -f='${binary:Package} ${Version}\n'
}

# The programs that made BUILD's hi: the compiler and what it runs, and
# the binutils that link, strip and read it.
toolchain() {
    local cache=$1/CMakeCache.txt compiler prog var
    # The WebAssembly build's clang compiles in itself and links with
    # wasm-ld, both of which its toolchain file found; nothing else reads
    # the module.
    if grep -q '^HI_WASM_LD:' "$cache"; then
        sed -n 's/^HI_WASI_CLANG:[A-Z]*=//p; s/^HI_WASM_LD:[A-Z]*=//p' "$cache"
        return
    fi
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
    echo "$compiler"
    for prog in cc1plus collect2 as ld; do
        prog=$("$compiler" -print-prog-name="$prog")
        # gcc prints a bare name for a program it finds in PATH.
        [[ $prog == */* ]] || prog=$(command -v "$prog")
        echo "$prog"
    done
    for var in CMAKE_STRIP CMAKE_OBJCOPY CMAKE_READELF CMAKE_RC_COMPILER; do
        sed -n "s/^$var:[A-Z]*=//p" "$cache"
    done | grep .
}

# The .deb of MACHINE, as Debian builds it: dpkg-buildpackage on the
# unpacked source tarball, with packaging/debian as its debian/, natively
# for this machine and cross-built for the others; the static build,
# which ships, by the pkg.hi.static profile.  Its tests are not built
# here: the machine's tested build runs them on the shipped hi.
# dh_strip makes its debug package, hi-dbgsym.  A fixed parallel=4, as
# dpkg's .buildinfo records it.
build_deb() {
    local machine=$1 tree profiles=nocheck,pkg.hi.static options=()
    tree=$work/deb/$machine/hi-$version
    mkdir -p "$tree"
    tar -xzf "$dist/$source_tarball" -C "$tree" --strip-components=1
    cp -R "$tree/packaging/debian" "$tree/debian"
    [[ $machine != "$build_arch" ]] && profiles+=,cross options+=(-a "$machine")
    cd "$tree"
    DEB_BUILD_OPTIONS=nocheck \
        dpkg-buildpackage -B -us -uc -j4 "${options[@]}" -P"$profiles"
}

# The .rpm of MACHINE, as a distribution's rpmbuild builds it from
# packaging/hi.spec and the source tarball: its static build (--with
# static) by the machine's preset, with musl or, where MUSL is -, glibc, for
# another machine with --target and its binutils.  rpmbuild gets a HOME
# of its own, whose .rpmmacros holds packaging/fedora.macros and the
# release's stamps (rpmbuild --target reads its macro files again, and
# drops those of --load).
build_rpm() {
    local machine=$1 triple=$2 musl=$3 rpm_arch=$4 preset=$5 top options
    local libc=musl package=musl-dev:$machine
    if [[ $musl == - ]]; then
        libc=glibc package=libc6-dev-$machine-cross
    fi
    top=$work/rpm/$machine
    mkdir -p "$top/SOURCES"
    cp "$dist/$source_tarball" "$top/SOURCES/"
    options=(--with static --without check --define "hi_preset $preset"
        --define "hi_libc $libc"
        --define "hi_libc_version $(dpkg-query -W -f='${Version}' "$package" | sed 's/-[^-]*$//')")
    if [[ $machine != "$build_arch" ]]; then
        options+=(--target "$rpm_arch-linux" --define "__strip $triple-strip"
            --define "__objdump $triple-objdump")
    fi
    HOME=$work/rpm-home rpmbuild -bb --nodeps --nocheck --noclean \
        --define "_topdir $top" "${options[@]}" "$source/packaging/hi.spec"
}

# The source packages, which the repositories hold: Debian's, made by
# dpkg-buildpackage from the source tarball and packaging/debian, and the
# source RPM of packaging/hi.spec --with static, whose version and release
# are those that the .rpms name as their source's.
build_source_packages() {
    local dir=$work/source tree=$work/source/hi-$version top=$work/source/rpm
    mkdir -p "$tree" "$top/SOURCES"
    cp "$dist/$source_tarball" "$dir/hi_$version.orig.tar.gz"
    tar -xzf "$dist/$source_tarball" -C "$tree" --strip-components=1
    cp -R "$tree/packaging/debian" "$tree/debian"
    (cd "$tree" && dpkg-buildpackage -S -us -uc -d)
    cp "$dist/$source_tarball" "$top/SOURCES/"
    # The source RPM holds its spec file with the macros expanded: its
    # paths are relative ones, the same wherever it is made, not this
    # build's (rpmbuild makes the directories that they name, here, even
    # for a source RPM), and its files are root's, as in a package,
    # whoever makes it.
    (cd "$top/SOURCES" && HOME=$work/rpm-home rpmbuild -bs --nodeps --with static \
        --define "_topdir $top" --define "_sourcedir ." \
        --define "_builddir BUILD" --define "_buildrootdir BUILDROOT" \
        --define "_srcdefattr (-,root,root)" "$source/packaging/hi.spec")
    mv "$top"/SRPMS/*.src.rpm "$dir/"
}

# The tested build of PRESET: the preset's own configuration and build,
# with its tests, in the unpacked source tarball's build-PRESET.
build_tested() {
    local preset=$1
    cd "$source"
    cmake --preset "$preset"
    cmake --build --preset "$preset" --parallel 4
}

# The WebAssembly program, the wasi preset's tested build, which ships as
# it is, with its licence file; its tests are run on it at once.
build_wasm() {
    build_tested wasi
    cmake -DBUILD_DIR="$source/build-wasi" -P "$source/cmake/licence.cmake"
    check_shipped wasi wasi "$source/build-wasi/hi.wasm"
}

# The Windows ZIP, by cpack from the windows preset's tested build, the
# one package that it makes, which strip-nondeterminism puts in name
# order and stamps with SOURCE_DATE_EPOCH, 644 or 755 and uid and gid 0;
# the MSI of the ZIP's files, by tools/msi.sh; their tests are run on
# their hi.exe at once.
build_zip() {
    local packages=$source/build-windows/packages
    build_tested windows
    cpack --config "$source/build-windows/CPackConfig.cmake" -B "$packages"
    "$source/tools/msi.sh" "$packages/$zip" "$packages/$msi"
    check_shipped windows windows "$packages/$zip" "$packages/$msi"
}

# shipped_program ARTIFACT: the program that ARTIFACT ships, on standard
# output.
shipped_program() {
    case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/bin/hi ;;
    *.rpm) rpm2cpio "$1" | cpio -i --quiet --to-stdout ./usr/bin/hi ;;
    *.zip) unzip -p "$1" "hi-$version-win64/hi.exe" ;;
    *.msi)
        rm -rf "$work/msi-files" && mkdir "$work/msi-files"
        msiextract -C "$work/msi-files" "$1" >/dev/null
        cat "$work/msi-files/hi/hi.exe"
        ;;
    *.wasm) cat "$1" ;;
    esac
}

# check_shipped NAME PRESET ARTIFACT...: the program that each ARTIFACT
# ships is PRESET's tested build, byte for byte once stripped as the
# Linux packages strip it, and the preset's tests pass with their
# black-box suite run on those shipped bytes, under the machine's
# qemu-user, Wine or Node as the preset says.
check_shipped() {
    local name=$1 preset=$2 build=$source/build-$2 dir=$work/shipped/$1
    local program artifact
    shift 2
    mkdir -p "$dir"
    case $preset in
    windows) program=hi.exe ;;
    wasi) program=hi.wasm ;;
    *) program=hi ;;
    esac
    cp "$build/$program" "$dir/tested"
    # The Windows and WebAssembly programs ship as they are linked.  A
    # Linux hi's debug link holds the CRC of its debug file, which the
    # debug packages hold: the same bytes pin that file too.
    if [[ $program == hi ]]; then
        "$source/tools/split-debug.sh" "$build" "$dir/tested" "$dir/debug"
    fi
    for artifact; do
        shipped_program "$artifact" >"$dir/$program"
        if ! cmp "$dir/tested" "$dir/$program"; then
            echo "release: the $name program that ${artifact##*/} ships differs" \
                "from the $preset preset's tested build, stripped alike" >&2
            return 1
        fi
    done
    chmod 755 "$dir/$program"
    cd "$source"
    HI_TEST_PROGRAM=$dir/$program ctest --preset "$preset"
}

# build_all: every build and package, side by side, the longest first:
# the Windows ZIP, the WebAssembly program, each machine's tested build,
# .deb and .rpm, the source packages, and each machine's check of what
# it ships (the ZIP and the WebAssembly program are checked as they are
# made).
build_all() {
    # The .buildinfo files are named by the Debian source's version.
    source_version=$(dpkg-parsechangelog -l "$source/packaging/debian/changelog" -SVersion)
    build_arch=$(dpkg --print-architecture)
    maintainer=$(sed -n 's/^Maintainer: //p' "$source/packaging/debian/control")
    mkdir "$work/rpm-home"
    # Every rpmbuild here stamps its package alike, with the Debian
    # package's maintainer as its packager.
    {
        cat "$source/packaging/fedora.macros" "$source/packaging/release.macros"
        echo "%packager $maintainer"
    } >"$work/rpm-home/.rpmmacros"
    echo "release: building each machine's tested build, .deb and .rpm," \
        "the Windows ZIP and the WebAssembly program, $jobs_limit at a time"
    local no_rpm
    no_rpm=$(tools/machines.sh --where rpm=- machine | paste -sd ' ')
    [[ -z $no_rpm ]] || echo "release: no .rpm for $no_rpm, for which RPM has no platform"
    zip=hi-$version-win64.zip
    msi=hi-$version-x64.msi
    zip_build=$source/build-windows
    job "the Windows ZIP" "$work/logs/zip.log" build_zip
    wasm_build=$source/build-wasi
    job "the WebAssembly program" "$work/logs/wasm.log" build_wasm
    while read -r machine triple musl rpm_arch preset; do
        job "the $machine tested build" "$work/logs/tested-$machine.log" \
            build_tested "$preset"
        job "the $machine .deb" "$work/logs/deb-$machine.log" \
            build_deb "$machine"
        [[ $rpm_arch == - ]] ||
            job "the $machine .rpm" "$work/logs/rpm-$machine.log" \
                build_rpm "$machine" "$triple" "$musl" "$rpm_arch" "$preset"
    done <<<"$machines"
    job "the source packages" "$work/logs/source.log" build_source_packages
    # Each machine's check starts after every build has: it waits only
    # for builds that run, and it runs while the longest builds end.
    while read -r machine triple musl rpm_arch preset; do
        job "the $machine programs' tests" "$work/logs/check-$machine.log" \
            check_machine "$machine" "$preset" "$rpm_arch"
    done <<<"$machines"
    jobs_wait release
}

# shipped_versions: deb_version and rpm_version, the versions of the
# packages that ship, as the first machine's builds gave them.  Under
# pkg.hi.static debian/rules adds ~hi1 to the Debian version, and --with
# static hi.spec adds it to the RPM release (RELEASING.md says why).
shipped_versions() {
    local machine triple musl rpm_arch preset
    read -r machine triple musl rpm_arch preset <<<"$machines"
    deb_version=$(dpkg-deb --field "$work/deb/$machine"/hi_*_"$machine".deb Version)
    rpm_version=$(rpm -qp --qf '%{version}-%{release}' \
        "$work/rpm/$machine/RPMS/$rpm_arch"/hi-[0-9]*.rpm)
}

# collect_artifacts: the packages and programs in dist/, in the order of
# the table's machines, as the list artifacts; what each carries,
# "artifact package version" a line each, in the work directory's
# bundled; and the toolchains that made them, in its tools.  The
# .buildinfo records the build, dated by the clock: it is no artifact of
# the SPDX document's, nor of the sizes.  Nor are the debug packages,
# hi-dbgsym and hi-debuginfo, which hold what the packages' hi lost.
collect_artifacts() {
    local deb package build
    artifacts=()
    : >"$work/bundled"
    while read -r machine triple musl rpm_arch preset; do
        deb=hi_${deb_version}_$machine.deb
        cp "$work/deb/$machine/$deb" \
            "$work/deb/$machine/hi-dbgsym_${deb_version}_$machine.deb" \
            "$work/deb/$machine/hi_${source_version}_$machine.buildinfo" "$dist/"
        sed "s/^/$deb /" "$work/deb/$machine/hi-$version"/obj-*/bundled.txt \
            >>"$work/bundled"
        artifacts+=("$deb")
    done <<<"$machines"
    while read -r machine triple musl rpm_arch preset; do
        [[ $rpm_arch == - ]] && continue
        package=hi-$rpm_version.$rpm_arch.rpm
        cp "$work/rpm/$machine/RPMS/$rpm_arch/$package" \
            "$work/rpm/$machine/RPMS/$rpm_arch/hi-debuginfo-${package#hi-}" "$dist/"
        build=$work/rpm/$machine/BUILD/hi-$version/redhat-linux-build
        toolchain "$build" >>"$work/tools"
        sed "s/^/$package /" "$build/bundled.txt" >>"$work/bundled"
        artifacts+=("$package")
    done <<<"$machines"
    cp "$zip_build/packages/$zip" "$zip_build/packages/$msi" "$dist/"
    toolchain "$zip_build" >>"$work/tools"
    sed "s/^/$zip /" "$zip_build/bundled.txt" >>"$work/bundled"
    sed "s/^/$msi /" "$zip_build/bundled.txt" >>"$work/bundled"
    artifacts+=("$zip" "$msi")
    # The WebAssembly program ships as it is, with its licence file.
    wasm=hi-$version.wasm
    cp "$wasm_build/hi.wasm" "$dist/$wasm"
    cp "$wasm_build/licence.txt" "$dist/$wasm.LICENSE.txt"
    toolchain "$wasm_build" >>"$work/tools"
    sed "s/^/$wasm /" "$wasm_build/bundled.txt" >>"$work/bundled"
    artifacts+=("$wasm")
}

# check_machine MACHINE PRESET RPM_ARCH: once the machine's tested build,
# .deb and .rpm are made, each package ships the tested build's hi, and
# that build's tests pass on it.  It starts after those jobs, and waits
# for them.
check_machine() {
    local machine=$1 preset=$2 rpm_arch=$3 packages
    local logs=("$work/logs/tested-$machine.log" "$work/logs/deb-$machine.log")
    [[ $rpm_arch == - ]] || logs+=("$work/logs/rpm-$machine.log")
    if ! job_await "${logs[@]}"; then
        echo "release: a $machine build failed: nothing is checked" >&2
        return 1
    fi
    packages=("$work/deb/$machine"/hi_*_"$machine".deb)
    [[ $rpm_arch == - ]] ||
        packages+=("$work/rpm/$machine/RPMS/$rpm_arch"/hi-[0-9]*.rpm)
    check_shipped "$machine" "$preset" "${packages[@]}"
}

# licence_of ARTIFACT: its SPDX licence, hi's and those of the code of
# others that it holds.
licence_of() {
    awk -v a="$1" '$1 == a {
        $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); gsub(/ AND /, "\n"); print
    }' "$work/bundled" | sort -u |
        awk '$0 != "MIT" { l = l " AND " $0 } END { print "MIT" l }'
}

# image_carries ARTIFACT: the image holds what ARTIFACT carries.
image_carries() {
    awk -v a="$1" -v i="$image" '$1 == a { $1 = i; print }' \
        "$work/bundled" >>"$work/image-bundled"
}

# make_image: the container image, an OCI image index of the image of
# every Linux machine whose platform OCI names, each holding the hi of
# that machine's .deb, as it ships, and of the WebAssembly program's.
make_image() {
    local deb machine licence_file images=()
    echo "release: the container image"
    local left_out
    left_out=$(tools/machines.sh --where oci=- machine | paste -sd ' ')
    [[ -z $left_out ]] || echo "release: the image leaves out $left_out," \
        "for which OCI names no platform"
    image=hi-$version.oci.tar
    for machine in $(tools/machines.sh --where 'oci!=-' machine); do
        deb=$dist/hi_${deb_version}_$machine.deb
        shipped_program "$deb" >"$work/hi-$machine"
        # The licence file of the build that made the .deb's hi.
        licence_file=("$work/deb/$machine/hi-$version"/obj-*/licence.txt)
        [[ -f ${licence_file[0]} ]] || {
            echo "release: the $machine .deb's build wrote no licence.txt" >&2
            exit 1
        }
        images+=("$machine" "$work/hi-$machine" "$(licence_of "${deb##*/}")"
            "${licence_file[0]}")
        image_carries "${deb##*/}"
    done
    images+=(wasi "$dist/$wasm" "$(licence_of "$wasm")" "$wasm_build/licence.txt")
    image_carries "$wasm"
    sort -u "$work/image-bundled" >>"$work/bundled"
    tools/oci-image.sh "$dist/$image" "$version" "$commit" "${images[@]}"
    artifacts+=("$image")
}

spdx_id() { printf 'SPDXRef-%s' "$(printf '%s' "$1" | tr -c 'A-Za-z0-9.\n' -)"; }

# spdx_artifacts: the SPDX document's package of each artifact.
spdx_artifacts() {
    local artifact purpose licence
    for artifact in "$source_tarball" "${artifacts[@]}"; do
        purpose=INSTALL
        [[ $artifact == "$source_tarball" ]] && purpose=SOURCE
        [[ $artifact == *.zip ]] && purpose=ARCHIVE
        [[ $artifact == *.oci.tar ]] && purpose=CONTAINER
        [[ $artifact == *.wasm ]] && purpose=APPLICATION
        licence=$(licence_of "$artifact")
        cat <<END
PackageName: hi
SPDXID: $(spdx_id "$artifact")
PackageVersion: $version
PackageFileName: $artifact
PackageSupplier: Organization: the hi authors
PackageDownloadLocation: NOASSERTION
FilesAnalyzed: false
PackageChecksum: SHA256: $(sha256sum "$dist/$artifact" | cut -d' ' -f1)
PackageLicenseConcluded: $licence
PackageLicenseDeclared: $licence
PackageCopyrightText: Copyright (c) 2026 the hi authors
PrimaryPackagePurpose: $purpose

END
    done
}

# spdx_bundled: the SPDX document's package of each Debian package whose
# code an artifact carries.  One that Debian's archive has, as the
# machine's apt sources list it, is Debian's; another (riscv64's
# musl-dev, which .ci/run builds from Debian's source) is said to be
# built from that source.
spdx_bundled() {
    local archived package package_version source_package source_version
    local licence purl supplier
    # "name version" a line each, the name as apt-cache prints it,
    # without this machine's architecture.
    archived=$(cut -d' ' -f2 "$work/bundled" | sort -u |
        xargs -d '\n' apt-cache madison 2>/dev/null |
        awk -F'|' '$3 ~ /Packages$/ { gsub(/ /, "", $1); gsub(/ /, "", $2); print $1, $2 }')
    while read -r package package_version source_package source_version licence; do
        purl=pkg:deb/debian/${package%%:*}@$package_version
        [[ $package == *:* ]] && purl+="?arch=${package#*:}"
        if grep -qxF "${package%:"$build_arch"} $package_version" <<<"$archived"; then
            supplier="PackageSupplier: Organization: Debian
ExternalRef: PACKAGE-MANAGER purl $purl"
        else
            supplier="PackageSupplier: NOASSERTION
PackageComment: Built by the release's builder from Debian's source package $source_package $source_version"
        fi
        cat <<END
PackageName: $package
SPDXID: $(spdx_id "deb-$package")
PackageVersion: $package_version
$supplier
PackageDownloadLocation: NOASSERTION
FilesAnalyzed: false
PackageLicenseConcluded: $licence
PackageLicenseDeclared: $licence
PackageCopyrightText: NOASSERTION
PrimaryPackagePurpose: LIBRARY

END
    done < <(cut -d' ' -f2- "$work/bundled" | sort -u)
}

# make_spdx: the SPDX document, each artifact a package of its own, made
# from the source tarball and holding the Debian packages it carries.
make_spdx() {
    local artifact package
    echo "release: the SPDX document"
    {
        cat <<END
SPDXVersion: SPDX-2.3
DataLicense: CC0-1.0
SPDXID: SPDXRef-DOCUMENT
DocumentName: hi-$version
DocumentNamespace: https://spdx.org/spdxdocs/hi-$version-$commit
Creator: Organization: the hi authors
Creator: Tool: tools/release.sh
Created: $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)

END
        spdx_artifacts
        spdx_bundled
        echo "Relationship: SPDXRef-DOCUMENT DESCRIBES $(spdx_id "$source_tarball")"
        while read -r artifact package _; do
            echo "Relationship: $(spdx_id "$artifact") CONTAINS $(spdx_id "deb-$package")"
        done <"$work/bundled"
        for artifact in "${artifacts[@]}"; do
            echo "Relationship: SPDXRef-DOCUMENT DESCRIBES $(spdx_id "$artifact")"
            echo "Relationship: $(spdx_id "$artifact") GENERATED_FROM $(spdx_id "$source_tarball")"
        done
    } >"$dist/hi-$version.spdx"
}

# make_sizes: the size in bytes of each artifact, and of the program that
# it holds, as it holds it.
make_sizes() {
    local artifact program bytes
    {
        echo "# artifact bytes program program-bytes"
        for artifact in "${artifacts[@]}"; do
            case $artifact in
            *.deb | *.rpm) program=usr/bin/hi ;;
            *.zip) program=hi-$version-win64/hi.exe ;;
            *.msi) program=hi/hi.exe ;;
            *.wasm) program=$artifact ;;
            *) program=- ;;
            esac
            bytes=-
            [[ $program == - ]] || bytes=$(shipped_program "$dist/$artifact" | wc -c)
            echo "$artifact $(stat -c %s "$dist/$artifact") $program $bytes"
        done
    } >"$dist/hi-$version.sizes"
}

# tool_files: the file of each program and module that made what no
# .buildinfo covers, and of the shared libraries that a program loads,
# which are its code too, a line each.
tool_files() {
    local tree tool
    # shellcheck disable=SC2016 # CMake expands it
    echo 'message("${CMAKE_ROOT}")' >"$work/root.cmake"
    for tree in "$work"/deb/*/hi-"$version"/obj-*; do
        toolchain "$tree" >>"$work/tools"
    done
    {
        sort -u "$work/tools"
        for tool in cmake cpack rpmbuild rpm2cpio strip-nondeterminism \
            wixl msibuild msiextract faketime uuidgen \
            dpkg-deb dpkg-source gzip xz tar git apt-ftparchive createrepo_c \
            rpmsign gpg; do
            command -v "$tool"
        done
        echo "$(cmake -P "$work/root.cmake" 2>&1)/Modules/CPack.cmake"
        perl -MFile::StripNondeterminism -MArchive::Zip \
            -e 'print "$INC{q(File/StripNondeterminism.pm)}\n$INC{q(Archive/Zip.pm)}\n"'
        # The library that faketime preloads into wixl and msibuild.
        dpkg -L libfaketime | grep '/libfaketime[.]so[.]1$'
    } | sort -u >"$work/tool-names"
    while read -r tool; do
        realpath -e "$(command -v "$tool" || echo "$tool")"
        if [[ -x $tool ]]; then
            { ldd "$tool" 2>/dev/null || true; } |
                awk '$2 == "=>" && $3 ~ /^\// {print $3}' | xargs -r realpath -e
        fi
    done <"$work/tool-names" | sort -u
}

# make_tools_list: what made the rest of the release, which no .buildinfo
# of dpkg's covers: the exact version of every Debian package whose
# programs, the libraries they load, or files went into the .rpms, the
# ZIP, the source tarball, the image and the SPDX document, and of the
# cross compilers and binutils that built the .debs, which their build
# does not name as a dependency.  The same versions give the same
# release.
make_tools_list() {
    echo "release: the list of the tools that made it"
    tool_files >"$work/tool-files"
    {
        cat <<END
Source: hi
Version: $version
Commit: $commit
Build-Architecture: $(dpkg --print-architecture)
Installed-Tools:
END
        {
            awk '$1 !~ /[.]deb$/ {print $2, $3}' "$work/bundled"
            owners <"$work/tool-files"
        } | sort -u | sed 's/^\([^ ]*\) \(.*\)$/ \1 (= \2),/' | sed '$ s/,$//'
    } >"$dist/hi-$version.tools"
}

# make_sums: SHA256SUMS over the release's own files, not the
# repositories' copies of them, signed by the release's key, as at the
# commit's time, beside it.
make_sums() {
    (cd "$dist" && find . -maxdepth 1 -type f -printf '%P\n' | sort |
        xargs -d '\n' sha256sum -- >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" .)
    if [[ -n ${HI_SIGNING_KEY-} ]]; then
        "$source/tools/repositories.sh" --sign "$dist/SHA256SUMS"
    fi
}

check_inputs
make_source
build_all
shipped_versions
collect_artifacts
make_image
make_spdx
make_sizes
make_tools_list
# The package repositories, and what a user adds to use them.
"$source/tools/repositories.sh" "$dist" "$work/source"
make_sums
echo "release: hi $version in dist/:"
(cd "$dist" && ls -l)
