#!/bin/sh
# Installs the Debian 12 packages that building, testing and running Trevalux
# need. Idempotent: when everything is present it only checks and returns.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git
  clang-format clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libopencore-amrnb-dev
  qt6-base-dev qt6-multimedia-dev libqt6svg6 libgl-dev
  mediainfo gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth desktop-file-utils appstream dbus fonts-dejavu-core
  parallel help2man lintian dpkg-dev fakeroot
"

# `install-deps.sh cluster`: Slurm and munge for `make test-cluster` instead.
if [ "${1:-}" = "cluster" ]; then
    PACKAGES="slurmctld slurmd slurm-client munge"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
