#!/usr/bin/env bash
# Every C++ block of every README in the tree (```cpp or ```c++) is a whole program: each is
# built against the installed package by the README's own pkg-config line and run in a
# folder that holds survey.bvx, so a snippet that does not compile or run as written fails.
#
#   readme-snippets.sh PREFIX SOURCE_DIR CXX_COMPILER WORK_DIR SURVEY.bvx
set -euo pipefail
prefix="$1" source="$2" cxx="$3" work="$4" survey="$5"
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cp "$survey" "$work/survey.bvx"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2207
flags=($(pkg-config --cflags --libs OivVolumeNodes))
libdir="$(pkg-config --variable=libdir OivVolumeNodes)"

count=0
while IFS= read -r readme; do
  # One file per block: NAME-LINE.cpp, LINE the block's first line in the README.
  awk -v out="$work/$(echo "${readme#"$source"/}" | tr '/' '_')" '
    /^```(cpp|c\+\+)[[:space:]]*$/ { name = out "-" NR + 1 ".cpp"; printf "" > name; next }
    /^```/ { if (name) close(name); name = ""; next }
    name { print > name }' "$readme"
done < <(find "$source" \( -name build -o -name .git -o -name node_modules \) -prune -o \
  -name '*.md' -print | sort)

for snippet in "$work"/*.cpp; do
  [ -e "$snippet" ] || break
  count=$((count + 1))
  where="$(basename "$snippet" .cpp | sed 's/_/\//g; s/-\([0-9]*\)$/ line \1/')"
  "$cxx" -std=c++17 -Wall -Wextra -Werror -o "${snippet%.cpp}" "$snippet" "${flags[@]}" \
    -Wl,-rpath,"$libdir" 2>"${snippet%.cpp}.log" || {
    cat "${snippet%.cpp}.log"; fail "the snippet of $where does not compile"; }
  (cd "$work" && "${snippet%.cpp}") >"${snippet%.cpp}.out" 2>&1 || {
    cat "${snippet%.cpp}.out"; fail "the snippet of $where does not run"; }
  echo "snippet of $where: $(head -n 1 "${snippet%.cpp}.out")"
done
[ "$count" -gt 0 ] || fail "no C++ snippet found in the READMEs"
echo "$count README snippets built and ran"
