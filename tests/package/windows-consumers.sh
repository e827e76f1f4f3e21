#!/usr/bin/env bash
# Packs the mingw build into its CPack ZIP, unpacks it, checks that bin/ holds every DLL
# that the DLLs need (the system's aside) and that they are stripped and carry a version
# resource, then cross-builds the examples against the unpacked prefix with find_package
# and runs them under wine. bvx.exe is in the ZIP too, and on files made by the Linux bvx
# (built here natively) it gives what the Linux bvx gives, byte for byte.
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

for f in bin/OivVolumeNodes.dll bin/InventorStandin.dll bin/bvx.exe lib/libOivVolumeNodes.dll.a \
    include/OivVolumeNodes/vv/vvBrickedSeismicReader.h include/oivvn-standin/Inventor/SoDB.h \
    include/OivVolumeNodes/OivVolumeNodesVersion.h lib/cmake/OivVolumeNodes/OivVolumeNodesConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "$f not in the ZIP"
done

# Every DLL import is either beside it in bin/ or part of Windows itself.
system_dlls=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll ws2_32.dll "
for dll in "$prefix"/bin/*.dll "$prefix"/bin/*.exe; do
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

# bvx.exe against the Linux bvx: the same survey and SEG-Y file, made on Linux, give the same
# reports, pictures, raw slices and files; what bvx.exe writes, the Linux bvx reads as sound.
native="$work/native-bvx"
cmake -S "$source" -B "$native" -DCMAKE_BUILD_TYPE=Release -DOIVVN_BUILD_TESTS=OFF \
  -DOIVVN_BUILD_EXAMPLES=OFF -DOIVVN_BUILD_PYTHON=OFF -DOIVVN_INSTALL=OFF >"$work/native.log" 2>&1 &&
  cmake --build "$native" -j 8 --target bvx >>"$work/native.log" 2>&1 || {
  cat "$work/native.log"; fail "native bvx: build"; }
mkdir "$work/compare" && cd "$work/compare"
lin() { "$native/bin/bvx" "$@"; }
win() { WINEPATH="$(winepath -w "$prefix/bin")" wine "$prefix/bin/bvx.exe" "$@"; }
lin synth survey.bvx --size 70,50,90 -q || fail "native bvx synth"
lin synth float.bvx --size 40,30,50 --format float -q || fail "native bvx synth float"
lin export survey.bvx survey.sgy -q || fail "native bvx export"
same() { # NAME ARGS...: the same status, output and files, each run in a folder of its own
  local name="$1"; shift
  local lstatus=0 wstatus=0
  mkdir -p "lin/$name" "win/$name"
  (cd "lin/$name" && lin "$@" >../"$name.out" 2>../"$name.err") || lstatus=$?
  (cd "win/$name" && win "$@" >../"$name.out" 2>../"$name.err") || wstatus=$?
  [ "$lstatus" = "$wstatus" ] || fail "$name: exit status $wstatus under wine, $lstatus on Linux" \
    "($(cat "win/$name.err"))"
  # Standard error is text for the console (lines end in CR LF there); the rest is bytes.
  tr -d '\r' <"win/$name.err" >"win/$name.err.lf" && cp "lin/$name.err" "lin/$name.err.lf"
  for f in "$name.out" "$name.err.lf" $(cd "lin/$name" && ls | sed "s|^|$name/|"); do
    cmp -s "lin/$f" "win/$f" || { diff "lin/$f" "win/$f" | head -20; fail "$name: $f differs"; }
  done
  echo "bvx.exe $name: as on Linux"
}
same info info ../../survey.bvx
same info-json info --json ../../survey.bvx
same info-float info --json ../../float.bvx
same check check ../../survey.bvx
same check-json check --json ../../float.bvx
same slice slice ../../survey.bvx --inline 1230 -o slice.png
same slice-raw slice ../../float.bvx --time 40 -o slice.raw
same slice-sized slice ../../survey.bvx --crossline 3420 -o - --format png --width 200
same export export ../../float.bvx export.sgy
same export-stdout export ../../survey.bvx -
same import import ../../survey.sgy import.bvx
same missing check absent.bvx
same stdin info -
lin check win/import/import.bvx -q || fail "the Linux bvx finds the file bvx.exe imported unsound"
cmp -s win/export-stdout.out survey.sgy || fail "bvx.exe export - is not the Linux export"
echo "bvx.exe under wine gives the Linux bvx's results"
