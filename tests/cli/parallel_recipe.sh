#!/bin/sh
# The README's GNU parallel recipe on this machine, two jobs at a time: a
# batch of eight generated files split into four shards is converted with
# every file exactly once; the same command again skips every file.
# Usage: parallel_recipe.sh <folder of the programs>
set -eu
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/media" "$work/out"
cd "$work/media"
for i in 1 2 3 4 5 6 7 8; do
    "$bin/trevalux-testsrc" --duration 0.5 --size 160x120 "take $i.avi" >/dev/null
done
ls -- *.avi >"$work/list.txt"

convert() {
    # The recipe, with the program named by its path.
    parallel -j 2 "$bin/trevalux-cli" --files-from "$work/list.txt" --shard {}/4 --skip-existing --json \
        --output-folder "$work/out" ::: 0 1 2 3 >"$work/results.json" || echo "parallel: $? job(s) failed"
}

fail=0
convert
done=$(grep -c '"result":"Done"' "$work/results.json" || true)
inputs=$(sed -n 's/.*"input":"\([^"]*\)".*/\1/p' "$work/results.json" | sort | uniq | wc -l)
outputs=$(ls -A "$work/out" | wc -l)
if [ "$done" -ne 8 ] || [ "$inputs" -ne 8 ] || [ "$outputs" -ne 8 ]; then
    echo "first pass: $done Done, $inputs inputs, $outputs files in the output folder (want 8 each)"
    cat "$work/results.json"
    fail=1
fi
for i in 1 2 3 4 5 6 7 8; do
    [ -s "$work/out/take $i.mp4" ] || { echo "missing: take $i.mp4"; fail=1; }
done

convert
skipped=$(grep -c '"result":"Skipped"' "$work/results.json" || true)
if [ "$skipped" -ne 8 ] || [ "$(ls -A "$work/out" | wc -l)" -ne 8 ]; then
    echo "second pass: $skipped Skipped (want 8)"
    cat "$work/results.json"
    fail=1
fi
exit $fail
