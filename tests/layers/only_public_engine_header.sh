#!/bin/sh
# Everything above the engine (profiles, shell, CLI, desktop program, tools and
# the tests outside tests/engine/) sees the engine through its one public
# header, engine/trevalux_engine.h. The application layers also never include
# a media-library header themselves (the test-media generator in tools/ links
# the libraries directly, by design). Inside the engine and its own tests any
# header may be used.
root=${1:-.}
existing() {
    for d in "$@"; do
        [ -d "$root/$d" ] && printf '%s\n' "$root/$d"
    done
}
find_includes() {
    pattern=$1
    shift
    dirs=$(existing "$@")
    [ -n "$dirs" ] || return 0
    # shellcheck disable=SC2086
    grep -rnE "#[[:space:]]*include[[:space:]]*[<\"]$pattern" $dirs \
        --include='*.cpp' --include='*.h' --include='*.c' --include='*.hpp' 2>/dev/null
}
status=0
hits=$(find_includes 'engine/' src/profiles src/shell src/cli src/app tools tests \
       | grep -v "^$root/tests/engine/" \
       | grep -vE '#[[:space:]]*include[[:space:]]*"engine/trevalux_engine\.h"')
if [ -n "$hits" ]; then
    echo "engine headers other than engine/trevalux_engine.h included above the engine:"
    echo "$hits"
    status=1
fi
hits=$(find_includes 'lib(av|sw)[a-z]*/' src/profiles src/shell src/cli src/app)
if [ -n "$hits" ]; then
    echo "media-library headers included by the application layers:"
    echo "$hits"
    status=1
fi
[ $status -eq 0 ] && echo "the layers above the engine include only engine/trevalux_engine.h"
exit $status
