#!/usr/bin/env bash
# The factory demo: prepares the sample product (examples/sample-product/factory.inf and the demo's
# cabinet) for two targets on the project's Wine machine and shows the layout, the cabinet manifests
# and that the registry cache is gone. Called by "tools/run.sh factory".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
prefix=$root/.vnenv/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

drive_c=$prefix/drive_c
kit=$drive_c/kit/SampleFactory
prep=$drive_c/PrepDir
section() { printf '\n=== %s\n' "$*"; }

wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

[ -f "$build/fixtures/sample/sample.cab" ] || cmake --build "$build" --target vn_fixtures >/dev/null
rm -rf "$kit" "$prep"
mkdir -p "$kit"
cp "$root/examples/sample-product/factory.inf" "$build/fixtures/sample/sample.cab" "$kit/"

for target in x86:XP:1033 x64:Windows10:LI; do
    section "Prepare for $target"
    # A copy per run: the engine schedules its own deletion.
    cp "$build/vninst.exe" "$kit/vninst-${target//:/-}.exe"
    code=0
    (cd "$kit" && wine "C:\\kit\\SampleFactory\\vninst-${target//:/-}.exe" "/FactoryPrep:$target" \
        '/PrepDir=C:\PrepDir' /DoNotDeleteSetupFiles '/WorkingDir=C:\kit\SampleFactory' \
        'C:\kit\SampleFactory\factory.inf') || code=$?
    echo "vninst.exe /FactoryPrep:$target -> exit code $code"
done

section "Layout under C:\\PrepDir"
(cd "$prep" && find . -type f | sort | sed 's|^\./|  |; s|/|\\|g')
for manifest in CabManifest32.ini CabManifest64.ini; do
    section "$manifest (the cabinet's files the scripts used)"
    tr -d '\r' < "$kit/$manifest" 2>/dev/null | sed '/^$/d; s/^/  /' || echo "  (none)"
done
section "Registry cache HKCU\\Software\\Varnex Factory Prep after the runs"
if caches=$(wine reg query 'HKCU\Software\Varnex Factory Prep' 2>/dev/null); then
    echo "$caches" | tr -d '\r' | sed '/^$/d; s/^/  /'
else
    echo "  (gone: each run removed its own cache)"
fi
