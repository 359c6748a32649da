#!/usr/bin/env bash
# The demo: installs the sample product of examples/ on the project's Wine machine, shows what
# changed, then uninstalls it. Called by tools/run.sh without arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
prefix=$root/.vnenv/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

drive_c=$prefix/drive_c
kit=$drive_c/kit/SampleProduct
logs=$drive_c/ProgramData/Varnex/VNLOGS/VnInst
temp_base="$drive_c/Program Files (x86)/Varnex/Temp"
cleanup_ini="$drive_c/Program Files (x86)/Common Files/Varnex/Installer/cleanup.ini"

reg() { wine reg "$@" >/dev/null 2>&1; }

# One wineserver for the whole demo: a new server runs wineboot, which carries out the
# restart-time renames (the engine schedules its own deletion) as if the machine restarted.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
section() { printf '\n=== %s\n' "$*"; }

stage_kit() {
    mkdir -p "$kit"
    find "$root"/examples/sample-product -maxdepth 1 -type f -exec cp {} "$kit/" \;
    cp "$build/vninst.exe" "$kit/vninst.exe"
    stage_progress_dll
    stage_cabinet
}

# The sample product's signed cabinet; an installation deletes it with the other setup files.
stage_cabinet() {
    [ -f "$build/fixtures/sample/sample.cab" ] ||
        cmake --build "$build" --target vn_fixtures >/dev/null
    cp "$build/fixtures/sample/sample.cab" "$kit/sample.cab"
}

show_installed_files() {
    section "Installed files under Program Files (x86)\\Varnex\\SampleProduct"
    (cd "$drive_c/Program Files (x86)/Varnex/SampleProduct" 2>/dev/null && find . -type f | sort |
        sed 's|^\./|  |') || echo "  (none)"
}

# The sample progress DLL, signed by the build's test PKI as a product would ship it.
stage_progress_dll() {
    [ -f "$build/fixtures/exe/sampleprogress.dll" ] ||
        cmake --build "$build" --target vn_fixtures >/dev/null
    cp "$build/fixtures/exe/sampleprogress.dll" "$kit/sampleprogress.dll"
    rm -f "$kit/progress.txt"
}

show_progress_bar() {
    section "${1:-Progress bar} drawn by the sample progress DLL (progress.txt; signature checks off: OEM mode)"
    tr -d '\r' < "$kit/progress.txt" 2>/dev/null | sed 's/^/  /' || echo "  (no progress reported)"
}

# The engine of the kit, or another one given in ENGINE (a Windows path).
run_vninst() {
    local code=0 engine=${ENGINE:-'C:\kit\SampleProduct\vninst.exe'}
    (cd "$kit" && wine "$engine" "$@") || code=$?
    echo "$engine $* -> exit code $code"
}

# The sample product's service: its registered command line, then started the way an administrator
# would (the script registers it to start on demand).
show_service() {
    section "Service VnSampleService"
    wine reg query 'HKLM\System\CurrentControlSet\Services\VnSampleService' /v ImagePath 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *ImagePath *REG_[A-Z_]* */  registered: /p' || true
    if [ "${1:-}" = start ]; then
        wine sc start VnSampleService >/dev/null 2>&1 || true
        for _ in $(seq 40); do
            wine sc query VnSampleService 2>/dev/null | grep -q RUNNING && break
            sleep 0.5
        done
    fi
    wine sc query VnSampleService 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: */  state: /p' |
        grep . || echo "  (not registered)"
}

# The file version of a Windows executable or DLL, from its fixed version resource.
file_version() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"\xbd\x04\xef\xfe", data.index("VS_VERSION_INFO".encode("utf-16-le")))
ms, ls = int.from_bytes(data[at + 8:at + 12], "little"), int.from_bytes(data[at + 12:at + 16], "little")
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
PY
}

# An older build of the product's module, in place and held open by another process while the
# installation runs: its replacement waits for the restart.
core_dir="$drive_c/Program Files (x86)/Varnex/SampleProduct/Core/SampleCore/2,1,3,4"
core_win='C:\Program Files (x86)\Varnex\SampleProduct\Core\SampleCore\2,1,3,4\SampleCore.dll'
hold_core_module() {
    [ -f "$build/fixtures/fileprobe.exe" ] || cmake --build "$build" --target vn_fixtures >/dev/null
    mkdir -p "$core_dir"
    cp "$build/fixtures/sample10.dll" "$core_dir/SampleCore.dll"
    local held
    held=$(mktemp)
    wine "$build/fixtures/fileprobe.exe" hold "$core_win" >"$held" 2>/dev/null </dev/null &
    for _ in $(seq 100); do
        grep -q held "$held" && break
        sleep 0.2
    done
    rm -f "$held"
}

