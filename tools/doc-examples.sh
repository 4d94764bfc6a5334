#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run the examples of each Markdown FILE, its ```console blocks, in the
# order written, and check what they print.  In a block, a line that
# starts with "$ " is a command.  A line that ends in a backslash goes on
# to the next.  The lines after a command, up to the next command, are
# what it prints on standard output and standard error together.  A line
# of "..." there stands for any number of lines, and "..." within a line
# for any text.  A command that shows nothing is not checked for what it
# prints.  Every command must exit 0.
# The commands of one FILE run in one bash, from the directory that this
# script is started in.  So a cd or a variable holds for the rest of the
# file, as for a reader who types them in turn.  Standard input is
# /dev/null.  A block right after a line
#   <!-- not run: REASON -->
# is not run, and its REASON is printed.  The document says the same
# beside it, with what runs in its place.  A block right after
#   <!-- only TAG: REASON -->
# runs only with --only TAG, which runs those blocks and no other.  They
# are for a machine of their own, a fresh system say, and REASON says
# which.
# With --given COMMAND LOG, a command written exactly as COMMAND is not
# run again.  What it printed is LOG, which a run of it just made, and its
# status is 0.  Such a command is CI's release, say, which takes minutes.
#
# usage: tools/doc-examples.sh [--given COMMAND LOG] [--only TAG] FILE...
set -euo pipefail
usage() {
    echo "usage: tools/doc-examples.sh [--given COMMAND LOG] [--only TAG] FILE..." >&2
    exit 2
}
given_command='' given_log='' only=''
while (($#)); do
    case $1 in
    --given)
        (($# >= 3)) || usage
        given_command=$2 given_log=$(realpath -e "$3")
        shift 3
        ;;
    --only)
        (($# >= 2)) || usage
        only=$2
        shift 2
        ;;
    -*) usage ;;
    *) break ;;
    esac
done
(($# > 0)) || usage
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# split FILE DIR writes each command of FILE's blocks as DIR/N.cmd, what
# it shows as DIR/N.want, and where it is as DIR/N.where.  It writes a
# skipped block's reason as DIR/N.skip.  With --only, the blocks of other
# tags are left out.
split() {
    awk -v dir="$2" -v file="$1" -v only="$only" \
        -f "$(dirname "${BASH_SOURCE[0]}")/doc-blocks.awk" "$1"
}

# matches WANT GOT succeeds when GOT's lines are WANT's.  A line "..." of
# WANT stands for any number of lines, and "..." within a line for any
# text.
matches() {
    awk -v want="$1" '
        # Line G is line W, whose every "..." stands for any text.
        function same(w, g,    parts, k, n, at) {
            n = split(w, parts, /\.\.\./)
            if (n == 1) return w == g
            if (substr(g, 1, length(parts[1])) != parts[1]) return 0
            g = substr(g, length(parts[1]) + 1)
            for (k = 2; k < n; ++k) {
                at = index(g, parts[k])
                if (!at) return 0
                g = substr(g, at + length(parts[k]))
            }
            return length(g) >= length(parts[n]) &&
                substr(g, length(g) - length(parts[n]) + 1) == parts[n]
        }
        function match_from(i, j) {
            if (i > m) return j > n
            if (w[i] == "...") {
                for (; j <= n + 1; ++j)
                    if (match_from(i + 1, j)) return 1
                return 0
            }
            return j <= n && same(w[i], g[j]) && match_from(i + 1, j + 1)
        }
        FILENAME == want { w[++m] = $0; next }
        { g[++n] = $0 }
        END { exit !match_from(1, 1) }' "$1" "$2"
}

# run DIR runs the commands that split wrote in DIR, in turn, in a bash of
# their own.  It shows each as it starts, and stops when one fails.  check
# then looks at what each printed.  The runner's own names are long, to
# keep out of the commands' way.
run() {
    # shellcheck disable=SC2016 # the runner's script, expanded by the runner
    bash -c '
        exec </dev/null
        for ((doc_examples_n = 1; ; doc_examples_n++)); do
            doc_examples_at=$1/$doc_examples_n
            if [[ -e $doc_examples_at.skip ]]; then
                echo "doc-examples: not run: $(cat "$doc_examples_at.skip")"
                continue
            fi
            [[ -e $doc_examples_at.cmd ]] || break
            printf "\n$ %s\n" "$(cat "$doc_examples_at.cmd")"
            doc_examples_status=0
            if [[ -n $2 && $(cat "$doc_examples_at.cmd") == "$2" ]]; then
                echo "doc-examples: not run again: what it printed is $3"
                cp "$3" "$doc_examples_at.got"
            else
                eval "$(cat "$doc_examples_at.cmd")" >"$doc_examples_at.got" 2>&1 ||
                    doc_examples_status=$?
            fi
            echo "$doc_examples_status" >"$doc_examples_at.status"
            ((doc_examples_status == 0)) || break
        done' doc-examples "$1" "$given_command" "$given_log"
}

# The FILEs' examples run side by side, each FILE's in a bash of its own,
# as they share nothing.  What each runner showed is printed in the order
# of the FILEs.
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"
files=0
for file; do
    dir=$work/$((++files))
    mkdir "$dir"
    split "$file" "$dir"
    if [[ -n $only && ! -e $dir/1.cmd ]]; then
        echo "doc-examples: $file has no block tagged $only" >&2
        exit 1
    fi
    job "$file" "$dir/runner.log" run "$dir"
done
jobs_wait doc-examples
for ((n = 1; n <= files; n++)); do
    cat "$work/$n/runner.log"
done

faulty=0 files=0
for file; do
    dir=$work/$((++files))
    for ((i = 1; ; i++)); do
        [[ -e $dir/$i.skip ]] && continue
        [[ -e $dir/$i.cmd ]] || break
        where=$(cat "$dir/$i.where")
        if [[ ! -e $dir/$i.status ]]; then
            echo "doc-examples: $where: not run, as an earlier command failed" >&2
            faulty=1
            break
        fi
        status=$(cat "$dir/$i.status")
        if ((status != 0)); then
            echo "doc-examples: $where: status $status; it printed:" >&2
            cat "$dir/$i.got" >&2
            faulty=1
        elif [[ -s $dir/$i.want ]] && ! matches "$dir/$i.want" "$dir/$i.got"; then
            echo "doc-examples: $where: it printed what the document does not show:" >&2
            diff -u --label document --label printed "$dir/$i.want" "$dir/$i.got" >&2 || true
            faulty=1
        fi
    done
done
if ((faulty)); then
    exit 1
fi
echo "doc-examples: every example of $* ran and printed what it shows"
