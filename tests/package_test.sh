#!/usr/bin/env bash
# The Debian package as dpkg and lintian read it: scripts/package.sh packages the build, and the
# package holds the program, the entry, the icons, the metainfo, the manual and the completion
# in their places, with the paths of /usr in them, and dependencies from the binary. lintian,
# where it is installed, reports no error and no warning.
#
#   package_test.sh SOURCE_DIR BUILD_DIR APP_ID VERSION
#
# Exits 77 (skipped) when dpkg-deb or dpkg-shlibdeps (dpkg-dev) is missing.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR APP_ID VERSION" >&2; exit 2; }
source=$1 build=$2 id=$3 version=$4
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs dpkg-dev)"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/koberan-package-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$(bash "$source/scripts/package.sh" "$build" "$scratch")
expected="$scratch/koberan3d_${version}_${arch}.deb"
[ "$deb" = "$expected" ] || fail "the package is '$deb', expected '$expected'"
[ -f "$deb" ] || { echo "FAIL: no package written" >&2; exit 1; }

echo "== dpkg-deb -c"
listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
echo "$listing"
for path in ./usr/bin/koberan3d "./usr/share/koberan3d/land 1.bmp" \
    "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
    "./usr/share/icons/hicolor/48x48/apps/$id.png" "./usr/share/icons/hicolor/256x256/apps/$id.png" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" ./usr/share/man/man1/koberan3d.1.gz \
    ./usr/share/bash-completion/completions/koberan3d ./usr/share/doc/koberan3d/copyright \
    ./usr/share/doc/koberan3d/changelog.gz; do
    grep -qxF -- "$path" <<<"$listing" || fail "the package has no $path"
done
# Nothing outside /usr, nothing of the build's.
stray=$(grep -vE '^\./(usr/.*)?$' <<<"$listing" || true)
[ -z "$stray" ] || fail "the package holds files outside /usr: $stray"

echo "== dpkg-deb -f"
control=$(dpkg-deb -f "$deb")
echo "$control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = koberan3d ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected '$version'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
for library in libqt6widgets6 libqt6openglwidgets6 libgdal libwebp7 libwebpmux3 lib3mf1 libzip4 libc6; do
    grep -qE "(^|, )${library}[^,]*" <<<"$(field Depends)" ||
        fail "Depends does not name $library: $(field Depends)"
done

echo "== the files' contents"
dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
grep -qx 'Exec=/usr/bin/koberan3d %f' "$root/usr/share/applications/$id.desktop" ||
    fail "the desktop entry does not start /usr/bin/koberan3d"
grep -qx 'Path=/usr/share/koberan3d' "$root/usr/share/applications/$id.desktop" ||
    fail "the desktop entry does not start in /usr/share/koberan3d"
for type in image/bmp image/tiff; do
    grep -q "^MimeType=.*$type;" "$root/usr/share/applications/$id.desktop" ||
        fail "the desktop entry does not open $type"
done
page=$(gzip -dc "$root/usr/share/man/man1/koberan3d.1.gz")
grep -qF '/usr/share/koberan3d/land 1.bmp' <<<"$page" ||
    fail "the manual page does not name /usr/share/koberan3d/land 1.bmp"
cmp -s "$source/data/koberan3d.bash-completion" \
    "$root/usr/share/bash-completion/completions/koberan3d" ||
    fail "the completion is not data/koberan3d.bash-completion"
file_type=$(file -b "$root/usr/bin/koberan3d")
grep -q ', stripped' <<<"$file_type" || fail "the program is not stripped: $file_type"
# The executable loads the program's modules from its library folder (the one on the toolkit's
# core first, which answers --help; the whole program for a picture); the installed ones run.
for name in koberan3d koberan3d-lean; do
    module=$(grep -xE "\./usr/lib/([^/]+/)?koberan3d/$name\.so" <<<"$listing" || true)
    [ -n "$module" ] || fail "the package has no module $name.so under /usr/lib"
    [ -z "$module" ] || grep -q ', stripped' <<<"$(file -b "$root/$module")" ||
        fail "the module $name.so is not stripped"
done
help=$(env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$root/usr/bin/koberan3d" --help 2>&1) ||
    fail "the installed program's --help fails: $help"
grep -q '^Usage: koberan3d ' <<<"$help" || fail "the installed program's --help is: $help"
made=$(env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$root/usr/bin/koberan3d" --export \
    "$scratch/land.stl" "$root/usr/share/koberan3d/land 1.bmp" 2>&1) ||
    fail "the installed program does not export its picture: $made"
[ -s "$scratch/land.stl" ] || fail "the installed program wrote no STL of its picture"
(cd "$root" && dpkg-deb -e "$deb" "$scratch/control" && md5sum --quiet -c "$scratch/control/md5sums") ||
    fail "the package's md5sums do not match its files"

if command -v lintian >/dev/null; then
    echo "== lintian --pedantic"
    report=$(lintian --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    echo "$report"
    complaints=$(grep -E '^[EW]: ' <<<"$report" || true)
    [ -z "$complaints" ] || fail "lintian reports errors or warnings: $complaints"
else
    echo "NOTE: lintian is not installed; the package is not checked by it"
fi

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
