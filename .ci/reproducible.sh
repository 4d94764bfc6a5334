#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The same commit built in another directory gives the same programs: the
# README's build, each machine's build that ships, Windows' and
# WebAssembly's.  The copy is built with decoys in PATH, each failing if
# run.  They are tools whose mere presence a build might take up: binaryen's
# wasm-opt, which clang runs at a link where it finds one.  The step needs
# the presets step's builds.
reproducible_step() {
    local copy preset binary failed=() shipped copies binaries=()
    shipped=$(tools/machines.sh preset)
    mapfile -t copies <<<"$shipped"
    copies=(default "${copies[@]}" windows wasi)
    for preset in "${copies[@]}"; do
        binary=build-$preset/hi
        [[ $preset == windows ]] && binary+=.exe
        [[ $preset == wasi ]] && binary+=.wasm
        binaries+=("$binary")
    done
    require_files presets "${binaries[@]}"
    scratch_dir copy
    mkdir "$copy/decoys"
    cat >"$copy/decoys/wasm-opt" <<'END'
#!/bin/sh
echo "reproducible: a build ran the decoy $0" >&2
exit 1
END
    chmod 755 "$copy/decoys/wasm-opt"
    git clone --quiet . "$copy/hi"
    git -C "$copy/hi" checkout --quiet "$(git rev-parse HEAD)"
    for preset in "${copies[@]}"; do
        job "the copy's $preset build" "$copy/$preset.log" \
            build_copy "$copy/hi" "$preset" "$copy/decoys"
    done
    jobs_wait reproducible
    for binary in "${binaries[@]}"; do
        if cmp "$binary" "$copy/hi/$binary"; then
            echo "$binary is byte-identical to its copy"
        else
            tests/explain.sh "$binary" "$copy/hi/$binary"
            failed+=("$binary")
        fi
    done
    if ((${#failed[@]})); then
        echo "reproducible: ${failed[*]} differ from their copies" >&2
        return 1
    fi
}

# build_copy TREE PRESET DECOYS: PRESET's build of hi, without its tests,
# in the clone TREE, with the directory DECOYS first in PATH.
build_copy() {
    cd "$1"
    export PATH=$3:$PATH
    cmake --preset "$2" -DBUILD_TESTING=OFF
    cmake --build --preset "$2"
}

reproducible_step
