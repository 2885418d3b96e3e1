#!/bin/sh
# make fuzz: runs each fuzz target for SECONDS seconds on its corpus in
# BUILD/fuzz-corpus/<target>, which keeps what earlier runs found. The seeds
# are made here at run time: short files of the test-media generator for the
# probe and the conversion, a few option texts for the option layer, and a
# dictionary of the option names read from the option table's source.
# Findings land in BUILD/fuzz-artifacts/; the run fails when any target found
# something.
# Usage: fuzz/run.sh BUILD SECONDS
set -eu
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/bin
seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
mkdir -p "$seeds/media" "$seeds/options" "$artifacts"

# Media seeds: half a second each, small pictures, the containers and codecs
# users bring most.
gen() {
    out=$1
    shift
    "$bin/trevalux-testsrc" -y --duration 0.5 "$@" "$seeds/media/$out" >/dev/null
}
gen h264-aac.mp4 --vcodec libx264 --vopt preset=ultrafast --size 160x120 --acodec aac
gen mpeg4-mp3.avi --vcodec mpeg4 --size 160x120 --acodec libmp3lame
gen tone.mp3 --acodec libmp3lame --ac 1
gen tone.wav --ar 8000 --ac 1 --duration 0.2
gen mpeg1-mp2.mpg --format mpeg --vcodec mpeg1video --size 160x120 --acodec mp2
gen h263-aac.3gp --vcodec h263 --size 128x96 --acodec aac --ac 1
gen mjpeg-pcm.mov --vcodec mjpeg --size 64x48 --acodec pcm_s16le --ac 1 --duration 0.2
gen cover.mp3 --acodec libmp3lame --ac 1 --cover-art

# Option seeds: the first byte picks the entry point (fuzz/options_fuzzer.cpp).
opt() {
    printf "$2" >"$seeds/options/$1"
}
opt text-size '\000s=320x240\ncroptop=10\npadleft=8\nr=30000/1001\naspect=16:9\n'
opt text-codec '\000vcodec=mpeg4\nb=800k\nab=128\nar=44100\nac=2\nt=00:00:05.5\nitsscale=0:1.5\n'
opt text-map '\000map=0.1:0.0\nmap_meta_data=0:0\ntarget=pal-dvd\nintra_matrix=8,16,19\n'
opt pairs '\001\003vhook\010a.so -x 1\001s\007640x480\004pass\0012'
opt ranges '\0020-1000, 2000 - 3000,5000-4000,-1-7, 9223372036854775807-9223372036854775807'
opt numbers '\003 0x7fffffff'
dict=$seeds/options.dict
sed -n 's/^ *{"\([A-Za-z0-9_]*\)", TRow::.*/"\1"/p' "$root/src/engine/options/option_state.cpp" >"$dict"
printf '"="\n"\\x0a"\n"x"\n":"\n"0x"\n"$"\n"e+"\n' >>"$dict"

# The conversion target writes its files under TMPDIR: keep them (and what a
# crashed run leaves behind) in the build folder.
rm -rf "$build/fuzz-tmp"
mkdir -p "$build/fuzz-tmp"
export TMPDIR="$(cd "$build/fuzz-tmp" && pwd)"

status=0
run() {
    name=$1
    seed_dir=$2
    shift 2
    mkdir -p "$corpus/$name"
    echo "== fuzz_$name: $seconds s"
    if ! "$bin/fuzz_$name" "$corpus/$name" "$seed_dir" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$@" 2>"$build/fuzz-$name.log"; then
        echo "fuzz_$name found a fault; its report is in $build/fuzz-$name.log, the input in $artifacts/"
        tail -n 60 "$build/fuzz-$name.log"
        status=1
    else
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz-$name.log" || true
    fi
}
run options "$seeds/options" -dict="$dict" -max_len=4096
run probe "$seeds/media" -timeout=25
run convert "$seeds/media" -timeout=60 -rss_limit_mb=3072
exit $status
