#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# Run the release's Windows installer under Wine's msiexec, in a fresh
# prefix (tests/msi.sh), and the README's Windows commands, as written, in
# another.  The step needs the release step's dist/ and the presets step's
# Windows-side cases.
msi_step() {
    local msi=dist/hi-$version-x64.msi zip=dist/hi-$version-win64.zip
    local cases=build-windows/tests/windows/cases.exe
    require_files release "$msi" "$zip"
    require_files presets "$cases"
    tests/msi.sh "$msi" "$zip" "$cases"
    local copy
    scratch_dir copy
    git clone --quiet . "$copy/hi"
    cp -a dist "$copy/hi/dist"
    # Wine's server for the prefix ends before the prefix is removed.
    (cd "$copy/hi" && export WINEPREFIX=$copy/prefix WINEDEBUG=-all &&
        tools/doc-examples.sh --only msi README.md && wineserver -w)
}

msi_step