show_cleanup_services() {
    local name found=
    for name in $(wine reg query 'HKLM\System\CurrentControlSet\Services' 2>/dev/null | tr -d '\r' |
        sed -n 's/.*\\\([^\\]*vninstcleanup\)$/\1/Ip'); do
        found=1
        echo "  $name"
        wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$name" /v ImagePath 2>/dev/null | tr -d '\r' |
            sed -n 's/^ *ImagePath *REG_[A-Z_]* */    command: /p'
        wine sc query "$name" 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: */    state: /p'
    done
    [ -n "$found" ] || echo "  (none)"
}

show_restart_state() {
    section "${1}: the module that was in use ($core_win)"
    echo "  version $(file_version "$core_dir/SampleCore.dll")"
    section "${1}: cleanup services"
    show_cleanup_services
    section "${1}: machine-wide cleanup list"
    if [ -f "$cleanup_ini" ]; then tr -d '\r' <"$cleanup_ini" | sed 's/^/  /'; else echo "  (none)"; fi
}

show_log_tail() {
    local name=$1
    local file
    file=$(ls -t "$logs"/"$name"[0-9][0-9][0-9].log 2>/dev/null | head -1) || true
    [ -n "$file" ] && tail -n "${2:-25}" "$file" | tr -d '\r'
}

# Detail lines in the logs, and the product's own registry settings.
reg add 'HKLM\Software\VarnexInstaller' /v FullLogs /t REG_DWORD /d 1 /f /reg:32
# OEM mode (signature checks off) on this demo machine only: Wine 8 has no Authenticode time-stamp
# chain policy (CERT_CHAIN_POLICY_AUTHENTICODE_TS fails with 2), so the engine's signature gate
# refuses every signed file here, even with the test roots trusted. Real Windows needs no switch.
reg add 'HKLM\Software\VarnexInstaller' /v OemMode /d 1 /f /reg:32
reg add 'HKLM\Software\Varnex\SampleProduct' /v InstallDir /d 'C:\Program Files (x86)\Varnex\SampleProduct' /f /reg:32
reg add 'HKLM\Software\Varnex\SampleProduct' /v Version /d '1.1.0.0' /f /reg:32

stage_kit
before=$(ls "$temp_base" 2>/dev/null || true)
hold_core_module
section "Install (the installed SampleCore.dll, an older build, is held open by another process)"
run_vninst /install 'C:\kit\SampleProduct\setup.inf'
show_progress_bar

show_installed_files

section "New private temporary folders under Program Files (x86)\\Varnex\\Temp"
comm -13 <(echo "$before" | sort) <(ls "$temp_base" 2>/dev/null | sort) | sed 's/^/  /'
section "Machine-wide cleanup list ($cleanup_ini)"
tr -d '\r' < "$cleanup_ini" 2>/dev/null | sed 's/^/  /' || echo "  (none)"
show_service start
section "Registry: HKLM\\Software\\Varnex (32-bit view)"
wine reg query 'HKLM\Software\Varnex' /s /reg:32 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /'
section "Tail of the script's log (setup.inf000.log)"
show_log_tail setup.inf
section "The nested script SampleExtras.inf, run by runinf (the script's log)"
grep -ih "sub-inf\|sub inf" "$logs"/setup.inf[0-9][0-9][0-9].log 2>/dev/null | tr -d '\r' | tail -n 5 |
    sed 's/^/  /'

show_restart_state "Before the restart"
section "Restart (one boot: the pending replacements, then the cleanup service runs the list)"
"$root/tools/winemachine.sh" restart "$prefix"
show_restart_state "After the restart"

stage_kit
section "Uninstall, run by the engine copy the installation left in the installer folder"
ENGINE='C:\Program Files (x86)\Common Files\Varnex\Installer\vninst.exe' \
    run_vninst /uninstall 'C:\kit\SampleProduct\setup.inf'
show_progress_bar "Progress and the reboot event of the uninstall"
section "Tail of the script's log after the uninstall"
show_log_tail setup.inf 12
show_service
show_installed_files

section "Restart after the uninstall"
"$root/tools/winemachine.sh" restart "$prefix"
section "After the restart: cleanup services"
show_cleanup_services
section "After the restart: the engine's installer folder"
ls "$drive_c/Program Files (x86)/Common Files/Varnex/Installer" 2>/dev/null | sed 's/^/  /' || echo "  (gone)"
for key in 'HKLM\Software\Varnex\VnInst' 'HKLM\Software\Varnex\SharedModules'; do
    section "After the restart: $key (32-bit view)"
    if wine reg query "$key" /reg:32 >/dev/null 2>&1; then
        wine reg query "$key" /s /reg:32 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /'
    else
        echo "  (gone)"
    fi
done
