#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds Rookwell into BUILD_DIR (default build/); BUILD_TARGETS
# limits the build to those targets. Extra arguments go to cmake's configure
# step, after the flags every build of the folder shares: scripts/run builds
# the programs and scripts/test the rest into the same folder, and a flag
# that differed between them would rebuild everything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DROOKWELL_WERROR=ON "$@" >/dev/null
if [[ -n ${BUILD_TARGETS:-} ]]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target $BUILD_TARGETS
else
  cmake --build "$BUILD_DIR" -j "$(nproc)"
fi
