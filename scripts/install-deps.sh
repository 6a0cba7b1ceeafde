#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: installs only what is missing, and touches nothing when all is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build
  libgtest-dev libbenchmark-dev
  libfltk1.3-dev libgl-dev libglu1-mesa-dev libosmesa6-dev
  libstb-dev nlohmann-json3-dev libtinygltf-dev
  libassimp-dev clang libclang-rt-14-dev valgrind
  xvfb xauth xdotool x11-utils
  assimp-testmodels
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
