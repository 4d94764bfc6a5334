#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The machines of cmake/machines.txt that run under qemu: their triples,
# and those that have a musl build.
triples=$(tools/machines.sh --where 'qemu!=-' triple)
musl_arches=$(tools/machines.sh --where 'qemu!=-' --where 'musl!=-' machine)
mapfile -t triples <<<"$triples"
mapfile -t musl_arches <<<"$musl_arches"

# Install what the steps need: each Debian package named, and no package
# that apt would only recommend, so that what runs is what is named here,
# on any machine.  Everything comes before the first build: an install
# can upgrade the host's own packages, and a hi linked before it would
# differ from one after.
install_step() {
    local arch pkg missing=()
    # Debian's musl for the other machines comes as their own packages.
    for arch in "${musl_arches[@]}"; do
        dpkg --print-foreign-architectures | grep -qx "$arch" ||
            dpkg --add-architecture "$arch"
    done
    local packages=(
        # the build and the suite, and the suite's seccomp filters
        cmake make g++ libgtest-dev pkgconf libseccomp-dev
        # the clang and musl builds
        clang musl-tools
        # the WebAssembly build, its C library and clang's runtime for it,
        # and Node, whose WASI runs it
        lld wasi-libc libclang-rt-14-dev-wasm32 nodejs
        # the windows build and Wine's 64-bit loader; the Windows-side
        # cases, on GoogleTest built from its sources with POSIX threads
        g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
        g++-mingw-w64-x86-64-posix googletest
        # wine, the command that a user runs, as the README does
        wine
        # the cross builds, and their machines' musl
        "${triples[@]/#/g++-}" "${triples[@]/#/binutils-}" qemu-user
        "${musl_arches[@]/#/musl-dev:}"
        # Debian's own cross build in BUILDING.md, with arm64's C library
        libc6-dev:arm64
        # packages and their lint
        dpkg-dev file lintian rpm rpm2cpio cpio rpmlint gzip
        # the Windows ZIP, put in order and stamped by the commit's time,
        # and zipinfo, which lists its entries for the package test
        strip-nondeterminism unzip
        # the Windows MSI: wixl and msibuild make it, under faketime, with
        # name-based codes from uuidgen; msiinfo and msiextract read it
        wixl msitools faketime uuid-runtime
        # what differs between two builds that should be the same
        diffoscope-minimal
        # the Debian packages' build: dpkg-buildpackage requires
        # build-essential, and debian/rules runs debhelper; autopkgtest
        # runs the package's own tests against the .deb
        build-essential debhelper autopkgtest
        # the RPM's build with Fedora's debug packages: find-debuginfo, and
        # the eu-strip that it runs
        debugedit elfutils
        # the manual page
        mandoc man-db
        # checks of the tree, and dch, which writes a new version's Debian
        # changelog entry
        clang-format shellcheck reuse git devscripts libdistro-info-perl
        # valgrind and the benchmark
        valgrind hyperfine
        # the locale step's French, glibc's translations of its texts for
        # the suite's installed locale, and msgfmt for musl's catalogue
        locales libc-l10n gettext
        # the container image's check, the registry on the loopback
        # address that it pushes the image to, and podman with runc to
        # run it
        jq skopeo docker-registry podman runc
        # the signatures of the release and of its repositories, and the
        # README's check of a download
        gnupg gpgv
        # the release's repositories: apt-ftparchive, createrepo_c, and
        # rsync, which publishes them; their test's fresh Debian root, its
        # server's certificate and its network namespace; systemd-analyze,
        # which checks RELEASING.md's units that refresh them
        apt-utils createrepo-c rsync mmdebstrap openssl iproute2 systemd
    )
    # Debian's own Node, where another vendor's package of the same name
    # has taken its place: NodeSource's Node 20.20.2 dies at start-up when
    # the locale names a long language, as one of the suite's environments
    # does.  The pin, above 1000, lets apt put Debian's in its place, a
    # downgrade; no other package is pinned so, and none other is
    # downgraded.
    printf '%s\n' 'Package: nodejs' 'Pin: release o=Debian' \
        'Pin-Priority: 1001' >/etc/apt/preferences.d/hi-ci-nodejs
    for pkg in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null |
            grep -q 'ok installed' || missing+=("$pkg")
    done
    # An installed nodejs that is not the pinned candidate is replaced.
    apt-cache policy nodejs | awk '/Installed:/ {i = $2} /Candidate:/ {c = $2}
        END {exit i == c || i == "(none)" || c == "(none)"}' && missing+=(nodejs)
    if ((${#missing[@]})); then
        apt_get update
        # A machine's musl that Debian 12 does not build (riscv64's, say)
        # is built here from Debian's own source package, after the rest.
        local archived=() unbuilt=()
        for pkg in "${missing[@]}"; do
            if [[ $pkg == musl-dev:* ]] && ! apt-cache show "$pkg" >/dev/null 2>&1; then
                unbuilt+=("${pkg#musl-dev:}")
            else
                archived+=("$pkg")
            fi
        done
        apt_get install -y --no-install-recommends --allow-downgrades "${archived[@]}"
        ((${#unbuilt[@]} == 0)) || musl_from_source "${unbuilt[@]}"
    fi
    # The language that the locale step runs the tests in.
    locale -a | grep -qx fr_FR.utf8 || localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
}

# musl_from_source ARCH...: build Debian's musl source package, of the
# version that this machine's musl-dev is, for each ARCH, side by side, as
# Debian would cross build it, and install their musl and musl-dev.  Its
# changelog is kept whole, as in the archive's packages, with which it
# shares its documents.
musl_from_source() {
    local arch dir musl
    musl=$(dpkg-query -W -f='${Version}' "musl-dev:$(dpkg --print-architecture)")
    scratch_dir dir
    if ! apt-get source --print-uris "musl=$musl" >/dev/null 2>&1; then
        # The source packages of the Debian archive that this machine
        # installs from, which apt-get source needs.
        local mirror codename
        mirror=$(debian_mirror)
        codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
            "$mirror $codename main" >/etc/apt/sources.list.d/debian-src.list
        apt_get update
    fi
    (cd "$dir" && apt-get source --download-only "musl=$musl")
    local debs=()
    for arch; do
        job "musl for $arch" "$dir/$arch.log" musl_build "$dir" "$arch"
        debs+=("$dir/$arch/musl_${musl}_$arch.deb" "$dir/$arch/musl-dev_${musl}_$arch.deb")
    done
    jobs_wait install
    apt_get install -y --no-install-recommends "${debs[@]}"
}

# musl_build DIR ARCH: unpack the musl source package in DIR into
# DIR/ARCH, and build its packages for ARCH there.
musl_build() {
    local dir=$1 arch=$2
    mkdir "$dir/$arch"
    cd "$dir/$arch"
    dpkg-source -x "$dir"/musl_*.dsc source
    cd source
    env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS=notrimdch \
        dpkg-buildpackage -a "$arch" -B -uc -us
}

install_step
