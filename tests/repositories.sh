#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2016 # dpkg-query expands its formats

# Install hi from the release's repositories as users do.  tools/publish.sh
# publishes the release in DIST, then refreshes it.  A server serves it over
# HTTPS at its address, https://hi.invalid, on the loopback address of a
# network namespace of its own.  The client is a fresh Debian 12 root, made
# by mmdebstrap with curl, dnf, gnupg, rpm, dpkg-dev and Python.  The root
# knows hi.invalid as that address and trusts the server's certificate,
# made for the run.  In it, the README's commands for apt, then for dnf,
# run as written (tools/doc-examples.sh --only).  Beside them run these:
#   apt: hi of another machine, run under qemu-user; apt-get source; a
#        purge that leaves none of hi's files;
#   dnf: rpm -V, and a removal that leaves none of hi's files;
# a change of keys, with each; the release's refusals of expiring keys.
# Then come the repositories that must be refused, each with nothing
# installed.  For apt they are a repository signed by another key, an
# altered Packages index, an altered InRelease, a replayed release whose
# Valid-Until has passed, and an altered pool .deb.  For dnf they are an
# altered repomd.xml (at dnf upgrade too), its signature made by another
# key, a package signed by another key, and an altered package payload.
# First, outside the root, tools/publish.sh must refuse each bad release or
# destination of publish_case, with its message.  KEYHOME is the GnuPG home
# of KEY, which signed DIST.  KEY also signs the index of the copy whose
# packages are signed by another key.  MIRROR is the Debian archive that
# the root comes from.
#
# usage: tests/repositories.sh DIST KEYHOME KEY MIRROR   (as root)
set -euo pipefail
# What hi writes, as the tests' CMakeLists.txt says.
expected=$("$(dirname "$0")/value.sh" hi_expected_output)

# in_root COMMAND...: COMMAND in the fresh root, in an environment of its
# own, with no terminal.
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@" </dev/null
}

# quietly_in_root COMMAND...: in_root, whose output is shown only if
# COMMAND fails.
quietly_in_root() {
    local out
    out=$(in_root "$@" 2>&1) || {
        printf '%s\n' "$out"
        return 1
    }
}

