#!/usr/bin/env bash
# Runs the stress test of concurrent writes and kills (ConcurrentWrites.*) again and again in
# one build tree and stops at the first failure; a race shows itself only now and then.
#   tests/repeat-concurrent-writes.sh [build tree, default build] [runs, default 30]
set -u
tree="${1:-build}"
runs="${2:-30}"
passed=0
for ((run = 1; run <= runs; run++)); do
    log="$tree/Testing/concurrent-writes-run-$run.log"
    mkdir -p "$tree/Testing"
    if ctest --test-dir "$tree" -R '^ConcurrentWrites\.' --output-on-failure >"$log" 2>&1; then
        passed=$((passed + 1))
        rm -f "$log"
        echo "run $run of $runs: passed"
    else
        echo "run $run of $runs: FAILED (output in $log)"
        echo "$passed of $runs runs passed before the failure"
        exit 1
    fi
done
echo "$passed of $runs runs passed in a row"
