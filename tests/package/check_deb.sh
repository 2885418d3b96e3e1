#!/bin/sh
# Checks the Debian package `make deb` built:
# - Depends names the package of every library the programs and the engine
#   link, and of every library the engine loads by name at run time;
# - the files are where the programs look for them (Common/ beside them);
# - unpacked with `dpkg -x` into a scratch root, trevalux-cli lists the
#   formats from there and converts a generated file with the libraries it
#   binds from that root's Common/;
# - the man page is there and lintian reports no error.
# Usage: check_deb.sh <package.deb> <build dir>
set -eu
deb=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//')
echo "Depends: $(echo $depends)"

dpkg -x "$deb" "$scratch/root"
lib="$scratch/root/usr/lib/trevalux"
for f in usr/bin/trevalux usr/bin/trevalux-cli usr/lib/trevalux/trevalux usr/lib/trevalux/trevalux-cli \
         usr/lib/trevalux/libtrevalux_engine.so usr/lib/trevalux/Common/libmyutil.so \
         usr/lib/trevalux/help/index.html usr/share/man/man1/trevalux-cli.1.gz usr/share/man/man1/trevalux.1.gz \
         usr/share/applications/example.quillon.Trevalux.desktop \
         usr/share/icons/hicolor/scalable/apps/example.quillon.Trevalux.svg \
         usr/share/metainfo/example.quillon.Trevalux.metainfo.xml; do
    [ -e "$scratch/root/$f" ] || { echo "not in the package: $f"; fail=1; }
done

# The package (on this system) that holds the library file ANAME.
# dpkg knows a file by the path its package installed it under, /lib or
# /usr/lib, as a link or as the file itself.
owner() {
    path=$(ldconfig -p | awk -v n="$1" '$1 == n { print $NF; exit }')
    real=$(readlink -f "${path:-/nonexistent}")
    for candidate in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
        [ -n "$candidate" ] || continue
        package=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$package" ] && { echo "$package"; return; }
    done
    echo "(no package holds $1)"
}
# Linked: every NEEDED entry that the package does not ship itself.
needed=$(find "$lib" -type f \( -name '*.so' -o -perm -u+x \) -exec objdump -p {} + 2>/dev/null |
    awk '$1 == "NEEDED" { print $2 }' | sort -u)
# Loaded by name at run time: the engine's binding and the AMR-NB adapter.
loaded="libavcodec.so.59 libavformat.so.59 libavutil.so.57 libswscale.so.6 libswresample.so.4
libopencore-amrnb.so.0"
for name in $needed $loaded; do
    case "$name" in libtrevalux_engine.so | libmyutil.so) continue ;; esac
    package=$(owner "$name")
    if ! echo "$depends" | grep -qx "$package"; then
        echo "Depends lacks $package (for $name)"
        fail=1
    fi
done
# The Qt plug-ins the desktop program needs to draw at all and to show its icon.
for package in qt6-qpa-plugins libqt6svg6; do
    echo "$depends" | grep -qx "$package" || { echo "Depends lacks $package"; fail=1; }
done

# Runs from the scratch root, libraries from its Common/.
"$scratch/root/usr/bin/trevalux-cli" --list-formats >"$scratch/formats.txt" ||
    { echo "trevalux-cli --list-formats failed from the unpacked root"; fail=1; }
grep -q '^20\. WMV' "$scratch/formats.txt" || { echo "the listing lacks format 20"; fail=1; }
"$build/bin/trevalux-testsrc" --duration 1 --size 160x120 "$scratch/clip.avi" >/dev/null
"$scratch/root/usr/bin/trevalux-cli" --format 8 --json --output-folder "$scratch" "$scratch/clip.avi" \
    >"$scratch/result.json" || { echo "the unpacked trevalux-cli did not convert:"; cat "$scratch/result.json"; fail=1; }
[ -s "$scratch/clip.mp3" ] || { echo "no clip.mp3"; fail=1; }
zcat "$scratch/root/usr/share/man/man1/trevalux-cli.1.gz" | grep -q -- 'skip\\-existing' ||
    { echo "the man page lacks the options"; fail=1; }

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
    cat "$scratch/lintian.txt"
    if grep -q '^E: ' "$scratch/lintian.txt"; then
        echo "lintian reports errors"
        fail=1
    fi
else
    echo "lintian is missing"
    fail=1
fi
[ $fail -eq 0 ] && echo "package checks passed: $(basename "$deb")"
exit $fail