# not_left LIST: none of the files that LIST names, one a line, is in the
# root (directories that others may share are not counted).
not_left() {
    local path left=()
    while read -r path; do
        if [[ -e $root$path || -L $root$path ]] && [[ ! -d $root$path ]]; then
            left+=("$path")
        fi
    done <<<"$1"
    if ((${#left[@]})); then
        echo "repositories: left behind: ${left[*]}" >&2
        exit 1
    fi
}

# refused WHAT PATTERN COMMAND...: COMMAND, run in the root, fails, saying
# what PATTERN (an extended regular expression) matches, and hi is not
# installed after it.
refused() {
    local what=$1 pattern=$2 out status=0
    shift 2
    out=$(in_root "$@" 2>&1) || status=$?
    if ((status == 0)) || ! grep -Eq "$pattern" <<<"$out"; then
        printf '%s\n' "$out"
        echo "repositories: $what: not refused as it should be (status $status)" >&2
        exit 1
    fi
    if in_root dpkg-query -W -f='${Status}\n' hi 2>/dev/null | grep -q 'ok installed' ||
        in_root rpm -q hi >/dev/null 2>&1; then
        echo "repositories: $what: refused, yet hi is installed" >&2
        exit 1
    fi
    echo "repositories: $what: refused: $(grep -Em1 "$pattern" <<<"$out")"
}

# stop_root_processes: every process whose root is the root's (the
# server, and what dnf's gpg leaves running) is stopped.
stop_root_processes() {
    local proc pids tries signal=TERM
    for ((tries = 0; tries < 60; tries++)); do
        pids=()
        for proc in /proc/[0-9]*; do
            [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && pids+=("${proc#/proc/}")
        done
        ((${#pids[@]})) || return 0
        # Those that a TERM has not stopped in 5 s are killed.
        ((tries < 50)) || signal=KILL
        kill "-$signal" "${pids[@]}" 2>/dev/null || true
        sleep 0.1
    done
    echo "repositories: processes of the root are left: ${pids[*]}" >&2
}

# owned_by_keyring COMMAND...: COMMAND, run in the root, names
# hi-archive-keyring as the owner of the key file that the README's first
# command wrote before the package was installed.
owned_by_keyring() {
    local owner
    owner=$(in_root "$@")
    if [[ $owner != hi-archive-keyring* ]]; then
        echo "repositories: $*: $owner, not hi-archive-keyring" >&2
        exit 1
    fi
    echo "repositories: $*: $owner"
}

# These cases try a change of keys, as users meet it.
# https://hi.invalid/rotating is the address of a repository whose publisher
# changes keys.  Its files are first rotation-transition's, signed by the
# old key, with the old key and the new one in its keyring.  Then they are
# rotation-switched's, signed by the new key, with the same two in its
# keyring.  The symbolic link rotating in the web root says which.
# /srv/keys names the two keys, as gpg prints their fingerprints.

# serving WWW STAGE: the rotating address serves STAGE's repositories.
serving() {
    ln -sfn "rotation-$2" "$1/rotating"
}

# keys_of FILE: the fingerprints of the primary keys in FILE, in the root,
# sorted, on one line.
keys_of() {
    in_root gpg --batch --with-colons --show-keys "$1" 2>/dev/null |
        awk -F: '$1 == "pub" {primary = 1; next}
            primary && $1 == "fpr" {print $10; primary = 0}' | sort | xargs
}

# rotation_apt WWW: with the release's keyring, apt refuses the new key's
# repository.  From the transition's, it upgrades hi-archive-keyring to the
# two keys, and then installs hi from the new key's repository.
rotation_apt() {
    local www=$1 keyring=/usr/share/keyrings/hi-archive-keyring.gpg
    sed "s|^URIs: https://hi.invalid/|&rotating/|" "$root/srv/hi.sources" \
        >"$root/etc/apt/sources.list.d/hi.sources"
    rm -rf "$root"/var/lib/apt/lists/*
    serving "$www" switched
    refused "apt, the new key's repository, with the old keyring" \
        'NO_PUBKEY|not signed' apt-get update
    serving "$www" transition
    quietly_in_root apt-get update
    quietly_in_root apt-get install -y hi-archive-keyring
    if [[ $(keys_of "$keyring") != "$(cat "$root/srv/keys")" ]]; then
        echo "repositories: apt: $keyring holds $(keys_of "$keyring")," \
            "not the two keys of the transition" >&2
        exit 1
    fi
    serving "$www" switched
    quietly_in_root apt-get update
    quietly_in_root apt-get install -y hi
    [[ $(in_root hi) == "$expected" ]]
    echo "repositories: apt: hi-archive-keyring" \
        "$(in_root dpkg-query -W -f='${Version}' hi-archive-keyring) holds" \
        "both keys, and hi installs from the new key's repository"
    quietly_in_root apt-get purge -y hi
}

# rotation_dnf WWW: the same with dnf, whose key file is hi.repo's gpgkey.
rotation_dnf() {
    local www=$1 keyring=/etc/pki/rpm-gpg/RPM-GPG-KEY-hi
    sed "s|^baseurl=https://hi.invalid/|&rotating/|" "$root/srv/hi.repo" \
        >"$root/etc/yum.repos.d/hi.repo"
    serving "$www" switched
    refused "dnf, the new key's repository, with the old keyring" \
        'GPG signature verification error|Bad GPG signature|repomd.xml GPG' \
        dnf install -y hi
    serving "$www" transition
    quietly_in_root dnf --refresh upgrade -y hi-archive-keyring
    if [[ $(keys_of "$keyring") != "$(cat "$root/srv/keys")" ]]; then
        echo "repositories: dnf: $keyring holds $(keys_of "$keyring")," \
            "not the two keys of the transition" >&2
        exit 1
    fi
    serving "$www" switched
    quietly_in_root dnf --refresh install -y hi
    [[ $(in_root hi) == "$expected" ]]
    echo "repositories: dnf: hi-archive-keyring" \
        "$(in_root rpm -q --qf '%{VERSION}' hi-archive-keyring) holds" \
        "both keys, and hi installs from the new key's repository"
    quietly_in_root dnf remove -y hi
}

# end_serving STATUS: what the server logged, if STATUS is a failure's;
# then the server stopped, and what the root mounts unmounted.
end_serving() {
    local i
    if (($1 != 0)) && [[ -f $root/srv/server.log ]]; then
        echo "repositories: what the server logged:"
        tail -n 20 "$root/srv/server.log"
    fi
    stop_root_processes
    # Each mount goes, even after one that is busy, which is let go of
    # lazily.
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || umount --lazy "${mounted[i]}" ||
            echo "repositories: ${mounted[i]} is left mounted" >&2
    done
}

# serve WWW: the web root WWW served over HTTPS at 127.0.0.1:443, by
# Python's own server in the root, with what the root needs mounted.
# What the root mounts is unmounted at the end, the server stopped
# first.  (A mount namespace of its own would not need it, but one cannot
# be made private inside a chroot, as CI may run in.)
serve() {
    local www=$1 dir tries server
    ip link set lo up
    mounted=()
    trap 'end_serving $?' EXIT
    mkdir -p "$root/srv/www"
    for dir in proc dev dev/pts; do
        mount --bind "/$dir" "$root/$dir"
        mounted+=("$root/$dir")
    done
    mount --bind -o ro "$www" "$root/srv/www"
    mounted+=("$root/srv/www")
    # The server, Python's own, in the root, logs to srv/server.log.
    chroot "$root" env -i LC_ALL=C.UTF-8 python3 -c '
import functools, http.server, ssl
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory="/srv/www")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("/srv/server.crt", "/srv/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()' >"$root/srv/server.log" 2>&1 </dev/null &
    server=$!
    # However long a loaded machine takes to start it, the server answers
    # or ends.
    for ((tries = 0; ; tries++)); do
        (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break
        if ! kill -0 "$server" 2>/dev/null || ((tries == 3000)); then
            echo "repositories: the server does not answer on 127.0.0.1:443" >&2
            false
        fi
        sleep 0.1
    done
}

# installs_with_apt: the README's apt commands, then the hi of other
# machines, the first of each word size and byte order that the table
# has, the source package, and the purge.
installs_with_apt() {
    local files version other qemu elf
    in_root bash -c 'cd /hi && tools/doc-examples.sh --only apt README.md'
    owned_by_keyring dpkg-query -S /usr/share/keyrings/hi-archive-keyring.gpg
    files=$(in_root dpkg-query -L hi)
    version=$(in_root dpkg-query -W -f='${Version}' hi)
    local -A seen=()
    local others=() pair
    while read -r other qemu elf; do
        elf=$(cut -d, -f2,3 <<<"$elf")
        [[ -n ${seen[$elf]-} ]] && continue
        seen[$elf]=yes
        others+=("$other $qemu")
        in_root dpkg --add-architecture "$other"
    done < <(tools/machines.sh --where 'qemu!=-' machine qemu elf)
    quietly_in_root apt-get update
    for pair in "${others[@]}"; do
        read -r other qemu <<<"$pair"
        quietly_in_root apt-get install -y "hi:$other"
        [[ $(in_root dpkg-query -W -f='${Architecture} ${Version}' hi) == "$other $version" ]]
        [[ $("$qemu" "$root/usr/bin/hi") == "$expected" ]]
        echo "repositories: apt-get install hi:$other: its hi writes $expected under $qemu"
    done
    quietly_in_root bash -c 'mkdir /tmp/source && cd /tmp/source && apt-get source hi'
    [[ -f $root/tmp/source/hi-${version%-*}/debian/control ]]
    echo "repositories: apt-get source hi unpacks hi-${version%-*} with its debian/"
    quietly_in_root apt-get purge -y "hi:$other"
    not_left "$files"
    echo "repositories: apt-get purge hi leaves none of its files"
}

# installs_with_dnf: the README's dnf commands, then rpm -V, and the
# removal.
installs_with_dnf() {
    local files
    in_root bash -c 'cd /hi && tools/doc-examples.sh --only dnf README.md'
    owned_by_keyring rpm -qf /etc/pki/rpm-gpg/RPM-GPG-KEY-hi
    in_root rpm -V hi hi-archive-keyring
    files=$(in_root rpm -ql hi)
    quietly_in_root dnf remove -y hi
    not_left "$files"
    echo "repositories: rpm -V hi finds nothing changed, and dnf remove hi" \
        "leaves none of its files"
}

# root_refusals: what apt and dnf in the root must refuse, each bad copy
# of the repositories under a path of its own.
root_refusals() {
    local case pattern
    # What must be refused.
    cp "$root/etc/apt/sources.list.d/hi.sources" "$root/srv/hi.sources"
    for case in other-key altered-packages altered-inrelease replayed altered-deb; do
        sed "s|^URIs: https://hi.invalid/|&$case/|" "$root/srv/hi.sources" \
            >"$root/etc/apt/sources.list.d/hi.sources"
        # Neither the lists nor the packages that apt fetched before.
        rm -rf "$root"/var/lib/apt/lists/*
        quietly_in_root apt-get clean
        case $case in
        other-key) pattern='NO_PUBKEY|not signed' ;;
        altered-packages) pattern='Hash Sum mismatch|Hashes of expected file' ;;
        altered-inrelease) pattern='BADSIG|signatures were invalid' ;;
        replayed) pattern='InRelease is expired' ;;
        altered-deb)
            # apt takes the indexes, and refuses the package.
            quietly_in_root apt-get update
            refused "apt, $case, install" 'Hash Sum mismatch' apt-get install -y hi
            continue
            ;;
        esac
        refused "apt, $case" "$pattern" apt-get update
        refused "apt, $case, install" 'Unable to locate package hi' apt-get install -y hi
    done
    cp "$root/etc/yum.repos.d/hi.repo" "$root/srv/hi.repo"
    for case in altered-repomd other-key other-key-package altered-rpm; do
        sed "s|^baseurl=https://hi.invalid/|&$case/|" "$root/srv/hi.repo" \
            >"$root/etc/yum.repos.d/hi.repo"
        quietly_in_root dnf clean all
        case $case in
        other-key-package) pattern='GPG check FAILED|not correct for this package' ;;
        altered-rpm) pattern="checksum doesn't match" ;;
        *) pattern='GPG signature verification error|Bad GPG signature|repomd.xml GPG' ;;
        esac
        refused "dnf, $case" "$pattern" dnf install -y hi
        # A repository that fails its check fails dnf upgrade too, which
        # would skip it and succeed otherwise (skip_if_unavailable).
        [[ $case != altered-repomd ]] || refused "dnf, $case, upgrade" "$pattern" dnf upgrade -y
    done
}

# The part that runs offline: a server of the web root, and the root's
# installs from it and refusals.
offline() {
    root=$1
    serve "$2"
    installs_with_apt
    installs_with_dnf
    root_refusals
    rotation_apt "$2"
    rotation_dnf "$2"
}
# publish_case CASE COPY DEST: CASE alters COPY, a copy of the release, or
# DEST, where it is published.  It sets what is then run, command=(...), and
# pattern, what its refusal must say.  Each is what tools/publish.sh (or, at
# the release, tools/repositories.sh --check) must refuse.
publish_case() {
    local copy=$2 dest=$3
    command=(tools/publish.sh "$copy" "$dest")
    case $1 in
    empty-destination) command=(tools/publish.sh "$copy" '') pattern='DESTINATION is empty' ;;
    root-destination) command=(tools/publish.sh "$copy" /.) pattern='is the root directory' ;;
    root-link) ln -s / "$dest" && pattern='is the root directory' ;;
    altered-deb)
        alter_payload "$copy/apt/pool/main/h/hi/hi_${deb_version}_amd64.deb"
        pattern="hi_${deb_version}_amd64[.]deb: FAILED"
        ;;
    altered-inrelease)
        sed -i 's/^Suite: .*/Suite: stable/' "$copy/apt/dists/$suite/InRelease"
        pattern='BAD signature'
        ;;
    old-inrelease)
        sed 's/^Date: .*/Date: Thu, 01 Jan 2026 00:00:00 +0000/' "$copy/apt/dists/$suite/Release" |
            sign --clearsign --output "$copy/apt/dists/$suite/InRelease"
        pattern='InRelease and .*Release say different things'
        ;;
    altered-rpm)
        alter_payload "$copy/rpm/hi-$rpm_version.x86_64.rpm"
        pattern="hi-${rpm_version}[.]x86_64[.]rpm: FAILED"
        ;;
    extra-key)
        GNUPGHOME=$work/other-key gpg --armor --export >>"$copy/hi-archive-keyring.asc"
        (cd "$copy" && grep -v ' hi-archive-keyring[.]asc$' SHA256SUMS >SUMS &&
            sha256sum hi-archive-keyring.asc >>SUMS && mv SUMS SHA256SUMS)
        pattern='hi-archive-keyring[.]asc is not exactly the public key'
        ;;
    extra-file)
        echo 'not a key' >"$copy/hi-signing-key.asc"
        pattern='holds hi-signing-key[.]asc, which neither SHA256SUMS nor an index lists'
        ;;
    symlink) ln -s /etc "$copy/apt/etc" && pattern='holds apt/etc, which is not a file' ;;
    writable) chmod g+w "$copy/rpm/repodata" && pattern='rpm/repodata is writable by others' ;;
    altered-repo)
        sed -i 's/^gpgcheck=1$/gpgcheck=0/' "$copy/hi.repo"
        pattern='its hi[.]repo is not what tools/repositories[.]sh writes'
        ;;
    trusted-sources)
        echo 'Trusted: yes' >>"$copy/hi.sources"
        pattern='its hi[.]sources is not what tools/repositories[.]sh writes'
        ;;
    unsigned-sums) rm "$copy/SHA256SUMS.asc" && pattern='its SHA256SUMS is not signed' ;;
    newer-version)
        published "$dest"
        sed -i 's/^Version: .*/Version: 9.9.9-1/' "$dest/apt/dists/$suite/main/binary-amd64/Packages"
        pattern='older than the hi 9[.]9[.]9-1 at'
        ;;
    newer-revision)
        published "$dest"
        sed -i "s|<revision>[0-9]*</revision>|<revision>$((EPOCHSECONDS + 60))</revision>|" \
            "$dest/rpm/repodata/repomd.xml"
        pattern='older than that of the release at .*revisions say'
        ;;
    refresh-altered-repo)
        published "$dest"
        sed -i 's|^baseurl=https:|baseurl=http:|' "$dest/hi.repo"
        command=(tools/publish.sh --refresh "$dest") pattern='hi[.]repo: FAILED'
        ;;
    refresh-empty) command=(tools/publish.sh --refresh '') pattern='DESTINATION is empty' ;;
    expired-key)
        command=(env GNUPGHOME="$work/old-keys" HI_SIGNING_KEY="$expired_key" "${command[@]}")
        pattern='expired on .*, before .*, the time that it signs at'
        ;;
    expired-key-at-release)
        command=(env GNUPGHOME="$work/old-keys" HI_SIGNING_KEY="$expired_key"
            SOURCE_DATE_EPOCH="$EPOCHSECONDS" tools/repositories.sh --check)
        pattern='expired on .*, before .*, the time that it signs at'
        ;;
    short-key-at-release)
        command=(env GNUPGHOME="$work/old-keys" HI_SIGNING_KEY="$short_key"
            SOURCE_DATE_EPOCH="$EPOCHSECONDS" tools/repositories.sh --check)
        pattern='expires on .*, before the Valid-Until of what it signs'
        ;;
    *) return 1 ;;
    esac
}

