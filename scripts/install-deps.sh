#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need (only the missing
# ones). Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake make g++ clang-14 libclang-rt-14-dev llvm-14
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64
  libsegyio-dev libpng-dev libcli11-dev pkg-config nlohmann-json3-dev help2man
  libz-mingw-w64-dev dpkg-dev
  python3-dev pybind11-dev python3-numpy python3-segyio python3-pytest
  python3-venv python3-setuptools python3-wheel python3-xarray python3-dask python3-distributed
  python3-matplotlib mypy
  libcurl4-openssl-dev nginx-light openssl
  strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The Windows bvx.exe links segyio and libpng built from Debian's own source packages (no
# mingw binaries of them exist in Debian); they are unpacked once under build/debian-src.
sources="$(cd "$(dirname "$0")/.." && pwd)/build/debian-src"
wanted=(segyio libpng1.6)
have=1
for p in "${wanted[@]}"; do
  ls -d "$sources/$p"-[0-9]*/ >/dev/null 2>&1 || have=0
done
if [ "$have" -eq 0 ]; then
  list=/etc/apt/sources.list.d/oivvn-debian-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
     ! grep -qs '^deb-src' /etc/apt/sources.list; then
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$suite" | $SUDO tee "$list" >/dev/null
  fi
  $SUDO apt-get update -qq
  mkdir -p "$sources"
  (cd "$sources" && apt-get source -qq "${wanted[@]}" >/dev/null 2>&1) || {
    echo "install-deps: apt-get source ${wanted[*]} failed" >&2; exit 1; }
fi

# The S3-compatible server of the remote-read tests, from npm into build/npm (never global).
# Without node or the registry the tests that need it skip with a note.
root="$(cd "$(dirname "$0")/.." && pwd)"
s3rver_version=3.7.1
if command -v npm >/dev/null 2>&1 &&
   ! grep -qs "\"version\": \"$s3rver_version\"" "$root/build/npm/node_modules/s3rver/package.json"; then
  mkdir -p "$root/build/npm"
  npm install --prefix "$root/build/npm" --no-save --no-package-lock --silent \
    "s3rver@$s3rver_version" >/dev/null 2>&1 ||
    echo "install-deps: npm could not install s3rver; the S3 tests will skip" >&2
fi
