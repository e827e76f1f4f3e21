#!/usr/bin/env bash
# Configures the tree the way a host with the real toolkit does: OIVVN_TOOLKIT_PACKAGE and
# OIVVN_TOOLKIT_TARGET name a CMake package and its imported target. The "real" toolkit
# here is the installed stand-in behind a package of another name, so the library, bvx and
# the tests must build against an imported target they know nothing else about, and the
# parts that exist only for the stand-in must be left out. A missing package or target
# must stop the configure with a clear message.
#
#   real-toolkit.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
build="$1" source="$2" cxx="$3"
work="$build/package-real-toolkit"
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /oivvn >"$work/install.log" ||
  fail "cmake --install"
mv "$work/stage/oivvn" "$work/prefix"
mkdir "$work/toolkit"
cat >"$work/toolkit/HostToolkitConfig.cmake" <<CONFIG
include(CMakeFindDependencyMacro)
find_dependency(Threads)
add_library(HostToolkit::Inventor SHARED IMPORTED)
set_target_properties(HostToolkit::Inventor PROPERTIES
  IMPORTED_LOCATION "$work/prefix/lib/libInventorStandin.so.0"
  INTERFACE_INCLUDE_DIRECTORIES "$work/prefix/include/oivvn-standin"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
CONFIG

configure() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S "$source" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DOIVVN_WERROR=ON \
    -DOIVVN_BUILD_BENCH=ON -DHostToolkit_DIR="$work/toolkit" "$@" >"$dir.log" 2>&1
}

configure "$work/missing-target" -DOIVVN_TOOLKIT_TARGET=HostToolkit::Missing &&
  fail "configured with a target that does not exist"
grep -q "OIVVN_TOOLKIT_TARGET=HostToolkit::Missing is not a target" "$work/missing-target.log" ||
  { cat "$work/missing-target.log"; fail "no clear message for a missing target"; }
configure "$work/missing-package" -DOIVVN_TOOLKIT_PACKAGE=NoSuchToolkit \
  -DOIVVN_TOOLKIT_TARGET=NoSuchToolkit::Inventor && fail "configured with a missing package"
grep -q "NoSuchToolkit" "$work/missing-package.log" ||
  { cat "$work/missing-package.log"; fail "no clear message for a missing package"; }

configure "$work/tree" -DOIVVN_TOOLKIT_PACKAGE=HostToolkit \
  -DOIVVN_TOOLKIT_TARGET=HostToolkit::Inventor -DOIVVN_BUILD_PYTHON=OFF ||
  { cat "$work/tree.log"; fail "configure"; }
targets="$(cmake --build "$work/tree" --target help)"
for t in oivvn_standin standin_tests toolkit_tests nodes_tests bench_render probe_scene; do
  ! grep -qw "$t" <<<"$targets" || fail "$t exists without the stand-in"
done
for t in OivVolumeNodes bvx vv_tests bvx_tests bench_read read_volume; do
  grep -qw "$t" <<<"$targets" || fail "$t is missing with a real toolkit"
done
cmake --build "$work/tree" -j 4 --target OivVolumeNodes bvx bvx_tests >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "build against the imported toolkit"; }
"$work/tree/bin/bvx_tests" --gtest_brief=1 || fail "bvx_tests"
set +e
"$work/tree/bin/bvx" render x.bvx -o x.png 2>"$work/render.err"
status=$?
set -e
[ "$status" -eq 2 ] && grep -q "unknown subcommand 'render'" "$work/render.err" ||
  fail "bvx render is still there (status $status: $(cat "$work/render.err"))"
# Installed, the package finds the host's toolkit again for its users: the examples build
# against it (all but the stand-in's picture) and run.
cmake --install "$work/tree" --prefix "$work/tree-prefix" >>"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "install of the tree built on the imported toolkit"; }
[ ! -e "$work/tree-prefix/include/oivvn-standin" ] || fail "stand-in headers installed"
cp -r "$source/examples" "$work/examples"
cmake -S "$work/examples" -B "$work/examples-build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/tree-prefix" -DHostToolkit_DIR="$work/toolkit" \
  >"$work/examples.log" 2>&1 && cmake --build "$work/examples-build" >>"$work/examples.log" 2>&1 ||
  { cat "$work/examples.log"; fail "examples against the package built on the imported toolkit"; }
[ ! -e "$work/examples-build/probe_scene" ] || fail "probe_scene built without the stand-in"
# The host's toolkit is on its library path, as a real toolkit's would be.
LD_LIBRARY_PATH="$work/prefix/lib" ctest --test-dir "$work/examples-build" --output-on-failure ||
  fail "examples on the imported toolkit"
echo "built against an imported toolkit target without the stand-in's parts"