# alter_payload PACKAGE: a byte of its payload, near its end, changed,
# its size the same.
alter_payload() {
    printf 'X' | dd of="$1" bs=1 seek=$(($(stat -c %s "$1") - 64)) conv=notrunc status=none
}
# published DEST: the release published at DEST, as it should be.
published() { HI_SIGNING_KEY=$key tools/publish.sh "$dist" "$1" >/dev/null; }
# tree_sums DIR: the checksum of each file under DIR, if DIR is there.
tree_sums() { [[ -L $1 || ! -d $1 ]] || (cd "$1" && find . -type f -exec sha256sum {} + | sort); }

# publish_refusal CASE: CASE of publish_case is refused, saying so, and
# changes nothing at its destination.
publish_refusal() {
    local case=$1 copy=$work/cases/$1 dest=$work/cases/$1.www command pattern out status=0 before
    cp -a "$dist" "$copy"
    publish_case "$case" "$copy" "$dest"
    before=$(tree_sums "$dest")
    out=$(HI_SIGNING_KEY=$key "${command[@]}" 2>&1) || status=$?
    if ((status == 0)) || ! grep -Eq "$pattern" <<<"$out"; then
        printf '%s\n' "$out"
        echo "repositories: publishing, $case: not refused as it should be (status $status)" >&2
        exit 1
    fi
    if [[ $(tree_sums "$dest") != "$before" ]]; then
        echo "repositories: publishing, $case: refused, yet $dest changed" >&2
        exit 1
    fi
    echo "repositories: publishing, $case: refused: $(grep -Em1 "$pattern" <<<"$out")"
    rm -rf "$copy"
}

