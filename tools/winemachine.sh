#!/usr/bin/env bash
# The one owner of Wine for this project: a template machine per build tree, cheap copies
# of it for suites that need a clean machine, and the restart helper.
#   winemachine.sh template BUILD_DIR          create BUILD_DIR/wine/template once
#   winemachine.sh clone BUILD_DIR DEST        fresh machine at DEST (hard-linked copy)
#   winemachine.sh copy PREFIX DEST            DEST becomes a copy of the machine PREFIX, which is off
#   winemachine.sh restart PREFIX              one system restart; leaves a persistent wineserver
#   winemachine.sh exec PREFIX PROGRAM ARGS..  run a Windows program on PREFIX, waiting for it
set -euo pipefail

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A crash is reported on standard error, never in a dialog that waits for a click.
quiet_crashes() {
    WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
}

template() {
    local build=$1 tpl=$1/wine/template
    [ -f "$tpl/.ready" ] && [ -f "$tpl/.quiet-crashes" ] && return 0
    mkdir -p "$build/wine"
    exec 9>"$build/wine/.lock"
    flock 9
    if [ -f "$tpl/.ready" ]; then
        # A template made before crashes were kept quiet.
        [ -f "$tpl/.quiet-crashes" ] && return 0
        quiet_crashes "$tpl"
        WINEPREFIX=$tpl wineserver -w
        touch "$tpl/.quiet-crashes"
        return 0
    fi
    rm -rf "$tpl"
    WINEPREFIX=$tpl wineboot -i >/dev/null 2>&1
    WINEPREFIX=$tpl wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    quiet_crashes "$tpl"
    WINEPREFIX=$tpl wineserver -w
    touch "$tpl/.quiet-crashes" "$tpl/.ready"
}

# A copy of a machine that is off, replacing whatever machine DEST held.
copy_machine() {
    local src=$1 dest=$2
    if [ -d "$dest" ]; then
        WINEPREFIX=$dest wineserver -k 2>/dev/null || true
        WINEPREFIX=$dest wineserver -w 2>/dev/null || true
        rm -rf "$dest"
    fi
    mkdir -p "$(dirname "$dest")"
    cp -al "$src" "$dest"
    # Wine rewrites its .reg files and the INI files in place: every file outside the system
    # DLL folders becomes the copy's own, so that no machine writes through to another.
    # Tests must not write in place over files in system32, syswow64 or winsxs.
    (cd "$src" && find . -type f ! -path './drive_c/windows/system32/*' ! -path './drive_c/windows/syswow64/*' \
        ! -path './drive_c/windows/winsxs/*' -print0 |
        xargs -0 -r cp -p --remove-destination --parents -t "$dest")
}

clone() {
    local build=$1 dest=$2
    template "$build"
    copy_machine "$build/wine/template" "$dest"
    rm -f "$dest/.ready" "$dest/.quiet-crashes"
}

# The cleanup services registered on the machine (their names hold "vninstcleanup").
cleanup_services() {
    WINEPREFIX=$1 wine reg query 'HKLM\System\CurrentControlSet\Services' </dev/null 2>/dev/null |
        tr -d '\r' | sed -n 's/.*\\\([^\\]*[vV][nN][iI][nN][sS][tT][cC][lL][eE][aA][nN][uU][pP][^\\]*\)$/\1/p'
}

# The first program on a new wineserver boots the machine once: the pending renames, then the
# automatically started services. (wineboot -r on a new server boots twice: a service ran twice
# and the second rename pass took what the first run had just queued.) The restart is over when
# no cleanup service runs any more.
restart() {
    local prefix=$1 name deadline=$((SECONDS + 600))
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -p
    WINEPREFIX=$prefix wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    for name in $(cleanup_services "$prefix"); do
        while WINEPREFIX=$prefix wine sc query "$name" </dev/null 2>/dev/null | grep -Eq 'RUNNING|PENDING'; do
            if [ $SECONDS -ge $deadline ]; then
                echo "winemachine: cleanup service $name still runs after the restart" >&2
                return 1
            fi
            sleep 0.5
        done
    done
}

run_program() {
    local prefix=$1
    shift
    WINEPREFIX=$prefix exec wine "$@"
}

cmd=${1:-}
shift || true
case "$cmd" in
    template) template "$(realpath -m "$1")" ;;
    clone) clone "$(realpath -m "$1")" "$(realpath -m "$2")" ;;
    copy) copy_machine "$(realpath -m "$1")" "$(realpath -m "$2")" ;;
    restart) restart "$(realpath -m "$1")" ;;
    exec) prefix=$(realpath -m "$1"); shift; run_program "$prefix" "$@" ;;
    *) echo "usage: $0 template|clone|copy|restart|exec ..." >&2; exit 2 ;;
esac
