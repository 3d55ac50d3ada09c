#!/usr/bin/env bash
# Builds in Release and prints one table of the program's figures: generation, drawing against
# its floor, frames on the real GL, loading against reading the bytes, start-up, memory drawn
# against empty, the regeneration soak, the coalescing of pointer moves, the paint's frames
# against the floor of the same immediate-mode calls and a vertex-buffer floor, and the paint
# presented by the program's QOpenGLWidget against a QOpenGLWindow, at 1, 2 and 8 renderer
# threads. Window figures run under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DKOBERAN_BENCH=ON >/dev/null
bin=build-release/bench
out=$(mktemp -d /tmp/koberan-bench-XXXXXX)

# (one run per kind of counter: the CSV report wants the same counters in every row)
for filter in Build Draw; do
    "$bin/mesh_bench" --benchmark_filter="$filter" --benchmark_format=csv --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | sed "1!{/^name,/d}"
done >"$out/mesh.csv"
"$bin/bitmap_bench" --benchmark_format=csv --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true >"$out/bitmap.csv" 2>/dev/null

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/koberan-xdg-XXXXXX)}
    # a maximised window's view is then 1280 x 986, the view of the drawing-path figures
    export KOBERAN_SCREEN=${KOBERAN_SCREEN:-1280x1024x24}
    source scripts/display.sh
    start_virtual_display
fi
{
    for mode in startup frames memory soak drag; do "$bin/view_bench" "$mode"; done
    "$bin/view_bench" memory smooth
    # The renderer's thread count is read when the GL driver loads: one process each. A
    # difference in pixels is reported in the table, not fatal here.
    for threads in 1 2 8; do
        LP_NUM_THREADS=$threads "$bin/view_bench" paths || true
        LP_NUM_THREADS=$threads "$bin/view_bench" present || true
    done
} >"$out/view.txt"

# median real time (in the file's unit) and a named counter of a benchmark from a CSV
median() { awk -F, -v n="\"$2_median\"" '$1 == n { print $3 }' "$1"; }
counter() {
    awk -F, -v n="\"$2_median\"" -v c="\"$3\"" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == c) col = i }
        $1 == n { print $col }' "$1"
}
view() { awk -v n="$1" '$1 == n { print $2; exit }' "$out/view.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

draw0=$(median "$out/mesh.csv" "BM_Draw/0"); floor0=$(median "$out/mesh.csv" "BM_DrawFloor/0")
draw1=$(median "$out/mesh.csv" "BM_Draw/1"); floor1=$(median "$out/mesh.csv" "BM_DrawFloor/1")
load24=$(median "$out/bitmap.csv" "BM_LoadFromFile/24/real_time"); read24=$(median "$out/bitmap.csv" "BM_ReadFileBytes/24/real_time")
load8=$(median "$out/bitmap.csv" "BM_LoadFromFile/8/real_time"); read8=$(median "$out/bitmap.csv" "BM_ReadFileBytes/8/real_time")

printf '%-64s %26s  %s\n' "figure ($(nproc) cores)" "value" "goal"
row() { printf '%-64s %26s  %s\n' "$1" "$2" "${3:-}"; }
# the counter is seconds per vertex
nsPerVertex() { counter "$out/mesh.csv" "BM_BuildFromHeightMap/$1" ns_per_vertex | awk '{ printf "%.1f", $1 * 1e9 }'; }
row "1. BuildFromHeightMap 65 x 65 from 1024 x 1024 (ns/vertex)" "$(nsPerVertex 65)"
row "1. BuildFromHeightMap 255 x 255 from 1024 x 1024 (ns/vertex)" "$(nsPerVertex 255)"
row "2. Draw 255 x 255, flat, counting GL (ms)" "$draw0"
row "2. bare loop, same calls (ms)" "$floor0"
row "2. Draw / floor, flat" "$(ratio "$draw0" "$floor0")" "<= 1.03"
row "2. Draw / floor, smooth" "$(ratio "$draw1" "$floor1")" "<= 1.03"
for f in outlines_unlit outlines_lit filled_unlit filled_lit; do
    row "3. frame 255 x 255 on llvmpipe, ${f/_/, } (ms)" "$(view "frame_255_$f")"
done
row "4. TBitmap 8192 x 8192 24-bit (ms)" "$load24"
row "4. read the file's bytes, 24-bit (ms)" "$read24"
row "4. load / read, 24-bit" "$(ratio "$load24" "$read24")" "<= 3"
row "4. TBitmap 8192 x 8192 8-bit (ms)" "$load8"
row "4. load / read, 8-bit" "$(ratio "$load8" "$read8")"
row "5. main() to end of first paint, bundled map (ms)" "$(view startup_to_first_paint)"
over() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }
row "6. peak RSS, empty mesh, 1024 x 1024 map (MiB)" "$(view peak_rss_empty_mesh)"
row "6. peak RSS, 255 x 255 from 1024 x 1024, drawn (MiB)" "$(view peak_rss_255_outlines)"
# each over the empty mesh's, in the order the process reaches them
memory() {
    local p=$1
    echo "$(over "$(view "${p}peak_rss_255_built")" "$(view "${p}peak_rss_empty_mesh")") / $(over "$(view "${p}peak_rss_255")" "$(view "${p}peak_rss_empty_mesh")") / $(over "$(view "${p}peak_rss_255_outlines")" "$(view "${p}peak_rss_empty_mesh")")"
}
row "6. peak RSS over empty: built / drawn filled / +outlines (MiB)" "" "filled <= 25"
row "6.   flat" "$(memory "")"
row "6.   smooth" "$(memory smooth_)"
row "6. the mesh's own arrays at 255 x 255 (MiB)" "$(view mesh_arrays_255)"
for mode in outlines filled_flat_lit filled_smooth_lit; do
    for t in 1 2 8; do
        n="${mode}_t$t"
        row "7. ${mode//_/ }, $t thr: direct / legal floor / VBO (ms)" \
            "$(view "frame_direct_$n") / $(view "frame_legal_$n") / $(view "frame_vbo_$n")" \
            "direct/legal $(ratio "$(view "frame_direct_$n")" "$(view "frame_legal_$n")"), direct/VBO $(ratio "$(view "frame_direct_$n")" "$(view "frame_vbo_$n")")"
    done
