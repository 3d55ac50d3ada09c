#!/usr/bin/env bash
# The desktop integration as file managers and software centres read it. Installs the build into
# scratch folders and checks that the validators pass without a complaint, the icons have their
# sizes and show one picture, and the desktop entry's paths lead into the prefix, both for a
# prefix holding a space and for a staged (DESTDIR) install.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR APP_ID VERSION
#   install_test.sh --icons MAKE_ICON MAP ICON_DIR
#
# The second form checks that the committed icons are what make_icon draws from the map.
# Exits 77 (skipped) when a validator or ImageMagick is missing.
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/koberan-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ "${1:-}" = --icons ]; then
    [ $# -eq 4 ] || { echo "usage: $0 --icons MAKE_ICON MAP ICON_DIR" >&2; exit 2; }
    "$2" "$3" "$scratch/icons"
    if ! diff -r "$4" "$scratch/icons"; then
        fail "$4 differs from what make_icon draws; regenerate it: make_icon \"$3\" \"$4\""
    fi
    exit $((failures > 0))
fi

[ $# -eq 5 ] || { echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR APP_ID VERSION" >&2; exit 2; }
cmake=$1 build=$2 source=$3 id=$4 version=$5

for tool in desktop-file-validate appstreamcli identify compare; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

# Every install rewrites the build folder's one manifest, which other runs of this test on the
# same build share. So the installs run one run at a time, under a lock in the build folder; a run
# keeps its own copy of the manifest its prefix install wrote, and the manifest a real install left
# there is put back before the lock is let go. The checks then read only this run's scratch folder.
install_both() { # PREFIX STAGE SHARED_PREFIX
    local manifest="$build/install_manifest.txt" saved=""
    if [ -f "$manifest" ]; then
        saved="$scratch/manifest.saved"
        cp -p "$manifest" "$saved"
    fi
    local status=0
    {
        "$cmake" --install "$build" --prefix "$1" &&
            cp "$manifest" "$scratch/manifest.prefix" &&
            DESTDIR="$2" "$cmake" --install "$build" --prefix /opt/koberan &&
            "$cmake" --install "$build" --prefix "$3" >/dev/null &&
            cp "$manifest" "$scratch/manifest.shared"
    } || status=$?
    if [ -n "$saved" ]; then mv -f "$saved" "$manifest"; else rm -f "$manifest"; fi
    return $status
}

# The value of KEY= in the [Desktop Entry] group of FILE.
entry_value() {
    awk -v key="$2" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$1"
}

expect_equal() { # WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || fail "$1 is '$2', expected '$3'"
}

# Checks the files installed under ROOT for PREFIX, whose entry must start the program as EXEC.
check_install() {
    local root=$1 prefix=$2 exec=$3
    local share="$root$prefix/share"
    local entry="$share/applications/$id.desktop"
    local metainfo="$share/metainfo/$id.metainfo.xml"

    [ -x "$root$prefix/bin/koberan3d" ] || fail "no program at $root$prefix/bin/koberan3d"
    cmp -s "$source/data/land 1.bmp" "$share/koberan3d/land 1.bmp" ||
        fail "the bundled map is not installed as $share/koberan3d/land 1.bmp"
    [ -f "$entry" ] || { fail "no desktop entry at $entry"; return; }
    [ -f "$metainfo" ] || { fail "no metainfo at $metainfo"; return; }

    echo "== desktop-file-validate $entry"
    local out
    if ! out=$(desktop-file-validate "$entry" 2>&1) || [ -n "$out" ]; then
        echo "$out"
        fail "desktop-file-validate complains about $entry"
    fi

    expect_equal "Exec=" "$(entry_value "$entry" Exec)" "$exec %f"
    expect_equal "Path=" "$(entry_value "$entry" Path)" "$prefix/share/koberan3d"
    expect_equal "Icon=" "$(entry_value "$entry" Icon)" "$id"
    expect_equal "MimeType=" "$(entry_value "$entry" MimeType)" "image/bmp;image/x-bmp;image/x-MS-bmp;image/tiff;image/png;"
    expect_equal "Categories=" "$(entry_value "$entry" Categories)" "Graphics;Viewer;3DGraphics;"

    echo "== appstreamcli validate --no-net --strict --pedantic $metainfo"
    if ! out=$(appstreamcli validate --no-net --strict --pedantic "$metainfo" 2>&1); then
        echo "$out"
        fail "appstreamcli rejects $metainfo"
    fi
    echo "$out"
    # The one pedantic hint accepted: the application id has capitals, as it was given.
    local hints
    hints=$(echo "$out" | grep -E '^[A-Z]: ' | grep -v '^P: [^ ]* cid-contains-uppercase-letter ' || true)
    [ -z "$hints" ] || fail "appstreamcli has remarks on $metainfo: $hints"
    grep -q "<release version=\"$version\" " "$metainfo" ||
        fail "the metainfo has no release $version, the project's version"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $id.desktop"

    local icons="$share/icons/hicolor" size png
    for size in 48 256; do
        png="$icons/${size}x${size}/apps/$id.png"
        if [ -f "$png" ]; then
            expect_equal "the size of $png" "$(identify -format '%m %wx%h' "$png")" \
                "PNG ${size}x${size}"
        else
            fail "no icon at $png"
        fi
    done
    local svg="$icons/scalable/apps/$id.svg"
    grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" 2>/dev/null ||
        fail "no scalable icon at $svg"
}

# The files an install wrote under PREFIX against its MANIFEST: an uninstall by the manifest
# removes exactly what was installed.
check_manifest() {
    local root=$1 manifest=$2
    local listed installed
    listed=$(sort "$manifest")
    installed=$(find "$root" -type f -o -type l | sort)
    if [ "$listed" != "$installed" ]; then
        fail "the manifest and the installed files differ (< manifest, > installed):"
        diff <(echo "$listed") <(echo "$installed") >&2 || true
    fi
}

prefix="$scratch/pre fix"
# A prefix where another program's entry and the desktop database were before.
shared="$scratch/shared"
mkdir -p "$shared/share/applications"
printf '%s\n' '[Desktop Entry]' Type=Application Name=Other Exec=other MimeType=image/gif\; \
    >"$shared/share/applications/other.desktop"
have_database=""
if command -v update-desktop-database >/dev/null; then
    have_database=yes
    update-desktop-database "$shared/share/applications"
fi
echo "== installs with a prefix that holds a space, and staged (DESTDIR), prefix /opt/koberan"
exec 9>"$build/.install_test.lock"
flock 9
install_both "$prefix" "$scratch/stage" "$shared"
flock -u 9
exec 9>&-

echo "== the install with a prefix that holds a space"
# A path with a space is quoted on the entry's command line.
check_install "" "$prefix" "\"$prefix/bin/koberan3d\""
grep -qxF "$prefix/share/applications/$id.desktop" "$scratch/manifest.prefix" ||
    fail "the desktop entry is missing from the install's manifest"
check_manifest "$prefix" "$scratch/manifest.prefix"

echo "== the staged install"
check_install "$scratch/stage" /opt/koberan /opt/koberan/bin/koberan3d
stray=$(cd "$scratch/stage" && find . -mindepth 1 -not -path './opt' -not -path './opt/koberan' \
    -not -path './opt/koberan/*')
[ -z "$stray" ] || fail "the staged install wrote outside its prefix: $stray"

# The scalable icon and the 256 px one are drawn from one geometry: rendered at 256 px, they
# differ by antialiasing only.
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
png="$prefix/share/icons/hicolor/256x256/apps/$id.png"
if command -v rsvg-convert >/dev/null; then
    rsvg-convert -w 256 -h 256 "$svg" -o "$scratch/svg.png"
    rmse=$(compare -metric RMSE "$scratch/svg.png" "$png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
    echo "== scalable icon against the 256 px one: RMSE $rmse"
    awk -v e="$rmse" 'BEGIN { exit !(e + 0 < 0.02) }' ||
        fail "the scalable icon and the 256 px one show different pictures (RMSE $rmse)"
else
    echo "NOTE: rsvg-convert is not installed; the scalable icon is not compared with the PNG"
fi

# The README's uninstall, word for word but for the manifest's and the prefix's names.
uninstall() { # MANIFEST APPLICATIONS
    xargs -d '\n' rm -f <"$1"
    xargs -d '\n' dirname <"$1" | sort -u | xargs -d '\n' rmdir -p --ignore-fail-on-non-empty
    [ ! -d "$2" ] || update-desktop-database "$2"
}

# The file types "Open with" finds for the entry in the database of APPLICATIONS.
types_of_entry() {
    grep -E "^[^=]+=(.*;)?$id\.desktop;" "$1/mimeinfo.cache" 2>/dev/null | cut -d= -f1 | sort |
        tr '\n' ' '
}

if [ -n "$have_database" ]; then
    echo "== the desktop database after the install to a prefix, and the uninstall"
    applications="$prefix/share/applications"
    expect_equal "the file types the database opens with the program" \
        "$(types_of_entry "$applications")" "image/bmp image/png image/tiff image/x-MS-bmp image/x-bmp "
    if command -v gio >/dev/null; then
        for type in image/bmp image/tiff; do
            said=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/nonexistent \
                XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS=/nonexistent gio mime "$type")
            # (gio quotes the type in typographic quotes.)
            # shellcheck disable=SC1111
            grep -qF "Default application for “${type}”: $id.desktop" <<<"$said" ||
                fail "gio mime $type does not name $id.desktop: $said"
        done
    fi
    uninstall "$scratch/manifest.prefix" "$applications"
    [ -d "$prefix" ] && left=$(cd "$prefix" && find . -mindepth 1) || left=""
    [ -z "$left" ] || fail "the uninstall left in the prefix: $(tr '\n' ' ' <<<"$left")"

    echo "== the same where the database was there before"
    applications="$shared/share/applications"
    grep -qxF "$applications/mimeinfo.cache" "$scratch/manifest.shared" &&
        fail "the install took over the database that was there before"
    expect_equal "the file types of the entry in the shared database" \
        "$(types_of_entry "$applications")" "image/bmp image/png image/tiff image/x-MS-bmp image/x-bmp "
    uninstall "$scratch/manifest.shared" "$applications"
    left=$(cd "$shared" && find . -mindepth 1 | sort | tr '\n' ' ')
    expect_equal "what is left where the other program was" "$left" \
        "./share ./share/applications ./share/applications/mimeinfo.cache ./share/applications/other.desktop "
    expect_equal "the file types of the entry after the uninstall" "$(types_of_entry "$applications")" ""
    grep -qxF "image/gif=other.desktop;" "$applications/mimeinfo.cache" ||
        fail "the uninstall lost the other program's file type"
else
    echo "NOTE: update-desktop-database is not installed; the database is not checked"
fi

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
