# Sourced by the other scripts: start_virtual_display starts the tests' own virtual display
# (Xvfb on a display it picks itself, and openbox) through the virtual_display tool, exports
# DISPLAY, and stops both when the calling script ends, however it ends. The tool is built into
# ${BUILD_DIR:-build} first. KOBERAN_SCREEN sets the screen (WIDTHxHEIGHTxDEPTH). A script with
# an EXIT trap of its own sets it after the start and calls stop_virtual_display from it.

start_virtual_display() {
    local build_dir=${BUILD_DIR:-build}
    TARGET=virtual_display BUILD_DIR="$build_dir" bash scripts/build.sh >/dev/null
    # The tool holds the display while its standard input, the coprocess's pipe from this
    # shell, stays open: it stops it when this shell exits, even on SIGKILL.
    coproc _koberan_display { exec "$build_dir/tests/virtual_display" "${KOBERAN_SCREEN:-1280x800x24}"; }
    local name=""
    if ! read -r -t 60 name <&"${_koberan_display[0]}" || [ -z "$name" ]; then
        echo "the virtual display did not start" >&2
        return 1
    fi
    export DISPLAY=$name
    _koberan_display_pid=$_koberan_display_PID
    trap stop_virtual_display EXIT
}

stop_virtual_display() {
    kill "$_koberan_display_pid" 2>/dev/null || true
    wait "$_koberan_display_pid" 2>/dev/null || true
}
