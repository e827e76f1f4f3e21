#!/usr/bin/env bash
# Packs the mingw build into its CPack ZIP, unpacks it, checks that bin/ holds every DLL
# that the DLLs need (the system's aside) and that they are stripped and carry a version
# resource, then cross-builds the examples against the unpacked prefix with find_package
# and runs them under wine.
#
#   windows-consumers.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE
set -euo pipefail
build="$1" source="$2" toolchain="$3"
work="$build/package-windows"
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump

(cd "$work" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/zip" >cpack.log) ||
  { cat "$work/cpack.log"; fail "cpack"; }
zip="$(ls "$work"/zip/*.zip)"
mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "unpack $zip"
prefix="$(ls -d "$work"/unpacked/*/)"
prefix="${prefix%/}"

for f in bin/OivVolumeNodes.dll bin/InventorStandin.dll lib/libOivVolumeNodes.dll.a \
    include/OivVolumeNodes/vv/vvBrickedSeismicReader.h include/oivvn-standin/Inventor/SoDB.h \
    include/OivVolumeNodes/OivVolumeNodesVersion.h lib/cmake/OivVolumeNodes/OivVolumeNodesConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "$f not in the ZIP"
done

# Every DLL import is either beside it in bin/ or part of Windows itself.
system_dlls=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll ws2_32.dll "
for dll in "$prefix"/bin/*.dll; do
  for need in $("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p'); do
    lower="$(tr '[:upper:]' '[:lower:]' <<<"$need")"
    if [ ! -e "$prefix/bin/$need" ] && [[ "$system_dlls" != *" $lower "* ]]; then
      fail "$(basename "$dll") needs $need, which bin/ lacks"
    fi
  done
done
for dll in "$prefix"/bin/*.dll; do
  ! "$objdump" -h "$dll" | grep -q '\.debug' || fail "$(basename "$dll") keeps debug sections"
done
for dll in "$prefix/bin/OivVolumeNodes.dll" "$prefix/bin/InventorStandin.dll"; do
  [ "$("$objdump" -t "$dll" | grep -c '^\[')" -eq 0 ] || fail "$(basename "$dll") keeps its symbols"
done
version="$(sed -n 's/^#define OIVVN_VERSION_STRING "\(.*\)"$/\1/p' \
  "$prefix/include/OivVolumeNodes/OivVolumeNodesVersion.h")"
strings -el "$prefix/bin/OivVolumeNodes.dll" | grep -A1 -x ProductVersion | grep -qx "$version" ||
  fail "OivVolumeNodes.dll has no version resource of $version"

# The same consumer as natively, cross-built against the unpacked ZIP, run under wine.
cp -r "$source/examples" "$work/examples"
cmake -S "$work/examples" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log"; fail "consumer: configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log"; fail "consumer: build"; }
WINEPATH="$(winepath -w "$prefix/bin")" WINEDEBUG=-all \
  ctest --test-dir "$work/consumer" --output-on-failure || fail "consumer under wine"
echo "consumer built against the Windows package and ran under wine"
