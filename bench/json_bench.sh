#!/usr/bin/env bash
# Reply rendering against jq on the same generated input.
#
#   bench/json_bench.sh <json_bench binary> [megabytes ...]      (default: 16 128)
#   CLI=<Velmor-cli> SERVER=<velmor-server> bench/json_bench.sh ...  adds the end-to-end runs
#
# For each size: a realistic JSON object is generated; decoding + printing is timed in process
# (best of 3); then whole processes are timed (best of 3) with their peak memory: ours writing the block
# to /dev/null with colour off and on, `jq -S .` and `jq -C -S .`. Last, colour on to a
# terminal: ours against `cat` of the very same coloured text, both writing into a
# pseudo-terminal made by script(1). With CLI and SERVER set, the object is also stored in a
# local server and fetched with `GET` by the client, which prints it as a user sees it:
# colour off into /dev/null and colour on into a pseudo-terminal.
set -euo pipefail

bench=${1:?usage: json_bench.sh <json_bench> [megabytes ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(16 128)
dir=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

port=""
if [ -n "${CLI:-}" ] && [ -n "${SERVER:-}" ]; then
  "$SERVER" --port 0 >"$dir/server.out" 2>"$dir/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$dir/server.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "server did not start" >&2; exit 1; }
fi

runs=3  # each process is timed this many times; the best time and its peak memory count

# "seconds peak-KiB" of one command, its standard output discarded.
measure() {
  local best="" i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" >/dev/null 2>"$dir/err" || {
      cat "$dir/err" >&2
      return 1
    }
    best=$(printf '%s\n%s\n' "$best" "$(cat "$dir/time")" | sed '/^$/d' | sort -n | head -1)
  done
  echo "$best"
}

# Best seconds of one command run inside a pseudo-terminal (its output goes to the terminal).
in_pty() {
  local cmd best="" i
  printf -v cmd '%q ' "$@"
  for ((i = 0; i < runs; i++)); do
    script -qec "/usr/bin/time -f %e -o $dir/pty_time $cmd" /dev/null >/dev/null
    best=$(printf '%s\n%s\n' "$best" "$(cat "$dir/pty_time")" | sed '/^$/d' | sort -n | head -1)
  done
  echo "$best"
}

for mb in "${sizes[@]}"; do
  input=$dir/$mb.json
  "$bench" gen "$mb" "$input"
  bytes=$(stat -c %s "$input")
  echo "== ${mb} MiB object ($bytes bytes)"
  "$bench" render "$input" --repeat 3 2>&1
  "$bench" render "$input" --repeat 3 --color 2>&1

  read -r ours_s ours_kib < <(measure "$bench" render "$input" --write)
  read -r oursc_s oursc_kib < <(measure "$bench" render "$input" --write --color)
  read -r jq_s jq_kib < <(measure jq -S . "$input")
  read -r jqc_s jqc_kib < <(measure jq -C -S . "$input")
  awk -v b="$bytes" -v os="$ours_s" -v ok="$ours_kib" -v cs="$oursc_s" -v ck="$oursc_kib" \
      -v js="$jq_s" -v jk="$jq_kib" -v qs="$jqc_s" -v qk="$jqc_kib" 'BEGIN {
    mb = b / 1e6
    printf "  process, colour off: ours %.2f s (%.0f MB/s), jq -S %.2f s (%.0f MB/s): %.1fx jq\n",
           os, mb / os, js, mb / js, js / os
    printf "  process, colour on:  ours %.2f s (%.0f MB/s), jq -C -S %.2f s (%.0f MB/s): %.1fx jq\n",
           cs, mb / cs, qs, mb / qs, qs / cs
    printf "  peak memory / input: ours %.2f (colour off), %.2f (colour on); jq %.2f, jq -C %.2f\n",
           ok * 1024 / b, ck * 1024 / b, jk * 1024 / b, qk * 1024 / b
  }'

  "$bench" render "$input" --write --color >"$dir/coloured.txt" 2>/dev/null
  pty_ours=$(in_pty "$bench" render "$input" --write --color)
  pty_cat=$(in_pty cat "$dir/coloured.txt")
  awk -v o="$pty_ours" -v c="$pty_cat" -v s="$(stat -c %s "$dir/coloured.txt")" 'BEGIN {
    printf "  colour on to a terminal (%.1f MB): ours %.2f s, cat %.2f s: %.2fx cat\n",
           s / 1e6, o, c, (c > 0 ? o / c : 0)
  }'

  if [ -n "$port" ]; then
    # The generated text holds no single quote and no line feed, so one quoted word carries it.
    { printf "SET big '"; cat "$input"; printf "'\n"; } >"$dir/set.txt"
    "$CLI" --port "$port" -u bench -p bench <"$dir/set.txt" >/dev/null
    echo "GET big" >"$dir/get.txt"
    get='exec "$0" --port "$1" -u bench -p bench <"$2"'
    read -r e2e_s e2e_kib < <(measure sh -c "$get" "$CLI" "$port" "$dir/get.txt")
    pty_cli=$(in_pty sh -c "$get" "$CLI" "$port" "$dir/get.txt")
    awk -v b="$bytes" -v s="$e2e_s" -v k="$e2e_kib" -v js="$jq_s" -v p="$pty_cli" -v c="$pty_cat" 'BEGIN {
      printf "  end to end (server -> client), colour off: %.2f s (%.0f MB/s), %.1fx jq -S; peak %.2fx reply\n",
             s, b / 1e6 / s, js / s, k * 1024 / b
      printf "  end to end, colour on to a terminal: %.2f s, %.2fx cat\n", p, (c > 0 ? p / c : 0)
    }'
  fi
done