done
same=yes
for mode in outlines filled_flat_lit filled_smooth_lit; do
    for t in 1 2 8; do
        [ "$(view "same_pixels_legal_${mode}_t$t")" = 1.000 ] || same="$same (legal floor differs: $mode $t)"
        [ "$(view "same_pixels_vbo_${mode}_t$t")" = 1.000 ] || same="$same (VBO differs: $mode $t)"
    done
done
row "7. legal floor and VBO frames pixel-identical to direct" "$same"
# Positive: the window is that much faster than the widget.
gain() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.0f %%", (1 - b / a) * 100 }'; }
row "8. presented view, widget / window (px)" \
    "$(view present_view_width_widget | cut -d. -f1) x $(view present_view_height_widget | cut -d. -f1) / $(view present_view_width_window | cut -d. -f1) x $(view present_view_height_window | cut -d. -f1)"
for mode in empty outlines filled_flat_lit filled_smooth_lit; do
    for t in 1 2 8; do
        n="${mode}_t$t"
        goal=""
        [ "${mode#filled}" != "$mode" ] && goal="(adopt the window at >= +15 %)"
        for how in paint update; do
            w=$(view "present_${how}_widget_$n"); g=$(view "present_${how}_window_$n")
            row "8. ${mode//_/ }, $t thr, $how: widget / window (ms)" "$w / $g" "window $(gain "$w" "$g") $goal"
        done
    done
done
for mode in empty outlines filled_flat_lit filled_smooth_lit; do
    shown=""
    for t in 1 2 8; do
        n="${mode}_t$t"
        shown="$shown$([ -n "$shown" ] && echo " / ")$(view "present_pixels_differing_$n" | cut -d. -f1) (<= $(view "present_largest_difference_$n" | cut -d. -f1))"
        [ "$(view "same_pixels_window_context_in_object_$n")" = 1.000 ] || shown="$shown (also in an object)"
    done
    row "8. ${mode//_/ }: pixels differing, widget vs window, 1 / 2 / 8 thr" "$shown"
done
row "soak: RSS after 10 / 100 / 1000 regenerations (MiB)" "$(view rss_after_10_regenerations) / $(view rss_after_100_regenerations) / $(view rss_after_1000_regenerations)"
row "drag: pointer moves / paints in 1 s at 255 x 255" "$(view drag_moves | cut -d. -f1) / $(view drag_paints | cut -d. -f1)"
row "drag: last picture drawn at the final angle" "$([ "$(view drag_last_picture_is_final_angle)" = 1.000 ] && echo yes || echo no)"
echo "(raw output in $out)"
bash scripts/bench-turntable.sh build-release/koberan3d

# ---- the print mesh: the mesher alone and the whole program's export (scripts/bench-export.sh) ----
bash scripts/bench-export.sh build-release
# ---- end of the print mesh ----
