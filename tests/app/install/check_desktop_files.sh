#!/bin/sh
# The desktop entry and the AppStream file pass their validators, and
# `cmake --install` lays the programs out with Common/, the sample frame-hook
# plug-ins and the help file beside them, the plug-in header under include/,
# links in bin/ and the desktop files where desktops look.
# Usage: check_desktop_files.sh <source dir> <build dir>
set -eu
src=$1
build=$2
id=example.quillon.Trevalux

desktop-file-validate "$src/data/$id.desktop"
appstreamcli validate --no-net "$src/data/$id.metainfo.xml"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
programs=""
for p in trevalux trevalux-cli; do
    [ -x "$build/bin/$p" ] && programs="$programs lib/trevalux/$p bin/$p"
done
for f in $programs lib/trevalux/libtrevalux_engine.so lib/trevalux/Common/libmyutil.so lib/trevalux/help/index.html \
         lib/trevalux/plugins/timecode.so lib/trevalux/plugins/overlay.so include/trevalux/trevalux_frame_hook.h \
         share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
         share/metainfo/$id.metainfo.xml; do
    if [ ! -e "$prefix/$f" ]; then
        echo "missing after install: $f"
        fail=1
    fi
done
# The links lead to the programs, so the engine still finds Common/.
[ "$(readlink -f "$prefix/bin/trevalux-cli")" = "$(readlink -f "$prefix/lib/trevalux/trevalux-cli")" ] || {
    echo "bin/trevalux-cli does not lead to lib/trevalux/trevalux-cli"; fail=1; }
# The installed command-line program, started through its link, binds the
# media libraries from the installed Common/ and gets as far as converting:
# a file that does not exist ends "Fail".
out=$("$prefix/bin/trevalux-cli" --output-folder "$prefix" "$prefix/no-such-file.avi" 2>&1 || true)
case "$out" in
    *"Fail "*) ;;
    *) echo "installed trevalux-cli did not run a conversion:"; echo "$out"; fail=1 ;;
esac
exit $fail
