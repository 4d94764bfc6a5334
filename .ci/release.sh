#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# Made twice, by other users in other places, the release is the same:
# the same files, byte for byte, but for the time that each .buildinfo of
# dpkg's records as its Build-Date.
# The two are made side by side; the first, in dist/, is the release that
# the later steps check, and its output, build-logs/release.log, is what
# the docs step holds RELEASING.md's example to.
release_step() {
    local copy other artifact name failed=()
    scratch_dir copy
    other=$copy/other/and/deeper
    git clone --quiet . "$other/hi"
    chown -R nobody:nogroup "$copy/other"
    mkdir -p build-logs
    job "the release in dist/" build-logs/release.log \
        unshare --uts bash -c 'hostname hi-release-one && tools/release.sh'
    job "the release by nobody" "$copy/release.log" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent TZ=Pacific/Kiritimati \
        LC_ALL=C.UTF-8 bash -c "cd '$other/hi' && umask 077 && tools/release.sh"
    jobs_wait release
    cat build-logs/release.log
    (cd dist && sha256sum --check --quiet SHA256SUMS)
    if ! diff <(ls dist) <(ls "$other/hi/dist"); then
        echo "release: the two releases hold other files" >&2
        return 1
    fi
    for artifact in dist/*; do
        name=${artifact##*/}
        case $name in
        SHA256SUMS) ;;
        *.buildinfo)
            cmp -s <(grep -v '^Build-Date: ' "$artifact") \
                <(grep -v '^Build-Date: ' "$other/hi/$artifact") ||
                failed+=("$name")
            ;;
        *)
            if ! cmp -s "$artifact" "$other/hi/$artifact"; then
                explain "$artifact" "$other/hi/$artifact"
                failed+=("$name")
            fi
            ;;
        esac
    done
    if ((${#failed[@]})); then
        echo "release: the two releases differ in ${failed[*]}" >&2
        return 1
    fi
    echo "dist/ is the same from another user, path, time zone, locale," \
        "umask, host name and time, but for the .buildinfo files' Build-Date"
    # The WebAssembly program that ships is the one that the wasi preset
    # built and tested.
    needs presets build-wasi/hi.wasm
    cmp build-wasi/hi.wasm "dist/hi-$version.wasm"
    echo "dist/hi-$version.wasm is the wasi preset's build-wasi/hi.wasm," \
        "byte for byte"
}

release_step
