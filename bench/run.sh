#!/usr/bin/env bash
# The installer benchmark: installs what it needs from Debian, builds, and runs bench/installers.py
# with the arguments given (for example --scale 0.1 --rounds 3). Results go to bench/results.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(nsis wixl gcab gnuplot-nox)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}. Install them as root with:" >&2
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$root/tools/build.sh"
exec python3 "$root/bench/installers.py" "$@"
