#!/bin/sh
# make demo: generates the built-in sample with the project's own generator,
# converts it with trevalux-cli into four formats in demo-output/, reads every
# output back with the generator's probe and prints what each one holds.
# Exits non-zero when a conversion fails or an output cannot be read back.
# Usage: scripts/demo.sh [BUILD-FOLDER]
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

PROBE=$(mktemp)
trap 'rm -f "$PROBE"' EXIT

# Reads FILE back and prints its length and one line per stream, e.g.
#     10.04 s
#     video: mpeg4, 480x320, display 16:9, 25 fps
#     audio: aac, 44100 Hz, 2 channels
# Fails, printing the probe's message, when the file cannot be read.
describe() {
    if ! "$BIN/trevalux-testsrc" --probe "$1" >"$PROBE" 2>&1; then
        sed 's/^/    cannot be read: /' "$PROBE"
        return 1
    fi
    awk '
        function value(text, parts) {
            if (split(text, parts, "/") == 2 && parts[2] != 0)
                return parts[1] / parts[2]
            return text + 0
        }
        function named(key, i) {
            for (i = 1; i < NF; i++)
                if ($i == key)
                    return $(i + 1)
            return ""
        }
        function shape(ratio) {
            if (ratio > 1.77 && ratio < 1.785) return "16:9"
            if (ratio > 1.328 && ratio < 1.338) return "4:3"
            return sprintf("%.2f:1", ratio)
        }
        /^duration:/ { printf "    %.2f s\n", $2 }
        /^stream [0-9]+: video / {
            split($5, size, "x")
            ratio = size[1] * value(named("sar")) / size[2]
            fps = sprintf("%.2f", value(named("avg_rate")))
            sub(/\.?0+$/, "", fps)
            printf "    video: %s, %s, display %s, %s fps\n", $4, $5, shape(ratio), fps
        }
        /^stream [0-9]+: audio / { printf "    audio: %s, %s Hz, %s channel%s\n", $4, $5, $7, $7 == 1 ? "" : "s" }
    ' "$PROBE"
}

mkdir -p "$SAMPLE_DIR" "$OUT"
echo "== Generating the sample: 10 s, 640x360 at 30000/1001 fps, stereo 48 kHz"
"$BIN/trevalux-testsrc" -y --duration 10 --size 640x360 --rate 30000/1001 \
    --vcodec libx264 --acodec aac --ar 48000 --ac 2 "$SAMPLE" >/dev/null
echo "   $SAMPLE"
sample_contents=$(describe "$SAMPLE") || true
summary="The sample $SAMPLE
$sample_contents"

failed=0
for format in "iPhone (*.mp4)" "MP3 - Mpeg Layer3 Audio (*.mp3)" \
    "3GP - Mobile Video Format (*.3gp)" "WMV - Windows Media Video (*.wmv)"; do
    echo "== Converting to \"$format\""
    if ! "$BIN/trevalux-cli" --format "$format" --output-folder "$OUT" --overwrite "$SAMPLE"; then
        failed=$((failed + 1))
        summary="$summary
\"$format\": FAILED (see the messages of its conversion above)"
        continue
    fi
    ext=$(printf '%s' "$format" | sed 's/.*(\*\(\.[a-z0-9]*\)).*/\1/')
    file="$OUT/trevalux-sample$ext"
    if [ ! -f "$file" ]; then
        failed=$((failed + 1))
        summary="$summary
\"$format\": FAILED ($file was not written)"
        continue
    fi
    kilobytes=$(($(wc -c <"$file") / 1000))
    if contents=$(describe "$file"); then
        summary="$summary
\"$format\": $file, $kilobytes kB
$contents"
    else
        failed=$((failed + 1))
        summary="$summary
\"$format\": $file, $kilobytes kB, FAILED
$contents"
    fi
done

echo
echo "== Summary: each file as the probe reads it back"
echo "$summary"
echo "(Video formats at their default frame rate \"Auto\" write 25 fps.)"
echo
echo "$((4 - failed)) of 4 conversions done and read back; outputs in $OUT/"
[ "$failed" -eq 0 ]
