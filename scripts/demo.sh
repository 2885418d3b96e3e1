#!/bin/sh
# make demo: generates the built-in sample with the project's own generator and
# converts it with trevalux-cli into four formats in demo-output/, then shows
# what each output holds. Usage: scripts/demo.sh [BUILD-FOLDER]
set -eu
BUILD=${1:-build}
BIN="$BUILD/bin"
OUT=demo-output
SAMPLE_DIR="$BUILD/demo"
SAMPLE="$SAMPLE_DIR/trevalux-sample.mp4"

for tool in trevalux-cli trevalux-testsrc; do
    if [ ! -x "$BIN/$tool" ]; then
        echo "make demo: $BIN/$tool is missing; build first (make build)." >&2
        exit 1
    fi
done

mkdir -p "$SAMPLE_DIR" "$OUT"
echo "== Generating the sample: 10 s, 640x360 at 30000/1001 fps, stereo 48 kHz"
"$BIN/trevalux-testsrc" -y --duration 10 --size 640x360 --rate 30000/1001 \
    --vcodec libx264 --acodec aac --ar 48000 --ac 2 "$SAMPLE" >/dev/null
echo "   $SAMPLE"

failed=0
results=""
for format in "iPhone (*.mp4)" "MP3 - Mpeg Layer3 Audio (*.mp3)" \
    "3GP - Mobile Video Format (*.3gp)" "WMV - Windows Media Video (*.wmv)"; do
    echo "== Converting to \"$format\""
    status=0
    "$BIN/trevalux-cli" --format "$format" --output-folder "$OUT" --overwrite "$SAMPLE" || status=$?
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        results="$results
FAILED  $format"
        continue
    fi
    ext=$(printf '%s' "$format" | sed 's/.*(\*\(\.[a-z0-9]*\)).*/\1/')
    results="$results
$OUT/trevalux-sample$ext|$format"
done

echo
echo "== Summary"
echo "$results" | while IFS='|' read -r file format; do
    [ -n "$file" ] || continue
    if [ -z "$format" ]; then
        echo "$file"
        continue
    fi
    bytes=$(wc -c <"$file" | tr -d ' ')
    echo "$file  ($format, $bytes bytes)"
    "$BIN/trevalux-testsrc" --probe "$file" | awk '
        /^format:/   { fmt = $2 }
        /^duration:/ { dur = $2 }
        /^stream [0-9]+:/ { sub(/^stream [0-9]+: /, ""); streams[n++] = $0 }
        END {
            printf "    %s, %s s\n", fmt, dur
            for (i = 0; i < n; i++) printf "    %s\n", streams[i]
        }'
done

converted=$((4 - failed))
echo
echo "$converted of 4 conversions done; outputs in $OUT/"
[ "$failed" -eq 0 ]
