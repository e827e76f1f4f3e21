#!/usr/bin/env bash
# Installs the native build into a temporary prefix, moves the prefix (it must be
# relocatable) and builds three consumers against it, outside the tree: the examples with
# find_package, read_volume by hand with pkg-config, and a host project that embeds the
# tree with add_subdirectory. Each opens a file made by the installed bvx and reads a box.
# The installed Python module, when the build has one, must load from the prefix. The man
# pages and the bash completion of bvx are there and say what its help says, and every C++
# snippet of the READMEs builds by the pkg-config line and runs (readme-snippets.sh).
#
#   native-consumers.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
build="$1" source="$2" cxx="$3"
work="$build/package-native"
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

# Staged through DESTDIR, so that a rule with an absolute destination shows up here
# rather than writing into the system.
DESTDIR="$work/stage" cmake --install "$build" --prefix /oivvn >"$work/install.log" ||
  fail "cmake --install"
outside="$(ls -A "$work/stage" | grep -vx oivvn || true)"
[ -z "$outside" ] || fail "installed outside the prefix: $outside (see $work/install.log;" \
  "an absolute OIVVN_PYTHON_INSTALL_DIR left in the cache by an older configure?)"
mv "$work/stage/oivvn" "$work/prefix"
prefix="$work/prefix"

# The layout a user expects: versioned library, headers by the sources' include paths, the
# stand-in's headers apart from any real toolkit's.
for f in lib/libOivVolumeNodes.so.0 include/OivVolumeNodes/vv/vvBrickedSeismicReader.h \
    include/OivVolumeNodes/toolkit/OivVRBvxFileReader.h include/OivVolumeNodes/nodes/OivVolumeProbe.h \
    include/OivVolumeNodes/OivVolumeNodesVersion.h include/oivvn-standin/Inventor/SoDB.h \
    lib/cmake/OivVolumeNodes/OivVolumeNodesConfig.cmake lib/pkgconfig/OivVolumeNodes.pc \
    bin/bvx share/doc/OivVolumeNodes/LICENSE; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ ! -e "$prefix/include/Inventor" ] || fail "stand-in headers installed where a real toolkit's go"
readelf -d "$prefix/lib/libOivVolumeNodes.so.0" | grep -q 'SONAME.*\[libOivVolumeNodes\.so\.0\]' ||
  fail "SONAME is not libOivVolumeNodes.so.0"

# Every installed header compiles on its own with the package's flags: none leans on one
# that was not installed.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cflags="$(pkg-config --cflags OivVolumeNodes)"
(cd "$prefix/include" && find OivVolumeNodes -name '*.h') | sort >"$work/headers.txt"
[ -s "$work/headers.txt" ] || fail "no headers installed"
# shellcheck disable=SC2086
while read -r header; do
  echo "#include <$header>" | "$cxx" -std=c++17 $cflags -x c++ -fsyntax-only - ||
    fail "installed $header does not compile on its own"
done <"$work/headers.txt"

# The installed bvx runs from the moved prefix and says the version header's version.
version="$(sed -n 's/^#define OIVVN_VERSION_STRING "\(.*\)"$/\1/p' \
  "$prefix/include/OivVolumeNodes/OivVolumeNodesVersion.h")"
[ "$("$prefix/bin/bvx" --version)" = "$version" ] || fail "bvx --version is not $version"
"$prefix/bin/bvx" synth "$work/survey.bvx" --size 70,50,90 --quiet >/dev/null || fail "bvx synth"

# A man page for bvx and for every subcommand its help lists, made from that help; the
# bash completion offers the subcommands, their options and the fixed values of options.
mapfile -t subcommands < <("$prefix/bin/bvx" --help | awk '/^Subcommands:/ { on = 1; next }
  on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ "${#subcommands[@]}" -ge 7 ] || fail "bvx --help lists ${#subcommands[@]} subcommands"
grep -q '^\.TH BVX "1"' "$prefix/share/man/man1/bvx.1" 2>/dev/null || fail "no man page bvx.1"
for sub in "${subcommands[@]}"; do
  page="$prefix/share/man/man1/bvx-$sub.1"
  grep -qi "^\.TH BVX-$sub \"1\"" "$page" 2>/dev/null || fail "no man page bvx-$sub.1"
  # Every option of the subcommand's help is on its page (help2man escapes the dashes).
  for option in $("$prefix/bin/bvx" "$sub" --help | awk '/^ +--/ { split($1, n, ","); print n[1] }'); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "bvx-$sub.1 does not mention $option"
  done
