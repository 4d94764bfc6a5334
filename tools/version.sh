#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi's version is project()'s in CMakeLists.txt.  The files whose formats
# need it written out hold it too: packaging/debian/changelog,
# packaging/hi.spec (Version and %changelog), hi.1's header and
# CHANGELOG.md's heading of the release.  Every other file names it as
# <version>, a glob or a command's output.
#
# tools/version.sh prints the version.  --check says, a line each, where
# those files disagree with it or another tracked file holds it, and
# fails.  NEW makes NEW the version, in all of them, dated today (UTC).
# CHANGELOG.md's Unreleased heading becomes NEW's.  The Debian changelog
# gets its entry from dch (Debian's devscripts).
#
# usage: tools/version.sh [--check | NEW]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: tools/version.sh [--check | NEW]" >&2
    exit 2
}
(($# <= 1)) || usage
version=$(sed -n 's/^project(hi VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
    echo "version: CMakeLists.txt's project() names no version" >&2
    exit 1
fi
# holders lists the files that hold the version, and the one the version
# is read from.
holders=(CMakeLists.txt packaging/debian/changelog packaging/hi.spec hi.1
    CHANGELOG.md)

check() {
    local faults=() deb spec_version spec_entry
    deb=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
    [[ ${deb%-*} == "$version" ]] ||
        faults+=("packaging/debian/changelog is at $deb")
    spec_version=$(sed -n 's/^Version: *//p' packaging/hi.spec)
    [[ $spec_version == "$version" ]] ||
        faults+=("packaging/hi.spec's Version is $spec_version")
    spec_entry=$(sed -n '/^%changelog$/{n;p;q}' packaging/hi.spec)
    [[ $spec_entry == *" - $version-"* ]] ||
        faults+=("packaging/hi.spec's last %changelog entry is not $version's")
    grep -q "^\.TH HI 1 [^ ]* \"hi $version\" " hi.1 ||
        faults+=("hi.1's .TH line does not name hi $version")
    grep -q "^## $version - " CHANGELOG.md ||
        faults+=("CHANGELOG.md has no heading ## $version - DATE")
    local elsewhere
    elsewhere=$(git grep -n -E -e "(^|[^0-9.])${version//./[.]}(\$|[^0-9])" -- \
        "${holders[@]/#/:!}" || true)
    [[ -z $elsewhere ]] ||
        faults+=("it is written out elsewhere (say <version>, a glob or \$(tools/version.sh)):"$'\n'"$elsewhere")
    if ((${#faults[@]})); then
        local fault
        for fault in "${faults[@]}"; do
            echo "version: $version: $fault" >&2
        done
        exit 1
    fi
}

bump() {
    local new=$1 maintainer name email today
    [[ $new =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
        echo "version: $new is not of the form MAJOR.MINOR.PATCH" >&2
        exit 2
    }
    if ! grep -q '^## Unreleased$' CHANGELOG.md; then
        echo "version: CHANGELOG.md has no ## Unreleased heading to make" \
            "$new's: say there what $new changes" >&2
        exit 1
    fi
    if ! command -v dch >/dev/null; then
        echo "version: dch is needed (Debian: apt-get install devscripts)" >&2
        exit 1
    fi
    maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
    name=${maintainer% <*} email=${maintainer##*<}
    email=${email%>}
    today=$(date -u +%Y-%m-%d)
    sed -i "s/^project(hi VERSION $version /project(hi VERSION $new /" CMakeLists.txt
    DEBFULLNAME=$name DEBEMAIL=$email dch --changelog packaging/debian/changelog --newversion "$new-1" \
        --distribution unstable --urgency medium "New upstream release $new."
    sed -i -e "s/^Version: *$version$/Version:        $new/" \
        -e "/^%changelog$/a * $(date -u '+%a %b %d %Y') $maintainer - $new-1\\
- New upstream release $new\\
" packaging/hi.spec
    sed -i "s/^\.TH HI 1 [^ ]* \"hi $version\" /.TH HI 1 $today \"hi $new\" /" hi.1
    sed -i "s/^## Unreleased$/## $new - $today/" CHANGELOG.md
    version=$new
    check
    echo "version: $new, in ${holders[*]}"
}

case ${1-} in
'') echo "$version" ;;
--check) check ;;
-*) usage ;;
*) bump "$1" ;;
esac
