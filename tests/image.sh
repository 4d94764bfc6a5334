#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the container image of a release in DIST (tools/release.sh).  It
# holds one image for each machine whose platform cmake/machines.txt names
# (its oci column), from the machine's .deb.  Each is a single layer
# with two files, both owned by root.  One is hi, rwxr-xr-x, the .deb's
# bytes, as its entrypoint.  The other is LICENSE.txt, rw-r--r--, the
# licence file of the machine's .rpm.  One more image is for the WebAssembly
# program, for wasi/wasm.  It is made likewise, with the release's hi.wasm
# as its entrypoint and its licence file beside it.  It also carries the
# annotation by which crun runs it with its WebAssembly runtime.  Every blob
# is what its digest says.
#
# Then podman runs the Linux images whose hi this machine runs: each must
# write HI and exit 0, and on a full device exit 1 with the error line.
# The wasi/wasm image needs crun built with a WebAssembly runtime, and
# Debian 12's crun --version names none.
# Podman's settings are this check's own, in a directory it removes;
# where podman is missing or cannot run a container here, that part is
# skipped, and the reason said.
#
# usage: tests/image.sh DIST
set -euo pipefail
dist=$(realpath -e "${1:?usage: tests/image.sh DIST}")
machines=$(realpath -e "$(dirname "$0")/../tools/machines.sh")
# What hi writes, and how its line on a write error starts, as the tests'
# CMakeLists.txt says for every test.
expected=$("$(dirname "$0")/value.sh" hi_expected_output)
write_error=$("$(dirname "$0")/value.sh" hi_write_error)
fail() {
    echo "image: $*" >&2
    exit 1
}
for tool in jq skopeo rpm2cpio cpio; do
    command -v "$tool" >/dev/null ||
        fail "$tool is needed (Debian: apt-get install $tool)"
