#!/usr/bin/env bash
# Start-up cost of the builds of hi against /bin/true and printf(1), all
# measured in this one run: wall time with hyperfine (medians, and their
# ratio to /bin/true), and the user-space instructions of a single run with
# callgrind, which counts the same on a busy machine as on an idle one.
# It prints figures and judges nothing.
#
# usage: bench/startup.sh [RUNS]    (RUNS per command, default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3000}

names=(/bin/true "printf HI")
cmds=(/bin/true "/usr/bin/printf HI")
for build in build build-musl; do
    if [[ -x $build/hi ]]; then
        names+=("$build/hi")
        cmds+=("$build/hi")
    else
        echo "startup: $build/hi is missing; build it to measure it" >&2
    fi
done

echo "## Wall time, $runs runs each (hyperfine -N)"
echo
if command -v hyperfine >/dev/null; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    args=()
    for i in "${!cmds[@]}"; do
        args+=(--command-name "${names[$i]}" "${cmds[$i]}")
    done
    # Its warnings of outliers would only repeat what the medians absorb.
    if ! hyperfine -N --style none --warmup 300 --runs "$runs" \
        --export-csv "$tmp/times.csv" "${args[@]}" >/dev/null 2>"$tmp/err"; then
        cat "$tmp/err" >&2
        exit 1
    fi
    # CSV columns: command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, 'NR == 2 { base = $4 }
        NR == 1 { printf "| %-16s | %11s | %11s | %13s |\n", "command",
                  "median (us)", "mean (us)", "vs /bin/true"
                  print "|------------------|-------------|-------------|---------------|" }
        NR > 1 { printf "| %-16s | %11.1f | %11.1f | %13.2f |\n", $1,
                 $4 * 1e6, $2 * 1e6, $4 / base }' "$tmp/times.csv"
else
    echo "startup: hyperfine is missing (Debian: apt-get install hyperfine)" >&2
fi

echo
echo "## User-space instructions of one run (valgrind --tool=callgrind)"
echo
if command -v valgrind >/dev/null; then
    printf '| %-16s | %12s |\n' command instructions
    echo "|------------------|--------------|"
    for i in "${!cmds[@]}"; do
        # shellcheck disable=SC2086 # a command is split into its words
        n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
            ${cmds[$i]} 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
        printf '| %-16s | %12s |\n' "${names[$i]}" "${n:-?}"
    done
else
    echo "startup: valgrind is missing (Debian: apt-get install valgrind)" >&2
fi