done
grep -qF 'json' "$prefix/share/man/man1/bvx-info.1" || fail "bvx-info.1 lacks --json"
completion="$prefix/share/bash-completion/completions/bvx"
[ -f "$completion" ] || fail "bash completion not installed"
completes() { # EXPECTED WORD... : what completing the last word offers
  local expected="$1"; shift
  got="$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _bvx;
    echo "${COMPREPLY[*]}"' _ "$completion" "$@")"
  [ "$got" = "$expected" ] || fail "completing '$*' gave '$got', not '$expected'"
}
completes "synth slice section" bvx s
completes "--json" bvx info --js
completes "--format" bvx -q slice f.bvx --for
completes "png raw" bvx slice f.bvx --format ""
completes "int8 int16 float" bvx import a.sgy --format ""
completes "--version" bvx --v

# find_package: the examples as a project of their own, copied out of the tree.
cp -r "$source/examples" "$work/examples"
cmake -S "$work/examples" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/cmake-consumer.log" 2>&1 || {
  cat "$work/cmake-consumer.log"; fail "find_package consumer: configure"; }
cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 || {
  cat "$work/cmake-consumer.log"; fail "find_package consumer: build"; }
ctest --test-dir "$work/cmake-consumer" --output-on-failure || fail "find_package consumer: examples"
out="$("$work/cmake-consumer/read_volume" "$work/survey.bvx")" || fail "find_package consumer: read"
echo "$out"
grep -q '^sample (17, 12, 22): ' <<<"$out" || fail "find_package consumer read no box"

# pkg-config: one compiler line.
[ "$(pkg-config --modversion OivVolumeNodes)" = "$version" ] || fail "pkg-config version"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -o "$work/read_volume_pc" "$work/examples/read_volume.cpp" \
  $(pkg-config --cflags --libs OivVolumeNodes) \
  -Wl,-rpath,"$(pkg-config --variable=libdir OivVolumeNodes)" || fail "pkg-config consumer: build"
out="$("$work/read_volume_pc" "$work/survey.bvx")" || fail "pkg-config consumer: read"
echo "$out"
grep -q '^sample (17, 12, 22): ' <<<"$out" || fail "pkg-config consumer read no box"
# The READMEs' C++ snippets, each a whole program, by the same pkg-config line.
bash "$source/tests/package/readme-snippets.sh" "$prefix" "$source" "$cxx" "$work/snippets" \
  "$work/survey.bvx" || fail "README snippets"

# add_subdirectory: a host project of its own that already has targets of the names the
# project used to take, embeds the tree and builds only the library for its program.
mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<HOST
cmake_minimum_required(VERSION 3.20)
project(Host LANGUAGES CXX)
add_library(OivToolkit INTERFACE)
add_library(bvx_core INTERFACE)
add_library(InventorStandin INTERFACE)
add_subdirectory("$source" oivvn)
add_executable(host_read "$work/examples/read_volume.cpp")
target_link_libraries(host_read PRIVATE OivVolumeNodes::OivVolumeNodes)
HOST
cmake -S "$work/host" -B "$work/host/build" -DCMAKE_CXX_COMPILER="$cxx" \
  >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "add_subdirectory host: configure"; }
targets="$(cmake --build "$work/host/build" --target help)"
for t in vv_tests bvx write_volume bench_read; do
  ! grep -qw "$t" <<<"$targets" || fail "$t is built inside a host project"
done
cmake --build "$work/host/build" -j 4 --target host_read >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "add_subdirectory host: build"; }
out="$("$work/host/build/host_read" "$work/survey.bvx")" || fail "add_subdirectory host: read"
grep -q '^sample (17, 12, 22): ' <<<"$out" || fail "add_subdirectory host read no box"

# The Python package, when the build has it, lands in the prefix with its dist-info and loads
# from there.
if ls "$build"/python/bvx/_bvx*.so >/dev/null 2>&1; then
  module="$(find "$prefix" -name '_bvx*.so' -path '*-packages/bvx/*' | head -n 1)"
  [ -n "$module" ] || fail "the Python module is not installed"
  site="$(dirname "$(dirname "$module")")"
  ls -d "$site"/bvx-*.dist-info >/dev/null 2>&1 || fail "the Python package has no dist-info"
  python="$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")"
  PYTHONPATH="$site" "${python:-python3}" -c \
    "import bvx, sys; f = bvx.open(sys.argv[1]); print('python:', f.shape, bvx.__version__)" \
    "$work/survey.bvx" || fail "the installed Python module does not load"
fi
echo "consumers built against the installed package and ran"