# publish_refusals: every case of publish_case, side by side.
publish_refusals() {
    local case cases=(empty-destination root-destination root-link altered-deb
        altered-inrelease old-inrelease altered-rpm extra-key extra-file symlink
        writable altered-repo trusted-sources unsigned-sums newer-version
        newer-revision refresh-altered-repo refresh-empty expired-key
        expired-key-at-release short-key-at-release)
    mkdir "$work/cases"
    for case in "${cases[@]}"; do
        job "$case" "$work/cases/$case.log" publish_refusal "$case"
    done
    jobs_wait publishing >/dev/null
    for case in "${cases[@]}"; do
        cat "$work/cases/$case.log"
    done
    # What is refused as older is published when the publisher says so.
    HI_SIGNING_KEY=$key tools/publish.sh --allow-older "$dist" "$work/cases/newer-version.www" >/dev/null
    echo "repositories: publishing, newer-version, with --allow-older: published"
}

# refreshed WWW: tools/publish.sh --refresh dates the release at WWW anew
# and changes nothing but the Release's Date and Valid-Until and the
# signatures.
refreshed() {
    local before changed
    before=$(tree_sums "$1")
    sleep 1
    HI_SIGNING_KEY=$key tools/publish.sh --refresh "$1"
    changed=$(comm -13 <(printf '%s\n' "$before") <(tree_sums "$1") | cut -c 69- | sort | tr '\n' ' ')
    if [[ $changed != "apt/dists/$suite/InRelease apt/dists/$suite/Release apt/dists/$suite/Release.gpg rpm/repodata/repomd.xml.asc " ]]; then
        echo "repositories: the refresh changed $changed" >&2
        exit 1
    fi
    if ! cmp -s <(sed '/^Date: /d; /^Valid-Until: /d' "$dist/apt/dists/$suite/Release") \
        <(sed '/^Date: /d; /^Valid-Until: /d' "$1/apt/dists/$suite/Release"); then
        echo "repositories: the refresh changed more of Release than its dates" >&2
        exit 1
    fi
    echo "repositories: the refresh changed only ${changed% }, and of Release only its dates"
}

