#!/usr/bin/env bash
# Checks the manual pages written by the build:
# - each renders without a single groff warning (groff -man -ww -z);
# - the client has a page for itself and for each command its help texts list, and each page
#   names every option that the command's help text shows;
# - velmor-server(1) names every long option that `velmor-server --help` prints.
# Usage: manpages_test.sh MAN_SOURCE_DIR CLIENT SERVER
set -uo pipefail
man_dir=$1 client=$2 server=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

shopt -s nullglob
pages=("$man_dir"/*.1)
((${#pages[@]})) || fail "no pages in $man_dir"
for page in "${pages[@]}"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [[ -z "$warnings" ]] || fail "groff warnings for $page: $warnings"
done

# The listed subcommands of a help text: the first word of each line under "Available Commands:".
subcommands() { sed -n '/^Available Commands:/,/^$/{s/^  \([^ ]*\) .*/\1/p}'; }
# The long options of a help text.
long_options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
# How a page writes an option: in bold, dashes escaped.
roff_option() { printf '\\fB%s\\fR' "${1//-/\\-}"; }

queue=("")
while ((${#queue[@]})); do
  path=${queue[0]}
  queue=("${queue[@]:1}")
  read -ra words <<<"$path"
  page_name=Velmor-cli${path:+-${path// /-}}
  page="$man_dir/$page_name.1"
  if [[ ! -f "$page" ]]; then
    fail "no page $page_name.1 for 'Velmor-cli $path'"
    continue
  fi
  help=$("$client" "${words[@]}" --help) || fail "Velmor-cli $path --help failed"
  while read -r option; do
    grep -qF -- "$(roff_option "$option")" "$page" || fail "$page_name.1 lacks $option"
  done < <(long_options <<<"$(sed -n '/^Flags:/,$p' <<<"$help")")
  while read -r sub; do
    [[ -n "$sub" ]] && queue+=("${path:+$path }$sub")
  done < <(subcommands <<<"$help")
done

server_help=$("$server" --help) || fail "velmor-server --help failed"
while read -r option; do
  grep -qF -- "$(roff_option "$option")" "$man_dir/velmor-server.1" || fail "velmor-server.1 lacks $option"
done < <(long_options <<<"$server_help")

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manual pages: all checks passed (${#pages[@]} pages)"
