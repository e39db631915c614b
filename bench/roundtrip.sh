#!/bin/sh
# Round trips through the command-line client against a minimal local server, compared in
# the same run with a minimal blocking ping-pong client sending the same frames to the same
# server. The client reads its commands from a file (piped standard input) and renders every
# reply (to /dev/null while timed). The best of several alternating rounds counts, as the
# machine may be shared.
#
# Usage: roundtrip.sh <Velmor-cli> <pingpong_server> <pingpong_client> [count] [rounds]
set -eu
cli=$1
server=$2
client=$3
count=${4:-100000}
rounds=${5:-3}

work=$(mktemp -d)
spid=
cleanup() {
  if [ -n "$spid" ]; then kill "$spid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Server and both clients share one CPU when taskset is there: on a small or virtual machine a
# round trip between two CPUs costs a cross-CPU wake-up that varies wildly from run to run,
# which would swamp the difference being measured.
pin=
if command -v taskset > /dev/null 2>&1 && command -v nproc > /dev/null 2>&1; then
  pin="taskset -c $(($(nproc) - 1))"
fi

$pin "$server" > "$work/port" &
spid=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
port=$(head -n 1 "$work/port")

yes 'get k' | head -n "$count" > "$work/commands"

# Every reply must be rendered (the sign-in greeting is one more "Ok" line).
head -n 1000 "$work/commands" > "$work/check"
HOME=$work NO_COLOR=1 "$cli" --port "$port" -u u -p p < "$work/check" > "$work/out"
replies=$(grep -c '^Ok' "$work/out" || true)
if [ "$replies" -ne 1001 ]; then
  echo "client rendered $replies replies, expected 1001" >&2
  exit 1
fi

now() { date +%s.%N; }

run_pp() {
  ($pin "$client" "$port" "$count" > "$work/pp_rate"; times) | tail -n 1 > "$work/pp_times"
}

# Microseconds of CPU (user + system) per round trip from a line of `times` ("0m0.03s 0m0.92s").
cpu_us() {
  awk -v n="$count" '{
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.2f\n", 1e6 * t / n
  }' "$1"
}

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

best_pp=0
best_cli=0
r=0
while [ $r -lt "$rounds" ]; do
  # Alternate which one goes first, so that neither always meets a freshly idle server.
  # Each runs in a subshell whose `times` gives the CPU time it used.
  if [ $((r % 2)) -eq 0 ]; then run_pp; fi
  t0=$(now)
  (HOME=$work NO_COLOR=1 $pin "$cli" --port "$port" -u u -p p < "$work/commands" > /dev/null
   times) | tail -n 1 > "$work/cli_times"
  t1=$(now)
  if [ $((r % 2)) -eq 1 ]; then run_pp; fi
  pp=$(cat "$work/pp_rate")
  cpu_us "$work/pp_times" >> "$work/pp_cpu"
  cpu_us "$work/cli_times" >> "$work/cli_cpu"
  cli_rate=$(awk -v n="$count" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
  best_pp=$(awk -v x="$pp" -v y="$best_pp" 'BEGIN { print (x > y ? x : y) }')
  best_cli=$(awk -v x="$cli_rate" -v y="$best_cli" 'BEGIN { print (x > y ? x : y) }')
  ratio=$(awk -v c="$cli_rate" -v p="$pp" 'BEGIN { printf "%.1f", 100 * c / p }')
  echo "$ratio" >> "$work/ratios"
  printf 'round %d: ping-pong %.0f/s, Velmor-cli %.0f/s, %s%%\n' $((r + 1)) "$pp" "$cli_rate" "$ratio"
  r=$((r + 1))
done
printf 'best: ping-pong %.0f round trips/s, Velmor-cli %.0f round trips/s, ratio %.1f%%\n' \
  "$best_pp" "$best_cli" "$(awk -v c="$best_cli" -v p="$best_pp" 'BEGIN { print 100 * c / p }')"
printf 'median of the rounds'"'"' ratios: %s%%\n' "$(median "$work/ratios")"
printf 'CPU per round trip (median): ping-pong %s us, Velmor-cli %s us\n' \
  "$(median "$work/pp_cpu")" "$(median "$work/cli_cpu")"