done
shopt -s nullglob
images=("$dist"/hi-*.oci.tar)
((${#images[@]} == 1)) || fail "$dist holds ${#images[@]} images, not one"
archive=${images[0]}
version=${archive##*/hi-}
version=${version%.oci.tar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/layout"
tar -xf "$archive" -C "$work/layout"
cd "$work/layout"

# Every blob is what its name says.
for blob in blobs/sha256/*; do
    [[ $(sha256sum <"$blob" | cut -d' ' -f1) == "${blob##*/}" ]] ||
        fail "$blob is not what its digest says"
done
blob() { cat "blobs/sha256/${1#sha256:}"; }

# The layout names one image index, by the release's version.
[[ $(jq -r '.manifests | length' index.json) == 1 ]] ||
    fail "index.json names more than one image"
[[ $(jq -r '.manifests[0].annotations["org.opencontainers.image.ref.name"]' index.json) == "$version" ]] ||
    fail "index.json does not name $version"
index=$(blob "$(jq -r '.manifests[0].digest' index.json)")

debs=()
for machine in $("$machines" --where 'oci!=-' machine); do
    debs+=("$dist"/hi_"$version"-*_"$machine".deb)
done
wasm=$dist/hi-$version.wasm
[[ -f $wasm ]] || fail "$dist holds no ${wasm##*/}"
native=()
[[ $(jq '.manifests | length' <<<"$index") == $((${#debs[@]} + 1)) ]] ||
    fail "the index holds $(jq '.manifests | length' <<<"$index") images, not one for each of the ${#debs[@]} machines with a platform and one for ${wasm##*/}"
# check_image OS ARCH VARIANT NAME: the index holds one image for the
# platform, whose config names it and runs /NAME.  Its manifest names the
# version, licences and revision, and is left in $manifest.  Its one layer,
# left in $work/layer.tar, holds only LICENSE.txt, rw-r--r--, and NAME,
# rwxr-xr-x, both owned by root.
check_image() {
    local os=$1 arch=$2 variant=$3 name=$4 select label config key listing
    label=$os/$arch${variant:+/$variant}
    select=".manifests[] | select(.platform.architecture == \"$arch\" and
        .platform.os == \"$os\" and (.platform.variant // \"\") == \"$variant\")"
    [[ $(jq -c "[$select] | length" <<<"$index") == 1 ]] ||
        fail "the index has no one image for $label"
    manifest=$(blob "$(jq -r "$select | .digest" <<<"$index")")
    config=$(blob "$(jq -r .config.digest <<<"$manifest")")
    [[ $(jq -c '[.architecture, .os, (.variant // "")]' <<<"$config") == "[\"$arch\",\"$os\",\"$variant\"]" ]] ||
        fail "the $label image's config names $(jq -c '[.architecture, .os, .variant]' <<<"$config")"
    [[ $(jq -c .config.Entrypoint <<<"$config") == "[\"/$name\"]" ]] ||
        fail "the $label image does not run /$name"
    for key in version licenses revision; do
        [[ -n $(jq -r ".annotations[\"org.opencontainers.image.$key\"] // empty" <<<"$manifest") ]] ||
            fail "the $label image's manifest has no $key"
    done
    [[ $(jq '.layers | length' <<<"$manifest") == 1 ]] ||
        fail "the $label image has more than one layer"
    blob "$(jq -r '.layers[0].digest' <<<"$manifest")" | gzip -dc >"$work/layer.tar"
    [[ sha256:$(sha256sum <"$work/layer.tar" | cut -d' ' -f1) == "$(jq -r '.rootfs.diff_ids[0]' <<<"$config")" ]] ||
        fail "the $label image's layer is not the one its config names"
    listing=$(tar -tvf "$work/layer.tar" --numeric-owner)
    [[ $listing =~ ^-rw-r--r--\ 0/0\ +[0-9]+\ [^\ ]+\ [^\ ]+\ LICENSE.txt$'\n'-rwxr-xr-x\ 0/0\ +[0-9]+\ [^\ ]+\ [^\ ]+\ ${name//./\\.}$ ]] ||
        fail "the $label image's layer holds other than a root-owned LICENSE.txt, rw-r--r--, and $name, rwxr-xr-x:"$'\n'"$listing"
}

for deb in "${debs[@]}"; do
    machine=${deb##*_}
    machine=${machine%.deb}
    oci=$("$machines" --where "machine=$machine" oci)
    [[ -n $oci ]] || fail "cmake/machines.txt names no machine $machine, or no OCI platform for it: add its line, with its oci column"
    variant=
    [[ $oci == */* ]] && variant=${oci#*/}
    check_image linux "${oci%%/*}" "$variant" hi
    rpms=("$dist/hi-$version"-*."$("$machines" --where "machine=$machine" rpm)".rpm)
    ((${#rpms[@]} == 1)) || fail "$dist has no one .rpm for $machine to hold the image's licence file against"
    rpm=${rpms[0]}
    rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/share/licenses/hi/licence.txt >"$work/licence.txt"
    tar -xOf "$work/layer.tar" LICENSE.txt | cmp -s - "$work/licence.txt" ||
        fail "the linux/$oci image's LICENSE.txt is not the licence file of ${rpm##*/}"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/hi >"$work/shipped"
    tar -xOf "$work/layer.tar" hi | cmp - "$work/shipped" ||
        fail "the linux/$oci image's hi is not the one in ${deb##*/}"
    echo "image: linux/$oci holds the hi of ${deb##*/} and the licence file of ${rpm##*/}"
    # The images whose hi this machine runs (126: it cannot execute it).
    chmod 755 "$work/shipped"
    status=0
    "$work/shipped" >/dev/null 2>&1 </dev/null || status=$?
    ((status == 126)) || native+=("$oci")
done

# Check the WebAssembly program's image too, and the annotation that only it
# carries.
check_image wasi wasm '' hi.wasm
[[ $(jq -r '.annotations["module.wasm.image/variant"]' <<<"$manifest") == compat ]] ||
    fail "the wasi/wasm image's manifest lacks module.wasm.image/variant=compat"
tar -xOf "$work/layer.tar" LICENSE.txt | cmp -s - "$wasm.LICENSE.txt" ||
    fail "the wasi/wasm image's LICENSE.txt is not ${wasm##*/}.LICENSE.txt"
tar -xOf "$work/layer.tar" hi.wasm | cmp - "$wasm" ||
    fail "the wasi/wasm image's hi.wasm is not ${wasm##*/}"
echo "image: wasi/wasm holds ${wasm##*/} and its licence file"
skopeo inspect --raw "oci-archive:$archive:$version" >/dev/null

# Next the image goes through a registry.  skopeo pushes it to Debian's
# docker-registry, on the loopback address and with its storage here.  The
# image index that the registry serves must be the tar's, digest for digest.
command -v docker-registry >/dev/null ||
    fail "docker-registry is needed (Debian: apt-get install docker-registry)"
mkdir "$work/registry"
port=$((20000 + RANDOM % 20000))
cat >"$work/registry/config.yml" <<END
version: 0.1
log:
  level: error
storage:
  filesystem:
    rootdirectory: $work/registry/root
http:
  addr: 127.0.0.1:$port
END
docker-registry serve "$work/registry/config.yml" >"$work/registry/log" 2>&1 &
registry=$!
trap 'kill "$registry" 2>/dev/null || true; rm -rf "$work"' EXIT
for ((tries = 0; ; ++tries)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    if ((tries == 100)) || ! kill -0 "$registry" 2>/dev/null; then
        fail "docker-registry does not answer on 127.0.0.1:$port: $(cat "$work/registry/log")"
    fi
    sleep 0.1
done
ref=docker://127.0.0.1:$port/hi:$version
skopeo copy --quiet --all --dest-tls-verify=false "oci-archive:$archive:$version" "$ref"
pushed=sha256:$(skopeo inspect --raw --tls-verify=false "$ref" | sha256sum | cut -d' ' -f1)
[[ $pushed == "$(jq -r '.manifests[0].digest' index.json)" ]] ||
    fail "the registry serves the image index $pushed, not the tar's"
kill "$registry"
wait "$registry" 2>/dev/null || true
trap 'rm -rf "$work"' EXIT
echo "image: pushed to a registry on the loopback address, it serves the tar's image index, $pushed"

if ! command -v podman >/dev/null; then
    echo "image: SKIPPED running the images: no podman (Debian: apt-get install podman runc)"
    exit 0
fi
# podman's settings are these.  It uses runc, as crun refuses a cgroup v1
# hierarchy.  Its limits stay within any machine's hard limits, which
# podman's own exceed.  It sets up no network, and sends hi's output
# straight to the caller's descriptor, not through podman's log.  Its
# storage is here, removed afterwards.
mkdir "$work/podman"
cat >"$work/podman/containers.conf" <<END
[containers]
log_driver = "passthrough"
netns = "none"
default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]
[engine]
runtime = "runc"
END
cat >"$work/podman/storage.conf" <<END
[storage]
driver = "vfs"
graphroot = "$work/podman/root"
runroot = "$work/podman/run"
END
export CONTAINERS_CONF=$work/podman/containers.conf
export CONTAINERS_STORAGE_CONF=$work/podman/storage.conf
trap 'podman rmi --all --force >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
for platform in "${native[@]}"; do
    run=(podman run --quiet --rm --platform "linux/$platform" "oci-archive:$archive:$version")
    status=0
    "${run[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
    # podman's own failures are 125 to 127: it could not run a container.
    if ((status >= 125 && status <= 127)); then
        echo "image: SKIPPED running the images: podman cannot run a container here: $(head -n 1 "$work/err")"
        exit 0
    fi
    [[ $status == 0 && $(cat "$work/out"; echo .) == "$expected." && ! -s $work/err ]] ||
        fail "linux/$platform: status $status, output$(od -An -c <"$work/out"), errors '$(cat "$work/err")'"
    status=0
    "${run[@]}" >/dev/full 2>"$work/err" </dev/null || status=$?
    if ((status != 1)) || ! printf '%s: No space left on device\n' "$write_error" |
        cmp -s - "$work/err"; then
        fail "linux/$platform on a full device: status $status, errors '$(cat "$work/err")'"
    fi
    echo "image: linux/$platform runs under podman: HI, and on a full device status 1 and the error"
done
