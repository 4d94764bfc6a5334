# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash

# This runs commands with their output held back, for a bash script to
# source: jobs side by side, and a command at a time, quietly.
# `job NAME LOG COMMAND...` starts COMMAND in the background, with its
# standard output and error in LOG.  It starts it once fewer than
# jobs_limit jobs are running.  jobs_limit is the machine's cores.
# `jobs_wait WHO` waits for every job started and says each one's time.
# For each job that failed, it shows the job's log and names the job.
# Then it fails itself with a line that names them all.  A COMMAND that is
# a function of the script's runs as the script would run it.  It stops at
# its first failure under set -e.  `job_await LOG...`, in a job, waits
# for the jobs of those LOGs, started before it, and fails if one did.
#
# A job writes its own status, to LOG.status, as it ends.  bash's memory
# of an ended job's status is lost when a later process takes its pid,
# which a busy machine's pids, wrapping around, may do.

jobs_limit=$(nproc)
TIMEFORMAT=%0R
job_names=() job_logs=() job_pids=() job_commands=()

job() {
    local name=$1 log=$2
    shift 2
    while (($(jobs -rp | wc -l) >= jobs_limit)); do
        # This waits for whichever job ends first.  jobs_wait reads its
        # status from LOG.status.
        wait -n || true
    done
    # Its time, in whole seconds, goes to LOG.time when it succeeds.
    rm -f "$log.status"
    (
        trap 'echo "$?" >"$log.status"' EXIT
        { time "$@" >"$log" 2>&1; } 2>"$log.time"
    ) &
    echo "$!" >"$log.pid"
    job_pids+=($!)
    job_names+=("$name")
    job_logs+=("$log")
    job_commands+=("$*")
}

jobs_wait() {
    local who=$1 i status failed=()
    wait || true
    for i in "${!job_pids[@]}"; do
        status=none
        [[ -s ${job_logs[i]}.status ]] && status=$(<"${job_logs[i]}.status")
        if [[ $status == 0 ]]; then
            echo "$who: ${job_names[i]} done in $(cat "${job_logs[i]}.time") s"
        else
            echo "$who: ${job_names[i]} failed (status $status), the command" \
                "${job_commands[i]}; its log, ${job_logs[i]}:" >&2
            cat "${job_logs[i]}" >&2
            failed+=("${job_names[i]}")
        fi
    done
    job_names=() job_logs=() job_pids=() job_commands=()
    if ((${#failed[@]})); then
        echo "$who: failed: ${failed[*]}" >&2
        return 1
    fi
}

job_await() {
    local log pid
    for log; do
        read -r pid <"$log.pid"
        # A job that ends with no status was killed, and its pid is gone.
        until [[ -s $log.status ]]; do
            if ! kill -0 "$pid" 2>/dev/null && [[ ! -s $log.status ]]; then
                echo "the job of $log ended with no status" >&2
                return 1
            fi
            sleep 0.5
        done
        if [[ $(<"$log.status") != 0 ]]; then
            echo "the job of $log failed: see its log" >&2
            return 1
        fi
    done
}

# `quietly COMMAND...` runs COMMAND with its standard error held back in
# quietly_errors, and shows it only if COMMAND fails.  Tools that chatter
# there when they succeed (gpg, rpmsign, dpkg-buildpackage) run so.  Its
# standard output goes where the caller sends it, through descriptor 3.
# COMMAND runs in a subshell: a function's variables stay there.
quietly() {
    local status=0
    { quietly_errors=$("$@" 2>&1 >&3 3>&-) || status=$?; } 3>&1
    if ((status != 0)); then
        printf '%s\n' "$quietly_errors" >&2
        return "$status"
    fi
}
