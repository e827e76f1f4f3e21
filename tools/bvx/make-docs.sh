#!/usr/bin/env bash
# Makes bvx's man pages and bash completion from the built tool's own help, so that both
# say what this build of the tool accepts: bvx.1 and bvx-SUBCOMMAND.1 for every subcommand
# `bvx --help` lists (through help2man), and one completion file of the subcommands, their
# options and the values of options that take a fixed set.
#
#   make-docs.sh BVX HELP2MAN OUT_DIR
set -euo pipefail
bvx="$1" help2man="$2" out="$3"
rm -rf "$out" && mkdir -p "$out/man1" "$out/completions" "$out/wrappers"
version="$("$bvx" --version)"

# The subcommands: the indented names under "Subcommands:".
mapfile -t subcommands < <("$bvx" --help | awk '/^Subcommands:/ { on = 1; next }
  on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ "${#subcommands[@]}" -gt 0 ] || { echo "make-docs: bvx --help lists no subcommand" >&2; exit 1; }

page() { # NAME PROGRAM SUMMARY
  "$help2man" --no-info --no-discard-stderr --version-string="$version" --name="$3" \
    --section=1 --source="OivVolumeNodes $version" --output="$out/man1/$1.1" "$2"
}
page bvx "$bvx" "makes, inspects, checks, slices, renders and exports bricked volume files"
for sub in "${subcommands[@]}"; do
  # help2man runs a program; this one is the subcommand under the page's name.
  wrapper="$out/wrappers/bvx-$sub"
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$bvx" "$sub" >"$wrapper"
  chmod +x "$wrapper"
  summary="$("$bvx" --help | awk -v s="$sub" '$1 == s { $1 = ""; sub(/^ +/, ""); print }')"
  page "bvx-$sub" "$wrapper" "$summary"
done

# Options of a help text: every -x / --name at the start of an option line.
options() { awk '/^ +-/ { n = split($1, names, ","); for (i = 1; i <= n; ++i) print names[i] }'; }
# Fixed values: "--name TEXT:{a,b}" or "--name TEXT:a|b=a" gives "--name a b".
choices() {
  sed -n -e 's/^ *\(-[^ ]*,\)\{0,1\}\(--[a-z-]*\) [A-Z]*:{\([^}]*\)}.*/\2 \3/p' \
    -e 's/^ *\(-[^ ]*,\)\{0,1\}\(--[a-z-]*\) [A-Z]*:\([a-z0-9]*\(|[a-z0-9]*\)\{1,\}\).*/\2 \3/p' |
    tr ',|' '  '
}

completion="$out/completions/bvx"
{
  echo "# bash completion for bvx $version, made from its help."
  echo "_bvx() {"
  echo '    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}" sub="" i'
  echo '    for ((i = 1; i < COMP_CWORD; ++i)); do'
  echo '        case "${COMP_WORDS[i]}" in -*) ;; *) sub="${COMP_WORDS[i]}"; break ;; esac'
  echo '    done'
  echo '    local words'
  echo '    case "$sub" in'
  echo "    \"\") words=\"${subcommands[*]} $("$bvx" --help | options | tr '\n' ' ')\" ;;"
  for sub in "${subcommands[@]}"; do
    help="$("$bvx" "$sub" --help)"
    echo "    $sub)"
    echo '        case "$prev" in'
    while read -r option values; do
      [ -n "$option" ] && echo "        $option) COMPREPLY=(\$(compgen -W \"$values\" -- \"\$cur\")); return ;;"
    done < <(choices <<<"$help")
    echo '        esac'
    echo "        words=\"$(options <<<"$help" | tr '\n' ' ')\" ;;"
  done
  echo '    *) words="" ;;'
  echo '    esac'
  echo '    if [[ -z "$sub" || "$cur" == -* ]]; then'
  echo '        COMPREPLY=($(compgen -W "$words" -- "$cur"))'
  echo '    else'
  echo '        COMPREPLY=($(compgen -f -- "$cur"))'
  echo '    fi'
  echo '}'
  echo 'complete -o filenames -F _bvx bvx'
} >"$completion"
bash -n "$completion"
