#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
  desktop-file-utils appstream
  wine64 gcc-mingw-w64-x86-64
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Node.js runs the engines built for WebAssembly; a machine may have it from
# elsewhere than Debian (whose nodejs would then conflict).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then
    SUDO=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Stockfish built for WebAssembly (the npm package stockfish), run by node:
# an engine in another runtime, for the real-engine tests and the probe
# benchmark. It goes to the user's cache, outside the checkout.
NODE_ENGINES=${XDG_CACHE_HOME:-$HOME/.cache}/rookwell/node-engines
if [[ ! -e $NODE_ENGINES/node_modules/stockfish/package.json ]]; then
  echo "Installing the npm package stockfish into $NODE_ENGINES" >&2
  mkdir -p "$NODE_ENGINES"
  npm install --prefix "$NODE_ENGINES" --no-audit --no-fund --loglevel=error stockfish@19.0.0 >&2 ||
    echo "npm could not install stockfish: the tests of engines run by node will say so" >&2
fi
# The engine file: a wrapper beside the package's script, so that a link to
# it brings the package's folder into the engines' sandbox.
WRAPPER=$NODE_ENGINES/node_modules/stockfish/bin/node-stockfish
if [[ -d ${WRAPPER%/*} && ! -x $WRAPPER ]]; then
  printf '#!/bin/sh\nexec node "$(dirname "$(readlink -f "$0")")/stockfish-19.js" "$@"\n' >"$WRAPPER"
  chmod +x "$WRAPPER"
fi