if [[ ${1-} == --offline ]]; then
    offline "$2" "$3"
    exit
fi
if (($# != 4)); then
    echo "usage: tests/repositories.sh DIST KEYHOME KEY MIRROR" >&2
    exit 2
fi
if ((EUID != 0)); then
    echo "repositories: run it as root: it makes a root, mounts in it and" \
        "chroots to it, in a network namespace of its own" >&2
    exit 1
fi
cd "$(dirname "$0")/.."
source tools/jobs.sh
source tools/keys.sh
dist=$(realpath -e "$1")
export GNUPGHOME
GNUPGHOME=$(realpath -e "$2")
key=$3 mirror=$4
work=$(mktemp -d)
root=$work/root
# The agents of the GnuPG homes that signed are stopped at the end.
stop_agents() {
    local keys
    for keys in "$GNUPGHOME" "$work/other-key" "$work/old-keys"; do
        GNUPGHOME=$keys gpgconf --kill gpg-agent
    done
}
trap 'stop_agents; rm -rf --one-file-system "$work"' EXIT
# The README's commands name the address that the release is made for
# when none is given.
if ! grep -qx 'URIs: https://hi.invalid/apt' "$dist/hi.sources"; then
    echo "repositories: $dist is made for another address than the README's" \
        "https://hi.invalid (HI_REPOSITORY_URL)" >&2
    exit 1
fi

# check_refused WHAT PATTERN COMMAND...: COMMAND, run here, fails, saying
# what PATTERN (an extended regular expression) matches.
check_refused() {
    local what=$1 pattern=$2 out status=0
    shift 2
    out=$("$@" 2>&1) || status=$?
    if ((status == 0)) || ! grep -Eq "$pattern" <<<"$out"; then
        printf '%s\n' "$out"
        echo "repositories: $what: not refused as it should be (status $status)" >&2
        exit 1
    fi
    echo "repositories: $what: refused: $(grep -Em1 "$pattern" <<<"$out")"
}

# What the release refuses of the keys before it builds anything
# (tools/repositories.sh --check).  It refuses a signing key that clients
# find expired, now or within 30 days, though it was not at the commit's
# time, at which gpg signs.  It also refuses a HI_ROTATION_KEY that names no
# key.
key_refusals() {
    local gnupg=$work/expiring-keys now case lasts pattern fingerprint
    now=$(date +%s)
    mkdir -m 700 "$gnupg"
    # CASE DAYS PATTERN: a key made 20 days ago that lasts DAYS, checked
    # for a commit of 15 days ago, when it lasted past its Valid-Until.
    while read -r case lasts pattern; do
        GNUPGHOME=$gnupg gpg --batch --quiet --faked-system-time "$((now - 20 * 86400))!" \
            --passphrase '' --quick-generate-key "$case <$case@hi.invalid>" default default \
            "seconds=$((lasts * 86400))" 2>/dev/null
        fingerprint=$(fingerprint "$gnupg" "$case@hi.invalid")
        check_refused "the release's check, an $case key" "^repositories: $fingerprint $pattern" \
            env GNUPGHOME="$gnupg" HI_SIGNING_KEY="$fingerprint" \
            SOURCE_DATE_EPOCH=$((now - 15 * 86400)) tools/repositories.sh --check
    done <<'END'
expired 15 expired on .*: extend it
expiring 30 expires on .*, in less than 30 days: extend it
END
    GNUPGHOME=$gnupg gpgconf --kill gpg-agent
    check_refused "the release's check, a rotation key that is no key" \
        'HI_ROTATION_KEY is 0123456789ABCDEF0123456789ABCDEF01234567, which is not the fingerprint of a public key' \
        env HI_SIGNING_KEY="$key" HI_ROTATION_KEY=0123456789ABCDEF0123456789ABCDEF01234567 \
        SOURCE_DATE_EPOCH="$now" tools/repositories.sh --check
}
key_refusals

# The suite, and the versions of the release: its .debs', as the APT
# index gives it, and its .rpms', as hi.spec gives it for the static build.
suite=$(sed -n 's/^Suites: //p' "$dist/hi.sources")
deb_version=$(awk '$1 == "Package:" { package = $2 }
    $1 == "Version:" && package == "hi" { print $2; exit }' \
    "$dist/apt/dists/$suite/main/binary-amd64/Packages")
rpm_version=$(rpmspec -q --srpm --with static --qf '%{version}-%{release}' packaging/hi.spec)

# Make the other key, which no one in the root trusts.
mkdir -m 700 "$work/other-key"
GNUPGHOME=$work/other-key gpg --batch --quiet --passphrase '' \
    --quick-generate-key 'someone else <else@hi.invalid>' default default never 2>/dev/null
other_sign() { GNUPGHOME=$work/other-key gpg --batch --yes --quiet "$@" 2>/dev/null; }
sign() { gpg --batch --yes --quiet --local-user "$key" "$@" 2>/dev/null; }
# Keys that cannot sign a release now: one made 30 days ago that expired
# a day later, and one that expires before a Release signed now would.
mkdir -m 700 "$work/old-keys"
GNUPGHOME=$work/old-keys gpg --batch --quiet --passphrase '' \
    --faked-system-time "$((EPOCHSECONDS - 30 * 86400))!" \
    --quick-generate-key 'expired <expired@hi.invalid>' default default 1d 2>/dev/null
GNUPGHOME=$work/old-keys gpg --batch --quiet --passphrase '' \
    --quick-generate-key 'short-lived <short@hi.invalid>' default default 2d 2>/dev/null
expired_key=$(fingerprint "$work/old-keys" expired@hi.invalid)
short_key=$(fingerprint "$work/old-keys" short@hi.invalid)
publish_refusals

mmdebstrap --quiet --variant=apt \
    --include=ca-certificates,curl,dnf,gnupg,rpm,dpkg-dev,mawk,python3 \
    bookworm "$root" "$mirror"
echo "repositories: a fresh Debian 12 root, from $mirror"

# Make the server's certificate, which the root trusts, and the root's name
# for the server.  The root is offline from here on: its Debian archive
# goes.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=hi.invalid \
    -addext subjectAltName=DNS:hi.invalid -keyout "$root/srv/server.key" \
    -out "$root/srv/server.crt" 2>/dev/null
cp "$root/srv/server.crt" "$root/usr/local/share/ca-certificates/hi-test-server.crt"
chroot "$root" update-ca-certificates >/dev/null 2>&1
echo '127.0.0.1 hi.invalid' >>"$root/etc/hosts"
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
# As on Fedora, where dnf's repositories are.
mkdir -p "$root/etc/yum.repos.d"
# What the README's commands run with.
mkdir -p "$root/hi/tools"
cp README.md "$root/hi/"
cp tools/doc-examples.sh tools/doc-blocks.awk tools/jobs.sh "$root/hi/tools/"

# The web root: the release as tools/publish.sh publishes it, then
# refreshed, and the bad copies of its repositories, each under its own
# path.
www=$work/www
HI_SIGNING_KEY=$key tools/publish.sh "$dist" "$www"
refreshed "$www"
bad_copy() { mkdir -p "$www/$1" && cp -R "$www/$2" "$www/$1/"; }
dists=$www/CASE/apt/dists/$suite

# apt: the Release signed by the other key.
bad_copy other-key apt
other_sign --clearsign --output "${dists/CASE/other-key}/InRelease" "${dists/CASE/other-key}/Release"
other_sign --armor --detach-sign --output "${dists/CASE/other-key}/Release.gpg" \
    "${dists/CASE/other-key}/Release"
# apt: this machine's Packages altered, in every form that apt may fetch,
# by its name and by its hash; the Release, still signed, names the old.
bad_copy altered-packages apt
native=$(dpkg --print-architecture)
index=${dists/CASE/altered-packages}/main/binary-$native
sed 's/^Version: .*/Version: 9.9.9-1/' "$index/Packages" >"$work/Packages"
for form in Packages Packages.gz Packages.xz; do
    case $form in
    *.gz) gzip -9n <"$work/Packages" >"$work/$form" ;;
    *.xz) xz <"$work/Packages" >"$work/$form" ;;
    *) ;;
    esac
    cp "$work/$form" "$index/by-hash/SHA256/$(sha256sum <"$index/$form" | cut -d' ' -f1)"
    cp "$work/$form" "$index/by-hash/SHA512/$(sha512sum <"$index/$form" | cut -d' ' -f1)"
    cp "$work/$form" "$index/$form"
