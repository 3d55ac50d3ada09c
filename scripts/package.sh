#!/usr/bin/env bash
# Builds the Debian package koberan3d_VERSION_ARCH.deb: the program, the bundled map, the
# desktop entry, icons, metainfo, manual page and bash completion under /usr, its dependencies
# computed from the binary by dpkg-shlibdeps. The desktop's, the MIME and the manual's databases
# are brought up to date by the file triggers of the packages that own them (desktop-file-utils,
# shared-mime-info, man-db), as for any package whose files land in their folders.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
#
# Without BUILD_DIR it makes a Release build of its own in build-package/; with one, it packages
# that build as it is. The package is written to OUT_DIR (default: the source folder) and its
# path printed. KOBERAN_MAINTAINER sets the Maintainer field, JOBS the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture gzip; do
    command -v "$tool" >/dev/null || {
        echo "package.sh: $tool is missing (dpkg-dev; scripts/install-deps.sh installs it)" >&2
        exit 1
    }
done

if [ $# -ge 1 ]; then
    build=$(realpath "$1")
else
    build="$source/build-package"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKOBERAN_BENCH=OFF \
        >/dev/null
    cmake --build "$build" -j"${JOBS:-$(nproc)}"
fi
out=$(realpath "${2:-$source}")
[ -x "$build/koberan3d" ] || { echo "package.sh: no program built in $build" >&2; exit 1; }
[ -f "$build/koberan3d.1" ] || { echo "package.sh: no manual page in $build (help2man)" >&2; exit 1; }

name=koberan3d
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer=${KOBERAN_MAINTAINER:-Koberan 3D Landscape developers <koberan3d@example.org>}

work=$(mktemp -d "${TMPDIR:-/tmp}/koberan-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
# The staged install rewrites the build's install manifest; the one there before is put back.
manifest="$build/install_manifest.txt"
[ ! -f "$manifest" ] || cp -p "$manifest" "$work/manifest.saved"
umask 022
status=0
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null || status=$?
if [ -f "$work/manifest.saved" ]; then mv -f "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
[ $status -eq 0 ] || exit $status

# Debian's documents: the copyright in its machine-readable form (the licence's text in it), a
# changelog, the manual compressed.
# The release's year and date are the last commit's, so that the same tree makes the same package.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
year=$(date -u -d "@$stamp" +%Y)
doc="$root/usr/share/doc/$name"
# (A build configured before the documents' folder had the program's name installs it elsewhere.)
rm -f "$root"/usr/share/doc/*/LICENSE
find "$root/usr/share/doc" -mindepth 1 -type d -empty -delete
mkdir -p "$doc"
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Koberan 3D Landscape"
    echo
    echo "Files: *"
    echo "Copyright: $year the Koberan 3D Landscape developers"
    echo "License: Expat"
    sed -e '1,/^Permission/{/^Permission/!d}' -e 's/^$/./' -e 's/^/ /' LICENSE
} >"$doc/copyright"
{
    echo "$name ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- $maintainer  $(date -R -u -d "@$stamp")"
} | gzip -9n >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/$name.1"
# What the install's strip leaves that no one reads.
# The program's modules, which the executable loads (the lean one first), are found as the
# install put them.
mapfile -t modules < <(find "$root/usr/lib" \( -name "$name.so" -o -name "$name-lean.so" \) -type f | sort)
[ ${#modules[@]} -eq 2 ] || { echo "package.sh: not the two program modules in $build's install" >&2; exit 1; }
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/$name" "${modules[@]}"

# The libraries' packages, from the binaries' own dynamic sections.
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"$root/usr/bin/$name" -e"${modules[0]}" -e"${modules[1]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# GDAL, lib3mf, libzip, libwebp and its muxer are loaded when a mode first needs them, so no
# dynamic section names them: each one's package and version come from its shlibs entry, as
# dpkg-shlibdeps would take them. The build's cache names their sonames (KOBERAN_*_SONAME).
# The awks read to the end: one that left early would end the writer by SIGPIPE, and pipefail
# would take that for a failure.
mapfile -t loaded < <(sed -n 's/^KOBERAN_[A-Z0-9]*_SONAME:INTERNAL=//p' "$build/CMakeCache.txt")
[ ${#loaded[@]} -gt 0 ] || { echo "package.sh: $build's cache names no library loaded later" >&2; exit 1; }
for soname in "${loaded[@]}"; do
    file=$(/sbin/ldconfig -p | awk -v soname="$soname" '$1 == soname && !found { print $NF; found = 1 }')
    package=$(dpkg-query -S "$(realpath "$file")" 2>/dev/null | sed -n '1s/:.*//p')
    entry=$(dpkg-query --control-show "$package" shlibs 2>/dev/null |
        awk -v name="${soname%.so.*}" -v version="${soname##*.so.}" \
            '$1 == name && $2 == version && !found { $1 = ""; $2 = ""; sub(/^ +/, ""); print; found = 1 }')
    [ -n "$entry" ] || { echo "package.sh: no package found for $soname" >&2; exit 1; }
    depends="$depends, $entry"
done

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Recommends: libgl1-mesa-dri, qt6-wayland, qt6-translations-l10n
Section: graphics
Priority: optional
Description: view a height map as a 3-D terrain
 Koberan 3D Landscape opens a BMP image as a height map and shows it as a
 terrain that can be turned with the mouse: each point of the grid takes the
 colour of the pixel under it and its height from that colour's brightness.
 .
 From the command line it draws frames and turntables (PNG, JPEG, BMP, WebP)
 without a window, and exports the terrain as a mesh (OBJ, PLY, STL) or as a
 print (STL, 3MF, GLB), from a picture or from an elevation raster GDAL reads.
 The window's interface is in Russian.
CONTROL

deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
