#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need (only the missing
# ones). Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake make g++ clang-14 libclang-rt-14-dev llvm-14
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64
  libsegyio-dev libpng-dev libcli11-dev pkg-config nlohmann-json3-dev help2man
  libz-mingw-w64-dev
  python3-dev pybind11-dev python3-numpy python3-segyio python3-pytest
  python3-venv python3-setuptools python3-xarray python3-dask python3-distributed
  python3-matplotlib mypy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
