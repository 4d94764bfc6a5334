#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make OUT, an OCI image layout in a tar, tagged VERSION.  podman and
# skopeo read it as oci-archive:OUT.  It holds one image index of hi's
# images, an image a machine.  Each image is a single layer that holds
# /hi, rwxr-xr-x, its entrypoint, and /LICENSE.txt, rw-r--r--, both owned
# by root.  MACHINE is Debian's name for a machine, whose platform
# cmake/machines.txt gives.  Or MACHINE is wasi, for the WebAssembly
# program.  Its image holds /hi.wasm, for the platform wasi/wasm, with the
# annotation module.wasm.image/variant=compat.  By that annotation crun,
# under podman, runs it with its WebAssembly runtime.  PROGRAM is the hi
# to put in its image.  SPDX is the licence of that hi as SPDX writes it.
# The image's manifest names it beside the version and the commit
# REVISION.  LICENCE is its licence file, hi's licence and the notices of
# the code of others that it holds.  Everything is stamped with
# SOURCE_DATE_EPOCH, so the same programs give the same bytes.
#
# usage: tools/oci-image.sh OUT VERSION REVISION MACHINE PROGRAM SPDX LICENCE...
set -euo pipefail
if (($# < 7 || ($# - 3) % 4 != 0)); then
    echo "usage: tools/oci-image.sh OUT VERSION REVISION MACHINE PROGRAM SPDX LICENCE..." >&2
    exit 2
fi
out=$1 version=$2 revision=$3
shift 3
: "${SOURCE_DATE_EPOCH:?oci-image: SOURCE_DATE_EPOCH must be set}"
machines=$(dirname "$0")/machines.sh
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
layout=$(mktemp -d)
trap 'rm -rf "$layout"' EXIT
blobs=$layout/blobs/sha256
mkdir -p "$blobs"

# archive DIR OUT NAME... writes OUT, the tar of DIR's NAMEs.  It is the
# same whoever makes it and whenever.  Its members are in name order,
# stamped, owned by root, and rwxr-xr-x or rw-r--r--.
archive() {
    local dir=$1 file=$2
    shift 2
    tar -C "$dir" --format=ustar --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
        --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
        -cf "$file" "$@"
}

# blob FILE moves FILE into the layout's blobs, named by its digest.  It
# prints the digest and size that a descriptor of it gives.
blob() {
    local digest size
    digest=sha256:$(sha256sum "$1" | cut -d' ' -f1)
    size=$(stat -c %s "$1")
    mv "$1" "$blobs/${digest#sha256:}"
    echo "$digest $size"
}

annotations="\"org.opencontainers.image.created\":\"$created\",\
\"org.opencontainers.image.revision\":\"$revision\",\
\"org.opencontainers.image.title\":\"hi\",\
\"org.opencontainers.image.version\":\"$version\""
manifests=()
while (($#)); do
    machine=$1 program=$2 spdx=$3 licence=$4
    shift 4
    name=hi more=''
    if [[ $machine == wasi ]]; then
        oci=wasm name=hi.wasm more=',"module.wasm.image/variant":"compat"'
        platform='"architecture":"wasm","os":"wasi"'
    else
        oci=$("$machines" --where "machine=$machine" oci)
        platform="\"architecture\":\"${oci%%/*}\",\"os\":\"linux\""
        [[ $oci == */* ]] && platform+=",\"variant\":\"${oci#*/}\""
    fi
    if [[ -z $oci || $oci == - ]]; then
        echo "oci-image: cmake/machines.txt names no machine $machine, or no" \
            "OCI platform for it: add its line, with its oci column" >&2
        exit 1
    fi

    mkdir "$layout/root"
    cp "$program" "$layout/root/$name"
    cp "$licence" "$layout/root/LICENSE.txt"
    chmod 755 "$layout/root/$name"
    chmod 644 "$layout/root/LICENSE.txt"
    archive "$layout/root" "$layout/layer.tar" LICENSE.txt "$name"
    rm -r "$layout/root"
    diff_id=sha256:$(sha256sum "$layout/layer.tar" | cut -d' ' -f1)
    gzip -9n "$layout/layer.tar"
    read -r layer layer_size < <(blob "$layout/layer.tar.gz")

    printf '%s' "{\"created\":\"$created\",$platform,\
\"config\":{\"Entrypoint\":[\"/$name\"]},\
\"rootfs\":{\"type\":\"layers\",\"diff_ids\":[\"$diff_id\"]}}" >"$layout/config"
    read -r config config_size < <(blob "$layout/config")

    printf '%s' "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.manifest.v1+json\",\
\"config\":{\"mediaType\":\"application/vnd.oci.image.config.v1+json\",\
\"digest\":\"$config\",\"size\":$config_size},\
\"layers\":[{\"mediaType\":\"application/vnd.oci.image.layer.v1.tar+gzip\",\
\"digest\":\"$layer\",\"size\":$layer_size}],\
\"annotations\":{$annotations,\
\"org.opencontainers.image.licenses\":\"$spdx\"$more}}" >"$layout/manifest"
    read -r manifest manifest_size < <(blob "$layout/manifest")
    manifests+=("{\"mediaType\":\"application/vnd.oci.image.manifest.v1+json\",\
\"digest\":\"$manifest\",\"size\":$manifest_size,\"platform\":{$platform}}")
done

joined=$(IFS=,; echo "${manifests[*]}")
printf '%s' "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\
\"manifests\":[$joined],\"annotations\":{$annotations}}" >"$layout/index"
read -r index index_size < <(blob "$layout/index")

# The layout's own index names the image index by its tag.
printf '%s' "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\
\"manifests\":[{\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\
\"digest\":\"$index\",\"size\":$index_size,\
\"annotations\":{\"org.opencontainers.image.ref.name\":\"$version\"}}]}" \
    >"$layout/index.json"
printf '%s' '{"imageLayoutVersion":"1.0.0"}' >"$layout/oci-layout"
archive "$layout" "$out" oci-layout index.json blobs
