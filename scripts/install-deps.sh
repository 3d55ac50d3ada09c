#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Runs as root (or through sudo); does nothing for packages already present.
set -euo pipefail

packages=(
  cmake g++ clang clang-format clang-tidy libclang-rt-14-dev pkg-config libxcb1-dev
  qt6-base-dev libqt6opengl6-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libegl-mesa0
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool openbox imagemagick
  fonts-dejavu-core assimp-utils admesh libmeshoptimizer-dev
  desktop-file-utils appstream librsvg2-bin
  qt6-translations-l10n qt6-wayland weston
  help2man man-db bash-completion
  dpkg-dev file lintian libglib2.0-bin shared-mime-info
  libwebp-dev webp gnuplot-nox
  libgdal-dev libproj-dev gdal-bin python-matplotlib-data
  # a plain grey PNG read without GDAL (raster/PlainPng.cpp)
  libpng-dev
  lib3mf-dev libzip-dev libtinygltf-dev
  parallel prusa-slicer unzip
  # the start's timings (scripts/bench-start.sh)
  hyperfine
  # the real elevation models of the mesher's comparison (scripts/peer-maps.sh)
  python-matplotlib-data python3-numpy python3-gdal r-base-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt (an unattended upgrade, a software centre) may hold the dpkg lock: wait for it
# up to 10 minutes rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" "${apt[@]}" update
"${sudo_cmd[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
