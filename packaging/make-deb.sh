#!/bin/sh
# Builds the Debian package from an existing build: `cmake --install` into a
# staging root under /usr, binaries stripped, a man page for trevalux-cli
# made from its --help, the control file with Depends from
# packaging/depends.txt, then dpkg-deb. Prints the package's path.
# Usage: make-deb.sh <build dir>
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
debversion="$version-1"
arch=$(dpkg --print-architecture)
out="$build/deb"
root="$out/root"
rm -rf "$root"
mkdir -p "$root/DEBIAN"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
lib="$root/usr/lib/trevalux"
find "$root/usr" -type f \( -name '*.so' -o -perm -u+x \) | while read -r f; do
    if file -b "$f" | grep -q ELF; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    fi
done
find "$root/usr" -type f -name '*.so' -exec chmod 644 {} +

# The man page, from the --help of the staged program.
mkdir -p "$root/usr/share/man/man1"
help2man --no-info --section=1 --version-string="$version" \
    --name="convert video and audio files in batches from the command line" \
    --output="$out/trevalux-cli.1" "$lib/trevalux-cli"
gzip -9n -c "$out/trevalux-cli.1" >"$root/usr/share/man/man1/trevalux-cli.1.gz"
gzip -9n -c "$src/packaging/trevalux.1" >"$root/usr/share/man/man1/trevalux.1.gz"

doc="$root/usr/share/doc/trevalux"
mkdir -p "$doc"
cp "$src/packaging/copyright" "$doc/copyright"
{
    echo "trevalux ($debversion) unstable; urgency=medium"
    echo
    echo "  * Package built from the source tree."
    echo
    echo " -- Trevalux Developers <trevalux@example.org>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.Debian.gz"

find "$root" -type d -exec chmod 755 {} +
find "$root/usr" -type f ! -perm -u+x -exec chmod 644 {} +

depends=$(grep -v '^#' "$src/packaging/depends.txt" | grep . | paste -sd, | sed 's/,/, /g')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: trevalux
Version: $debversion
Architecture: $arch
Maintainer: Trevalux Developers <trevalux@example.org>
Installed-Size: $size
Depends: $depends
Section: video
Priority: optional
Homepage: https://example.org/trevalux
Description: batch converter for video and audio files
 Trevalux converts video and audio files into 20 formats for phones,
 media players and the web, one file after another, with a desktop
 program (trevalux) and a command-line program (trevalux-cli) for scripts
 and clusters: every choice of a format's lists, outputs that never
 replace one another, batches split into shards and resumed.
CONTROL
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out/trevalux_${debversion}_$arch.deb"
fakeroot dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
