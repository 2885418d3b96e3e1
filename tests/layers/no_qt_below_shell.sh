#!/bin/sh
# The engine and the profiles are usable without Qt: no Qt header may appear there.
root=${1:-.}
hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*[<"]Q' "$root/src/engine" "$root/src/profiles" 2>/dev/null)
if [ -n "$hits" ]; then
    echo "Qt headers included below the shell layer:"
    echo "$hits"
    exit 1
fi
echo "no Qt below the shell layer"
