#!/usr/bin/env bash
# The manual page and the shell completion as installed: `man -l` renders the page without a
# warning and it documents every option --help lists; bash completes the options and the
# output file types from the installed completion file.
#
#   manual_test.sh CMAKE BUILD_DIR PROGRAM
#
# Exits 77 (skipped) when man or bash-completion is missing.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 CMAKE BUILD_DIR PROGRAM" >&2; exit 2; }
cmake=$1 build=$2 program=$3
completion_lib=/usr/share/bash-completion/bash_completion
for need in man "$completion_lib"; do
    if ! command -v "$need" >/dev/null && [ ! -f "$need" ]; then
        echo "SKIP: $need is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/koberan-manual-XXXXXX")
# The install rewrites the build's manifest; the one a real install left there is put back.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then
    cp -p "$manifest" "$scratch/manifest.saved"
    trap 'mv -f "$scratch/manifest.saved" "$manifest"; rm -rf "$scratch"' EXIT
else
    trap 'rm -f "$manifest"; rm -rf "$scratch"' EXIT
fi
DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix /usr >/dev/null
root="$scratch/stage/usr"

page="$root/share/man/man1/koberan3d.1"
if [ ! -f "$page" ]; then
    fail "no manual page at $page"
else
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
    echo "$text" | head -12
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' 'MOUSE AND KEYS' FILES EXAMPLES; do
        grep -qx "$section" <<<"$text" || fail "the page has no $section section"
    done
    # The sections from the include file say what the program does.
    squeezed=$(tr -s ' ' <<<"$text")
    for said in 'Done: the window was closed' 'A bad argument' ' Esc ends the program' \
        'koberan3d --render turn.webp --turntable 36' '/usr/share/koberan3d/land 1.bmp'; do
        grep -qF -- "$said" <<<"$squeezed" || fail "the page does not say '$said'"
    done
    # Every option --help lists is in the page.
    for option in $(LC_ALL=C.UTF-8 "$program" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' |
        grep -oE -- '--[a-z-]+'); do
        grep -qF -- "$option" <<<"$text" || fail "the page does not document $option"
    done
    if grep -qP '[^\x00-\x7F]' <<<"$text" || grep -q '???' <<<"$text"; then
        fail "the page holds characters man cannot show in every locale"
    fi
fi

completion="$root/share/bash-completion/completions/koberan3d"
if [ ! -f "$completion" ]; then
    fail "no completion file at $completion"
else
    # The words bash offers for a command line ending in CUR, with PREV before it.
    complete_words() {
        local cur=$1
        shift
        (
            cd "$scratch/files"
            # shellcheck disable=SC1090
            source "$completion_lib"
            # shellcheck disable=SC1090
            source "$completion"
            COMP_WORDS=(koberan3d "$@" "$cur")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="${COMP_WORDS[*]}"
            COMP_POINT=${#COMP_LINE}
            _koberan3d koberan3d "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf '%s\n' "${COMPREPLY[@]}" | sort
        )
    }
    mkdir "$scratch/files"
    # Maps (a picture, rasters by their suffixes, in either case), meshes and a text.
    touch "$scratch/files/"{a.png,b.bmp,c.stl,d.txt,e.3mf,f.glb,g.tif,H.TIFF,i.hgt,j.asc,k.dem}
    touch "$scratch/files/"{l.xyz,m.vrt,n.gpkg,o.grd,p.sdat,q.dt1,r.bt,s.ter,t.hf2,u.gtx}
    got=$(complete_words --ren | tr '\n' ' ')
    [ "$got" = "--render " ] || fail "--ren completes to '$got', expected '--render '"
    got=$(complete_words "" --render | tr '\n' ' ')
    # Every format a frame is written in (a GeoTIFF by the top view), not the mesh nor the text.
    [ "$got" = "H.TIFF a.png b.bmp g.tif " ] ||
        fail "--render completes '$got', expected 'H.TIFF a.png b.bmp g.tif '"
    got=$(complete_words "" --export | tr '\n' ' ')
    [ "$got" = "c.stl e.3mf f.glb " ] ||
        fail "--export completes '$got', expected 'c.stl e.3mf f.glb '"
    got=$(complete_words --wid | tr '\n' ' ')
    [ "$got" = "--width-mm " ] || fail "--wid completes to '$got', expected '--width-mm '"
    got=$(complete_words "" --max-error | tr '\n' ' ')
    [ -z "${got// /}" ] || fail "--max-error's number completes to '$got', expected nothing"
    got=$(complete_words "" --format | tr '\n' ' ')
    # The grid's formats and the print's.
    [ "$got" = "3mf glb obj ply stl " ] ||
        fail "--format completes '$got', expected '3mf glb obj ply stl '"
    got=$(complete_words "" | tr '\n' ' ')
    maps="a.png b.bmp g.tif H.TIFF i.hgt j.asc k.dem l.xyz m.vrt n.gpkg o.grd p.sdat q.dt1 r.bt s.ter t.hf2 u.gtx "
    maps=$(tr ' ' '\n' <<<"$maps" | grep . | sort | tr '\n' ' ')
    [ "$got" = "$maps" ] || fail "a map completes '$got', expected '$maps'"
    got=$(complete_words "" --export x.stl --solid | tr '\n' ' ')
    [ "$got" = "$maps" ] || fail "a map after options completes '$got', expected '$maps'"
    # Every option --help lists, and no other.
    offered=$(complete_words -- | tr '\n' ' ')
    listed=$(LC_ALL=C.UTF-8 "$program" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' |
        grep -oE -- '--[a-z-]+' | sort | tr '\n' ' ')
    [ "$offered" = "$listed" ] || fail "-- completes '$offered', --help lists '$listed'"
fi

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