done
# apt: InRelease's signed text altered (the suite it names), its
# signature and the Release beside it left as they are.
bad_copy altered-inrelease apt
sed -i 's/^Suite: .*/Suite: stable/' "${dists/CASE/altered-inrelease}/InRelease"
# apt: a pool .deb of this machine altered, the indexes left as they are.
bad_copy altered-deb apt
alter_payload "$www/altered-deb/apt/pool/main/h/hi/hi_${deb_version}_$native.deb"
# apt: an old release replayed, its Valid-Until passed: dated 8 days ago
# and signed by the key.  (The signatures' own time is now, as the key
# may be younger than that; apt goes by the Release's dates.)
bad_copy replayed apt
sed -i -e "s/^Date: .*/Date: $(date -uR -d "@$((EPOCHSECONDS - 8 * 86400))")/" \
    -e "s/^Valid-Until: .*/Valid-Until: $(date -uR -d "@$((EPOCHSECONDS - 86400))")/" \
    "${dists/CASE/replayed}/Release"
sign --clearsign --output "${dists/CASE/replayed}/InRelease" "${dists/CASE/replayed}/Release"
sign --armor --detach-sign --output "${dists/CASE/replayed}/Release.gpg" "${dists/CASE/replayed}/Release"
# dnf: repomd.xml altered, its signature left as it is.
bad_copy altered-repomd rpm
sed -i 's|<revision>[0-9]*</revision>|<revision>1</revision>|' \
    "$www/altered-repomd/rpm/repodata/repomd.xml"
