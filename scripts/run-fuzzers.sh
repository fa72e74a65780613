#!/bin/sh
# Runs every fuzz target of a fuzz build at once, each for the given seconds, starting from the
# seed inputs. Each target keeps the corpus it grows in the fuzz build, and any input that
# finds a fault goes to the findings folder; the script fails when there is one.
#
#     scripts/run-fuzzers.sh FUZZ_BUILD SECONDS FINDINGS
set -eu

build=$1
seconds=$2
findings=$3
targets="stream_reader_fuzz list_calls_fuzz drawables_fuzz clipping_fuzz"

"$build/fuzz/seed_corpus" "$build/fuzz/seeds" >/dev/null
mkdir -p "$findings"

# The DXF importer's target, where it was built, starts from a few real parts (read as they
# are) and from a few programs of drawings (inputs whose first byte is no DXF's).
parts=/usr/share/librecad/library/misc
if [ -x "$build/fuzz/dxf_import_fuzz" ]; then
    seeds="$build/fuzz/seeds/dxf_import_fuzz"
    mkdir -p "$seeds"
    if [ -d "$parts" ]; then
        cp "$parts"/*.dxf "$seeds/"
    fi
    printf '\200' >"$seeds/program-empty"
    printf '\200\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017' >"$seeds/program-small"
    printf '\200\377\376\375\374\373\372\371\370\367\366\365\364\363\362\361' >"$seeds/program-large"
    targets="$targets dxf_import_fuzz"
fi

for target in $targets; do
    corpus="$build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    cp "$build/fuzz/seeds/$target/"* "$corpus/"
    dictionary=""
    if [ -f "fuzz/$target.dict" ]; then
        dictionary="-dict=fuzz/$target.dict"
    fi
    # An input running longer than 10 s is a hang; one needing more than 2 GB leaks or lets a
    # count grow memory without bound.
    # shellcheck disable=SC2086
    "$build/fuzz/$target" "$corpus" $dictionary -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$findings/$target-" -print_final_stats=1 \
        >"$findings/$target.log" 2>&1 &
done
wait

status=0
for target in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$target.log")
    echo "$target: ${runs:-no} runs in $seconds s"
done
for finding in "$findings"/*-crash-* "$findings"/*-leak-* "$findings"/*-timeout-* \
    "$findings"/*-oom-* "$findings"/*-slow-unit-*; do
    if [ -e "$finding" ]; then
        echo "finding: $finding (see the target's log beside it)"
        status=1
    fi
done
exit $status
