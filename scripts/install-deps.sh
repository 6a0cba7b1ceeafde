#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: installs only what is missing, and touches nothing when all is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build
  libgtest-dev libbenchmark-dev
  libfltk1.3-dev libgl-dev libglu1-mesa-dev libosmesa6-dev
  libstb-dev nlohmann-json3-dev libcli11-dev
  libassimp-dev liburdfdom-dev libtinyxml-dev clang libclang-rt-14-dev valgrind
  xvfb xauth xdotool x11-utils
  assimp-testmodels
)
# Node and npm for the glTF validator: from Debian unless the machine has them.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

root="$(cd "$(dirname "$0")/.." && pwd)"
# The Khronos glTF validator (npm), which the tests run on the glTF files we
# write: into .deps/node of the checkout.
install_validator() {
  local version=2.0.0-dev.3.10
  if [ -f "$root/.deps/node/node_modules/gltf-validator/package.json" ] &&
     grep -q "\"version\": \"$version\"" "$root/.deps/node/node_modules/gltf-validator/package.json"; then
    return 0
  fi
  echo "install-deps: installing gltf-validator $version into .deps/node"
  npm install --no-audit --no-fund --silent --prefix "$root/.deps/node" "gltf-validator@$version"
}

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  install_validator
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
install_validator
