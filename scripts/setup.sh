#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Rookwell need.
# Only missing packages are installed; nothing is asked.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsystemd-dev libsqlite3-dev
  clang libclang-rt-14-dev
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  qt6-base-dev qt6-translations-l10n libcanberra-dev
  stockfish fairymax gnuchess phalanx hoichess toga2 glaurung ethereal-chess fairy-stockfish
  sjeng hachu sjaakii polyglot
  bubblewrap dbus-daemon
  wine64 gcc-mingw-w64-x86-64
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
