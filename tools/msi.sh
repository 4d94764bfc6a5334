#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the Windows installer MSI of the files of the Windows ZIP (hi.exe,
# LICENSE.txt and README.md).  wixl makes it from packaging/hi.wxs, then
# msibuild adds the PATH entry, which wixl cannot write, and sets the
# package code.  VERSION, the version that the MSI installs, is
# tools/version.sh's unless given (a test makes an older one).
#
# The same ZIP, version and SOURCE_DATE_EPOCH give the same bytes.  The
# product code is a name-based UUID of the UpgradeCode and the version.  The
# package code is one of the version and the ZIP's checksum, since another
# package needs another code.  wixl and msibuild run under faketime, frozen
# at SOURCE_DATE_EPOCH, which dates the summary information.  The help link
# is HI_REPOSITORY_URL, where the release is served (tools/repositories.sh,
# whose default it shares).
#
# --check checks only that the tools are there (msiextract too, which
# reads an MSI back), as the release does before it builds anything.
#
# usage: SOURCE_DATE_EPOCH=TIME tools/msi.sh ZIP MSI [VERSION]
#        tools/msi.sh --check
set -euo pipefail
for tool in wixl msibuild msiextract faketime uuidgen unzip; do
    if ! command -v "$tool" >/dev/null; then
        echo "msi: $tool is needed (Debian: apt-get install wixl msitools" \
            "faketime uuid-runtime unzip)" >&2
        exit 1
    fi
done
[[ $* != --check ]] || exit 0
if (($# < 2 || $# > 3)); then
    echo "usage: SOURCE_DATE_EPOCH=TIME tools/msi.sh ZIP MSI [VERSION]" >&2
    exit 2
fi
zip=$(realpath -e "$1")
msi=$(realpath -m "$2")
cd "$(dirname "$0")/.."
version=${3:-$(tools/version.sh)}
if [[ ! ${SOURCE_DATE_EPOCH-} =~ ^[0-9]+$ ]]; then
    echo "msi: SOURCE_DATE_EPOCH must be the commit's time, in seconds" >&2
    exit 1
fi
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' packaging/hi.wxs)
# A UUID of the UpgradeCode's, for NAME: the same name, the same UUID.
code() {
    uuidgen --sha1 --namespace "$upgrade_code" --name "$1" | tr a-f A-F
}
product_code=$(code "product $version")
package_code=$(code "package $version $(sha256sum <"$zip" | cut -d" " -f1)")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q -j "$zip" '*/hi.exe' '*/LICENSE.txt' '*/README.md' -d "$work/files"
touch -d "@$SOURCE_DATE_EPOCH" "$work/files"/*
frozen=(faketime -f "$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')")
# wixl takes the files' paths relative to the directory that it runs in.
(cd "$work" && TZ=UTC "${frozen[@]}" wixl -a x64 -o hi.msi \
    -D "Version=$version" -D "ProductCode={$product_code}" -D Files=files \
    -D "HelpLink=${HI_REPOSITORY_URL:-https://hi.invalid}" "$OLDPWD/packaging/hi.wxs")
# The actions that write and remove it put hi's directory in the system PATH
# ("=": set at install, "-": taken out at uninstall, "*": the machine's
# variable).  It comes first (";[~]": before the value that is there).  Wine
# takes an entry out with the separator after it.  An entry at the end left
# a ";" there, after which Wine's cmd finds nothing in the PATH.
TZ=UTC "${frozen[@]}" msibuild "$work/hi.msi" -q "CREATE TABLE \`Environment\` (
    \`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE,
    \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL
    PRIMARY KEY \`Environment\`)" \
    -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
    VALUES ('PATH', '=-*PATH', '[INSTALLDIR];[~]', 'hi')" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`)
    VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`)
    VALUES ('WriteEnvironmentStrings', 5200)" \
    -s hi 'the hi authors' 'x64;1033' "{$package_code}"
mv "$work/hi.msi" "$msi"
