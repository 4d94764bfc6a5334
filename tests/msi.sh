#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the Windows installer as a user meets it, under Wine's msiexec in a
# fresh prefix.  Once MSI is installed, hi runs from PATH and passes the
# Windows-side cases.  MSI replaces an older MSI (tools/msi.sh of ZIP at a
# lower version), and an install of the older one cannot then replace it.  A
# second install of MSI changes nothing, and an uninstall leaves nothing.
# Before that, every table of MSI is read by msiinfo, and its PATH row,
# upgrade rows and downgrade message are checked.  CASES is the
# Windows-side cases' program (tests/windows/cases.cpp, built by the
# windows preset).  Wine passes a Windows exit status on as its low 8
# bits: msiexec's 1603, a fatal error, is status 67 here.
#
# usage: SOURCE_DATE_EPOCH=TIME tests/msi.sh MSI ZIP CASES
set -euo pipefail
if (($# != 3)); then
    echo "usage: SOURCE_DATE_EPOCH=TIME tests/msi.sh MSI ZIP CASES" >&2
    exit 2
fi
msi=$(realpath -e "$1") zip=$(realpath -e "$2") cases=$(realpath -e "$3")
cd "$(dirname "$0")/.."
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for tool in "$wine" msiinfo unzip; do
    if ! command -v "$tool" >/dev/null; then
        echo "msi test: $tool is needed (Debian: apt-get install wine64" \
            "msitools unzip)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINELOADER=$wine
trap '"${wine%/*}/wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
version=$(tools/version.sh)
# A lower version: the first field that is not 0, one less.
older_version=$(awk -F. -v OFS=. '{
    for (i = 1; i <= NF; i++) if ($i > 0) { $i--; break }
    print }' <<<"$version")
tab=$'\t'
# The message of a refused downgrade, as packaging/hi.wxs words it.
downgrade=$(sed -n 's/.*DowngradeErrorMessage="\([^"]*\)".*/\1/p' packaging/hi.wxs)
install_dir="$WINEPREFIX/drive_c/Program Files/hi"
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

fail() {
    echo "msi test: $*" >&2
    exit 1
}

# table MSI NAME: MSI's table NAME, as msiinfo exports it, its lines ended
# in LF.
table() {
    msiinfo export "$1" "$2" | tr -d "\r"
}

# property MSI NAME: the value of NAME in MSI's Property table.
property() {
    table "$1" Property | awk -F'\t' -v name="$2" '$1 == name {print $2}'
}

# check_tables reads each table whole, then checks the rows that the MSI's
# behaviour rests on.
check_tables() {
    local table
    for table in $(msiinfo tables "$msi"); do
        msiinfo export "$msi" "$table" >/dev/null ||
            fail "msiinfo cannot read the table $table of ${msi##*/}"
    done
    table "$msi" Environment | grep -qxF $'PATH\t=-*PATH\t[INSTALLDIR];[~]\thi' ||
        fail "${msi##*/} has no PATH row that puts hi's directory in and takes it out"
    table "$msi" LaunchCondition | grep -qxF "NOT WIX_DOWNGRADE_DETECTED$tab$downgrade" ||
        fail "${msi##*/} does not refuse a downgrade"
    [[ $(property "$msi" ProductVersion) == "$version" ]] ||
        fail "${msi##*/} installs version $(property "$msi" ProductVersion), not $version"
    echo "msi test: msiinfo read each table of ${msi##*/}; its PATH, upgrade and version rows hold"
}

# refused STATUS MESSAGE COMMAND...: COMMAND exits STATUS, with MESSAGE,
# one line, on standard error.
refused() {
    local want_status=$1 want=$2 status=0
    shift 2
    "$@" >/dev/null 2>"$work/refusal" || status=$?
    [[ $status == "$want_status" && $(cat "$work/refusal") == "$want" ]] ||
        fail "$* exited $status, not $want_status, saying: $(cat "$work/refusal")"
}

# tools/msi.sh refuses a call with no SOURCE_DATE_EPOCH, a PATH with no
# wixl, and a call without the MSI's name.
refusals() {
    mkdir "$work/bin"
    ln -s "$(command -v bash)" "$(command -v realpath)" "$(command -v dirname)" "$work/bin/"
    refused 1 "msi: SOURCE_DATE_EPOCH must be the commit's time, in seconds" \
        env -u SOURCE_DATE_EPOCH tools/msi.sh "$zip" "$work/x.msi" 1.0.0
    refused 1 "msi: wixl is needed (Debian: apt-get install wixl msitools faketime uuid-runtime unzip)" \
        env PATH="$work/bin" tools/msi.sh "$zip" "$work/x.msi" 1.0.0
    refused 2 "usage: SOURCE_DATE_EPOCH=TIME tools/msi.sh ZIP MSI [VERSION]" \
        tools/msi.sh "$zip"
    [[ ! -e $work/x.msi ]] || fail "a refused tools/msi.sh left an MSI"
    echo "msi test: tools/msi.sh refuses what it cannot build, saying why"
}

# msiexec ARG...: Wine's msiexec, quietly, its status on standard output.
msiexec() {
    local status=0
    "$wine" msiexec "$@" /qn >/dev/null 2>&1 || status=$?
    echo "$status"
}

# The system PATH, as the registry holds it.
system_path() {
    "$wine" reg query "$environment" /v PATH |
        sed -n 's/\r$//; s/^ *PATH *REG_[A-Z_]* *//p'
}

# What an install leaves: the files under Program Files\hi, with their
# checksums; the uninstall keys of MSI and of the older MSI; the PATH.
state() {
    local code
    if [[ -e $install_dir ]]; then
        (cd "$install_dir" && find . -printf '%y %p\n' | sort &&
            find . -type f -exec sha256sum {} + | sort)
    fi
    for code in "$product_code" "$older_code"; do
        "$wine" reg query "$uninstall\\$code" 2>/dev/null | tr -d '\r' | grep -v InstallDate || true
    done
    echo "PATH=$(system_path)"
}

# uninstall_key CODE: the uninstall key of product CODE, NAME=VALUE a line.
uninstall_key() {
    "$wine" reg query "$uninstall\\$1" |
        sed -n 's/\r$//; s/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/\1=\2/p'
}

# installed VERSION: VERSION's hi alone is installed, with its files, its
# uninstall key and one PATH entry, and `cmd /c hi` in another directory
# writes HI and exits 0.
installed() {
    local code=$product_code other=$older_code out status=0 key want
    [[ $1 == "$version" ]] || code=$older_code other=$product_code
    [[ $(cd "$install_dir" && find . | sort | tr '\n' ' ') == '. ./LICENSE.txt ./README.md ./hi.exe ' ]] ||
        fail "Program Files\\hi holds other files than hi.exe, LICENSE.txt and README.md"
    unzip -p "$zip" '*/hi.exe' | cmp - "$install_dir/hi.exe" ||
        fail "the installed hi.exe is not the ZIP's"
    key=$(uninstall_key "$code") || fail "no uninstall key of hi $1"
    for want in DisplayName=hi "DisplayVersion=$1" "Publisher=the hi authors" \
        NoModify=0x1 "HelpLink=$(property "$msi" ARPHELPLINK)"; do
        grep -qxF "$want" <<<"$key" || fail "hi $1's uninstall key has no $want"
    done
    "$wine" reg query "$uninstall\\$other" >/dev/null 2>&1 &&
        fail "the uninstall key of another version of hi is there too"
    [[ $(system_path | tr ';' '\n' | grep -cxF "C:\\Program Files\\hi\\") == 1 ]] ||
        fail "the PATH does not name hi's directory once: $(system_path)"
    out=$(cd "$work" && "$wine" cmd /c hi 2>&1 | od -An -c) || status=$?
    [[ $status == 0 && $out == '   H   I' ]] ||
        fail "cmd /c hi wrote \"$out\" and exited $status, not HI and 0"
}

# Nothing of hi is left: no directory, no uninstall key, and the PATH
# that was there before.
removed() {
    [[ ! -e $install_dir ]] || fail "the uninstall left Program Files\\hi"
    "$wine" reg query "$uninstall\\$product_code" >/dev/null 2>&1 &&
        fail "the uninstall left hi's uninstall key"
    [[ $(system_path) == "$path_before" ]] ||
        fail "the PATH is $(system_path), not $path_before again"
}

# The Windows-side cases pass on the installed hi.exe; the console cases,
# which skip without a console, run again under a pseudo-terminal, which
# Wine makes the console.
windows_cases() {
    local program='C:\Program Files\hi\hi.exe' console
    "$wine" "$cases" "$program" >"$work/cases.log" 2>&1 ||
        { cat "$work/cases.log"; fail "the Windows-side cases failed on the installed hi.exe"; }
    grep '^\[  PASSED  \]' "$work/cases.log"
    printf -v console 'exec %q %q --gtest_filter=Console.* %q </dev/null' \
        "$wine" "$cases" "$program"
    script -qec "$console" /dev/null >"$work/console.log" 2>&1 ||
        { cat "$work/console.log"; fail "the console cases failed on the installed hi.exe"; }
    echo "msi test: the console cases passed under a terminal"
}

# expect STATUS WHAT ARG...: msiexec ARG... exits STATUS.
expect() {
    local want=$1 what=$2 status
    shift 2
    status=$(msiexec "$@")
    [[ $status == "$want" ]] || fail "$what: msiexec $* exited $status, not $want"
    echo "msi test: $what: msiexec $* exited $status"
}

check_tables
refusals
tools/msi.sh "$zip" "$work/older.msi" "$older_version"
product_code=$(property "$msi" ProductCode)
older_code=$(property "$work/older.msi" ProductCode)
"$wine" wineboot -i >/dev/null 2>&1
path_before=$(system_path)

expect 0 "an install" /i "$msi"
installed "$version"
windows_cases
expect 0 "an uninstall" /x "$msi"
removed

expect 0 "an install of hi $older_version" /i "$work/older.msi"
installed "$older_version"
expect 0 "an upgrade to hi $version" /i "$msi"
installed "$version"
before=$(state)
expect 0 "a second install" /i "$msi"
[[ $(state) == "$before" ]] || fail "a second install changed what is installed"
expect 67 "a downgrade, refused (1603)" /i "$work/older.msi"
[[ $(state) == "$before" ]] || fail "the refused downgrade changed what is installed"
expect 0 "an uninstall" /x "$msi"
removed
echo "msi test: ${msi##*/} installs, upgrades hi $older_version, refuses a downgrade," \
    "installs again unchanged and uninstalls, leaving nothing"