# dnf: repomd.xml signed by the other key.
bad_copy other-key rpm
other_sign --armor --detach-sign --output "$www/other-key/rpm/repodata/repomd.xml.asc" \
    "$www/other-key/rpm/repodata/repomd.xml"
# dnf: the packages signed by the other key, in a repository whose index
# is the release's key's own, as a package put in by another would be.
bad_copy other-key-package rpm
rpmsign --define "_gpg_name $(fingerprint "$work/other-key" else@hi.invalid)" --define "__gpg $(command -v gpg)" \
    --define "_gpg_path $work/other-key" --resign "$www/other-key-package/rpm"/*.rpm \
    >/dev/null 2>&1
createrepo_c --quiet --no-database --general-compress-type=gz "$www/other-key-package/rpm"
sign --armor --detach-sign --output "$www/other-key-package/rpm/repodata/repomd.xml.asc" \
    "$www/other-key-package/rpm/repodata/repomd.xml"
# dnf: a package's payload altered, the indexes left as they are.
bad_copy altered-rpm rpm
alter_payload "$www/altered-rpm/rpm/hi-$rpm_version.$(rpm --eval '%{_arch}').rpm"

# rotation_repositories makes the repositories of a change of keys.  A new
# key is made as the release's was, beside the old one in a GnuPG home of
# its own.  The release's packages go in two more repositories, each made as
# the release of a later commit would make it.  They are a second apart, and
# a minute before now: apt refuses a Release dated after its clock, and one
# whose Valid-Until has passed.  The transition's is signed by the old key,
# and then the switched one's by the new key.  The keyring of each holds
# both keys.
rotation_repositories() {
    local gnupg=$work/rotation-gnupg epoch new stage signer other later=0
    epoch=$((EPOCHSECONDS - 60))
    mkdir -m 700 "$gnupg"
    gpg --batch --quiet --export-secret-keys "$key" |
        GNUPGHOME=$gnupg gpg --batch --quiet --import 2>/dev/null
    GNUPGHOME=$gnupg gpg --batch --quiet --faked-system-time "$epoch!" \
        --passphrase '' --quick-generate-key 'hi next key <next@hi.invalid>' \
        default default never 2>/dev/null
    new=$(fingerprint "$gnupg" next@hi.invalid)
    printf '%s\n' "$key" "$new" | sort | xargs >"$root/srv/keys"
    mkdir -p "$work/rotation/sources"
    cp "$dist"/apt/pool/main/h/hi/hi_*.dsc "$dist"/apt/pool/main/h/hi/hi_*.debian.tar.* \
        "$dist"/apt/pool/main/h/hi/hi_*.orig.tar.* "$dist"/rpm/hi-*.src.rpm \
        "$work/rotation/sources/"
    for stage in transition switched; do
        case $stage in
        transition) signer=$key other=$new ;;
        *) signer=$new other=$key ;;
        esac
        mkdir -p "$work/rotation/$stage"
        # The repositories take hi's packages, not the release's keyring
        # packages.
        cp "$dist"/hi_*.deb "$dist"/hi-[0-9]*.rpm "$work/rotation/$stage/"
        GNUPGHOME=$gnupg HI_SIGNING_KEY=$signer HI_ROTATION_KEY=$other \
            SOURCE_DATE_EPOCH=$((epoch + (later += 1))) \
            tools/repositories.sh "$work/rotation/$stage" "$work/rotation/sources" >/dev/null
        mkdir "$www/rotation-$stage"
        cp -R "$work/rotation/$stage/apt" "$work/rotation/$stage/rpm" "$www/rotation-$stage/"
    done
    GNUPGHOME=$gnupg gpgconf --kill gpg-agent
    echo "repositories: the change of keys' two repositories, signed by" \
        "$key and then by $new"
}
rotation_repositories

# The rest runs offline, in a network namespace of its own.
unshare --net bash "$0" --offline "$root" "$www"
echo "repositories: hi installs from both repositories as the README says," \
    "and each bad copy is refused with nothing installed"
