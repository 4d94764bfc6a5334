#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This is the one reader of cmake/machines.txt.  It prints the COLUMNs
# named, in that order, of each machine, or all columns when none is
# named.  It prints one line a machine, the fields separated by single
# spaces.  --where COLUMN=VALUE keeps the machines whose COLUMN is VALUE,
# and --where COLUMN!=VALUE those whose COLUMN is not.  Several must all
# hold.  The columns are the names on the table's header line.  There is
# one more, which the table decides but does not hold:
#   preset  the preset of the build that the release ships: the
#           machine's musl build, MACHINE-musl, and for this machine
#           (qemu -) musl.  Where the machine has no musl, it is the
#           preset of its static glibc build: MACHINE, or default.
# --columns prints the columns' names.  A column that the table does not
# have, or a line with more or fewer fields than the header, stops it with
# status 2.
#
# usage: tools/machines.sh [--where COLUMN=VALUE|COLUMN!=VALUE]... [COLUMN...]
#        tools/machines.sh --columns
set -euo pipefail
table=$(dirname "$0")/../cmake/machines.txt
usage() {
    echo "usage: tools/machines.sh [--where COLUMN=VALUE|COLUMN!=VALUE]... [COLUMN...]" >&2
    echo "       tools/machines.sh --columns" >&2
    exit 2
}
wheres=() names=
while (($#)); do
    case $1 in
    --columns)
        (($# == 1)) || usage
        names=yes
        shift
        ;;
    --where)
        (($# >= 2)) || usage
        wheres+=("$2")
        shift 2
        ;;
    -*) usage ;;
    *) break ;;
    esac
done
for where in "${wheres[@]}"; do
    [[ $where =~ ^[a-z]+!?=[^[:space:]]*$ ]] || usage
done

awk -v wheres="${wheres[*]}" -v columns="$*" -v names="$names" '
    function fail(message) {
        print "machines: " message > "/dev/stderr"
        failed = 1
        exit 2
    }
    # The index of column NAME, or a failure that names the columns.
    function column(name) {
        if (!(name in index_of))
            fail("cmake/machines.txt has no column " name " (its columns: " header " preset)")
        return index_of[name]
    }
    /^#/ || !NF { next }
    !header {
        header = $0
        gsub(/[ \t]+/, " ", header)
        for (i = 1; i <= NF; ++i)
            index_of[$i] = i
        index_of["preset"] = NF + 1
        width = NF
        if (names) {
            print header " preset"
            exit
        }
        n = split(columns, chosen, " ")
        if (n == 0)
            n = split(header " preset", chosen, " ")
        for (i = 1; i <= n; ++i)
            chosen[i] = column(chosen[i])
        m = split(wheres, where, " ")
        for (i = 1; i <= m; ++i) {
            negate[i] = where[i] ~ /!=/
            split(where[i], pair, /!?=/)
            where_column[i] = column(pair[1])
            where_value[i] = pair[2]
        }
        next
    }
    {
        if (NF != width)
            fail("line " FNR " of cmake/machines.txt has " NF " fields, not " width)
        rows++
        musl = $column("musl") != "-"
        if ($column("qemu") == "-")
            $(width + 1) = musl ? "musl" : "default"
        else
            $(width + 1) = $column("machine") (musl ? "-musl" : "")
        for (i = 1; i <= m; ++i)
            if (($where_column[i] == where_value[i]) == negate[i])
                next
        line = ""
        for (i = 1; i <= n; ++i)
            line = line (i > 1 ? " " : "") $chosen[i]
        print line
    }
    END {
        if (!failed && !rows && !names)
            fail("cmake/machines.txt has no machine")
    }' "$table"
