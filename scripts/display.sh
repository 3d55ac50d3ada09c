# Sourced by the other scripts: start_virtual_display starts Xvfb with a window manager on a
# free display, exports DISPLAY and stops both when the calling script exits.

start_virtual_display() {
    local n=99
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    # -noreset: otherwise the server resets whenever its last client leaves (the readiness probe
    # below, or a test between two others) and refuses whoever connects meanwhile.
    Xvfb ":${n}" -screen 0 "${KOBERAN_SCREEN:-1280x800x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
    _xvfb_pid=$!
    export DISPLAY=":${n}"
    for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "Xvfb did not start on ${DISPLAY}" >&2
        return 1
    fi
    openbox >/dev/null 2>&1 &
    _wm_pid=$!
    sleep 0.5
    trap 'kill $_wm_pid $_xvfb_pid 2>/dev/null || true' EXIT
}
