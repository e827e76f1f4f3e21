#!/usr/bin/env bash
# Builds and runs every test leg: Windows (mingw-w64, under wine), AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer, the bounded fuzz runs, and the native build
# (last, so the output ends with its ctest summary). Exits non-zero if any leg failed.
#
#   scripts/test.sh                 all legs
#   OIVVN_LEGS="native asan" scripts/test.sh   a choice of legs
#   OIVVN_FUZZ_SECONDS=60           time per fuzz target (default 60)
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh || exit 1

jobs="$(nproc 2>/dev/null || echo 2)"
legs="${OIVVN_LEGS:-windows asan tsan fuzz native}"
export OIVVN_FUZZ_SECONDS="${OIVVN_FUZZ_SECONDS:-60}"
declare -A result

configure_build() { # dir, cmake args... (OIVVN_TARGETS: build only these)
  local dir="$1"; shift
  cmake -S . -B "$dir" -DOIVVN_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; return 1; }
  local targets=()
  for t in ${OIVVN_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$jobs" "${targets[@]}" 2>&1 | grep -Ev '^\[ *[0-9]+%\]'
  [ "${PIPESTATUS[0]}" -eq 0 ]
}

run_leg() {
  local leg="$1" dir="build/$1"
  mkdir -p build
  echo "=== leg: $leg ==="
  case "$leg" in
    native)
      configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOIVVN_BUILD_BENCH=ON &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 ;;
    windows)
      # Quiet wine, and no prompts for its .NET and HTML add-ons on a fresh prefix.
      export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      configure_build "$dir" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" &&
        { wine cmd /c exit >/dev/null 2>&1 || true; } &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 ;;
    asan)
      configure_build "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 \
          -DCMAKE_CXX_COMPILER=clang++-14 -DOIVVN_SANITIZE=address,undefined &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 ;;
    tsan)
      OIVVN_TARGETS="nodes_tests standin_tests" \
      configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
          -DCMAKE_CXX_COMPILER=clang++-14 -DOIVVN_SANITIZE=thread -DOIVVN_BUILD_TOOLS=OFF &&
        TSAN_OPTIONS=halt_on_error=1 "$dir/bin/nodes_tests" --gtest_brief=1 &&
        TSAN_OPTIONS=halt_on_error=1 "$dir/bin/standin_tests" --gtest_brief=1 ;;
    fuzz)
      # The tool is configured for its SEG-Y import target; only the fuzz targets are built.
      OIVVN_TARGETS="fuzz_brick_store fuzz_seismic_reader fuzz_scene_reader fuzz_segy_import" \
      configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
          -DCMAKE_CXX_COMPILER=clang++-14 -DOIVVN_SANITIZE=address,undefined \
          -DOIVVN_BUILD_FUZZ=ON -DOIVVN_BUILD_TESTS=OFF -DOIVVN_BUILD_TOOLS=ON &&
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure -L fuzz ;;
    *) echo "unknown leg $leg"; return 1 ;;
  esac
}

status=0
others=""
for leg in $legs; do [ "$leg" = native ] || others="$others $leg"; done
for leg in $others; do
  if run_leg "$leg"; then result[$leg]=passed; else result[$leg]=FAILED; status=1; fi
done
for leg in $others; do echo "=== leg $leg: ${result[$leg]} ==="; done
# The native leg runs last so that the output ends with its ctest summary.
case " $legs " in
  *" native "*) run_leg native || status=1 ;;
esac
exit $status
