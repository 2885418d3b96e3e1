#!/bin/sh
# Converts the built-in sample once the command-line program exists.
set -eu
BUILD=${1:-build}
if [ ! -x "$BUILD/bin/trevalux-cli" ]; then
    echo "make demo: not yet available (trevalux-cli is still being built)."
    echo "Built so far: $(ls "$BUILD/bin" | tr '\n' ' ')"
    exit 0
fi
