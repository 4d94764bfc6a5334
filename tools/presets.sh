#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Write cmake/machine-presets.json, which CMakePresets.json includes.  It
# holds a configure, build, test and workflow preset for each build of
# each machine in cmake/machines.txt that needs qemu.  This machine's own
# presets are in CMakePresets.json.  With --check, write nothing and fail
# if the file is not what the table makes.
#
# usage: tools/presets.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
out=cmake/machine-presets.json

configure=() names=()
machines=$(tools/machines.sh --where 'qemu!=-' machine triple qemu musl)
while read -r machine triple qemu musl; do
    # A machine without musl ships its glibc build, with debug information.
    inherits='"cross"'
    [[ $musl == - ]] && inherits='["cross", "debug-info"]'
    configure+=("{\"name\": \"$machine\", \"inherits\": $inherits, \"displayName\": \"$machine Linux, glibc, under $qemu\", \"cacheVariables\": {\"HI_CROSS_TRIPLE\": \"$triple\", \"HI_CROSS_EMULATOR\": \"$qemu\"}}")
    names+=("$machine")
    if [[ $musl != - ]]; then
        configure+=("{\"name\": \"$machine-musl\", \"inherits\": [\"$machine\", \"musl-link\"], \"displayName\": \"$machine Linux, musl, under $qemu\", \"cacheVariables\": {\"HI_CROSS_MUSL\": \"$musl\"}}")
        names+=("$machine-musl")
    fi
done <<<"$machines"

# array prints the lines of a JSON array, each but the last with a comma.
array() {
    local key=$1
    shift
    printf '    "%s": [\n' "$key"
    local i
    for ((i = 1; i <= $#; i++)); do
        printf '        %s%s\n' "${!i}" "$( ((i < $#)) && echo ,)"
    done
    printf '    ]'
}

make() {
    local build=() test=() workflow=() name
    for name in "${names[@]}"; do
        build+=("{\"name\": \"$name\", \"configurePreset\": \"$name\"}")
        test+=("{\"name\": \"$name\", \"inherits\": \"base\", \"configurePreset\": \"$name\"}")
        workflow+=("{\"name\": \"$name\", \"steps\": [{\"type\": \"configure\", \"name\": \"$name\"}, {\"type\": \"build\", \"name\": \"$name\"}, {\"type\": \"test\", \"name\": \"$name\"}]}")
    done
    echo '{'
    echo '    "version": 6,'
    echo '    "include": ["presets-blocks.json"],'
    array configurePresets "${configure[@]}"
    echo ,
    array buildPresets "${build[@]}"
    echo ,
    array testPresets "${test[@]}"
    echo ,
    array workflowPresets "${workflow[@]}"
    echo
    echo '}'
}

if [[ ${1-} == --check ]]; then
    if ! make | cmp -s - "$out"; then
        echo "presets: $out is not what cmake/machines.txt makes; run tools/presets.sh" >&2
        exit 1
    fi
else
    make >"$out"
fi
