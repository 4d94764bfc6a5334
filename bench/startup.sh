#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This measures the start-up cost of the builds of hi against /bin/true,
# printf(1) and the physical floor, all in this one run.  Wall time is
# measured with hyperfine, as medians and their ratios to /bin/true and to
# the floor.  The user-space instructions of a single run are counted with
# callgrind.  It counts the same on a busy machine as on an idle one.  The
# floor is a static program of two system calls, write "HI" and exit, with
# no C library.  It costs what the kernel's start and end of a process
# cost, which hi can reach but not pass.  The script prints figures and
# judges nothing.
#
# Every command starts from one fixed environment, PATH=/usr/bin:/bin.
# The measuring tools add their own variables to it.  A C library's
# start-up reads the environment, so its size would move the counts from
# one shell to the next.  They move with the working directory too.
#
# usage: bench/startup.sh [RUNS]    (RUNS per command, default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
# The script makes both tables or neither.  A missing tool stops it before
# any measurement.
missing=()
for tool in hyperfine valgrind; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "startup: needs ${missing[*]} (Debian: apt-get install ${missing[*]})" >&2
    exit 1
fi
clean=(env -i PATH=/usr/bin:/bin)
runs=${1:-3000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names=(/bin/true)
cmds=(/bin/true)
if [[ $(uname -m) == x86_64 ]] && command -v cc >/dev/null; then
    cat >"$tmp/floor.c" <<'END'
void _start(void)
{
    long r;
    __asm__ volatile("syscall"
                     : "=a"(r)
                     : "a"(1L), "D"(1L), "S"("HI"), "d"(2L)
                     : "rcx", "r11", "memory");
    __asm__ volatile("syscall" : : "a"(60L), "D"(0L) : "rcx", "r11");
    __builtin_unreachable();
}
END
    cc -O2 -static -nostdlib -no-pie -fno-pie -o "$tmp/floor" "$tmp/floor.c"
    names+=(floor)
    cmds+=("$tmp/floor")
else
    echo "startup: the floor is written for x86-64 and a C compiler" >&2
fi
names+=("printf HI")
cmds+=("/usr/bin/printf HI")
for build in build-default build-dynamic build-musl; do
    if [[ -x $build/hi ]]; then
        names+=("$build/hi")
        cmds+=("$build/hi")
    else
        echo "startup: $build/hi is missing: cmake --workflow --preset ${build#build-}" >&2
    fi
done

echo "## Wall time, $runs runs each (hyperfine -N)"
echo
args=()
for i in "${!cmds[@]}"; do
    args+=(--command-name "${names[$i]}" "${cmds[$i]}")
done
# hyperfine's warnings of outliers would only repeat what the medians
# absorb.
if ! "${clean[@]}" hyperfine -N --style none --warmup 300 --runs "$runs" \
    --export-csv "$tmp/times.csv" "${args[@]}" >/dev/null 2>"$tmp/err"; then
    cat "$tmp/err" >&2
    exit 1
fi
# CSV columns: command,mean,stddev,median,user,system,min,max (seconds)
awk -F, 'NR == 1 {
        printf "| %-16s | %11s | %11s | %12s | %8s |\n", "command",
            "median (us)", "mean (us)", "vs /bin/true", "vs floor"
        print "|------------------|-------------|-------------|" \
              "--------------|----------|"
    }
    NR > 1 { name[NR] = $1; median[NR] = $4; mean[NR] = $2 }
    $1 == "/bin/true" { base = $4 }
    $1 == "floor" { floor = $4 }
    END {
        for (i = 2; i <= NR; ++i)
            printf "| %-16s | %11.1f | %11.1f | %12.2f | %8s |\n",
                name[i], median[i] * 1e6, mean[i] * 1e6,
                median[i] / base,
                floor ? sprintf("%.2f", median[i] / floor) : "-"
    }' "$tmp/times.csv"

echo
echo "## User-space instructions of one run (valgrind --tool=callgrind)"
echo
printf '| %-16s | %12s |\n' command instructions
echo "|------------------|--------------|"
for i in "${!cmds[@]}"; do
    # shellcheck disable=SC2086 # a command is split into its words
    n=$("${clean[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        ${cmds[$i]} 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
    printf '| %-16s | %12s |\n' "${names[$i]}" "${n:-?}"
done
