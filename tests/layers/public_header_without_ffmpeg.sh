#!/bin/sh
# The engine's public header must not pull in any media-library header, so
# that nothing above the engine is built against FFmpeg's types. The
# preprocessor lists every header the public one reaches (the media headers
# sit on the default search path on Debian, so leaving out their folders
# would prove nothing).
# Usage: public_header_without_ffmpeg.sh <source root> <C++ compiler>
root=${1:-.}
cxx=${2:-c++}
deps=$(echo '#include "engine/trevalux_engine.h"' \
       | "$cxx" -std=c++20 -I"$root/src" -x c++ -M - 2>&1) || {
    echo "engine/trevalux_engine.h does not compile on its own:"
    echo "$deps"
    exit 1
}
hits=$(echo "$deps" | tr ' \\' '\n\n' | grep -E '/lib(av(codec|format|util|device|filter)|sw(scale|resample)|postproc)/')
if [ -n "$hits" ]; then
    echo "media-library headers reachable from engine/trevalux_engine.h:"
    echo "$hits"
    exit 1
fi
echo "engine/trevalux_engine.h reaches no media-library header"
