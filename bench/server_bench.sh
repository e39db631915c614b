#!/usr/bin/env bash
# velmor-server under load, with figures for the record from the same run:
#  1. 50 connections each doing 10,000 SET/GET pairs (1,000,000 operations) through our load
#     generator, next to redis-benchmark against a local redis-server doing the same number
#     of SET and GET requests with 50 connections.
#  2. Round trips of the command-line client (commands piped in, replies rendered to
#     /dev/null) against velmor-server, next to the minimal blocking ping-pong client sending
#     the same frames to the same server. Goal: at least 80%.
#
# Usage: server_bench.sh <build-dir> [clients] [pairs] [round-trips] [rounds]
set -euo pipefail
build=$1
clients=${2:-50}
pairs=${3:-10000}
count=${4:-100000}
rounds=${5:-5}

server=$build/velmor-server
loadgen=$build/bench/loadgen
cli=$build/Velmor-cli
pingpong=$build/bench/pingpong_client

work=$(mktemp -d)
pids=()
# shellcheck disable=SC2317  # called through the trap
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts velmor-server on a free port; sets server_port.
start_server() {
  local out=$work/server.$RANDOM
  "$server" --port 0 >"$out" 2>"$work/server.log" &
  pids+=($!)
  server_port=
  for _ in $(seq 100); do
    server_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
    [[ -n "$server_port" ]] && return 0
    sleep 0.05
  done
  echo "velmor-server did not start" >&2
  exit 1
}

stop_last() {
  local p=${pids[-1]}
  kill -TERM "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
  unset 'pids[-1]'
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "== $clients connections x $pairs SET/GET pairs"
start_server
ours=$("$loadgen" --port "$server_port" --clients "$clients" --pairs "$pairs")
stop_last
echo "velmor-server + loadgen:      $ours"
ours_rate=$(sed -n 's/.*ops_per_sec=\([0-9]*\).*/\1/p' <<<"$ours")

if command -v redis-server >/dev/null && command -v redis-benchmark >/dev/null; then
  rport=$(free_port)
  redis-server --port "$rport" --bind 127.0.0.1 --save '' --appendonly no \
    --daemonize no >"$work/redis.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$rport") 2>/dev/null && break
    sleep 0.05
  done
  csv=$(redis-benchmark -h 127.0.0.1 -p "$rport" -c "$clients" -n $((clients * pairs)) \
    -t set,get -r 1000 --csv)
  stop_last
  set_rps=$(awk -F'"' '$2 == "SET" { print $4 }' <<<"$csv")
  get_rps=$(awk -F'"' '$2 == "GET" { print $4 }' <<<"$csv")
  redis_rate=$(awk -v s="$set_rps" -v g="$get_rps" 'BEGIN { printf "%.0f", 2 / (1 / s + 1 / g) }')
  echo "redis-server + redis-benchmark: SET ${set_rps}/s, GET ${get_rps}/s, together ${redis_rate} ops/s"
  awk -v o="$ours_rate" -v r="$redis_rate" \
    'BEGIN { printf "velmor-server reaches %.0f%% of redis-server here (for the record)\n", 100 * o / r }'
else
  echo "redis-server / redis-benchmark not installed: comparison skipped"
fi

echo
echo "== client round trips against velmor-server, $count per round, $rounds rounds"
if [[ ! -x "$cli" || ! -x "$pingpong" ]]; then
  echo "Velmor-cli or pingpong_client not built: skipped"
  exit 0
fi
start_server
# The ping-pong client sends "get k" frames; give k a value so that every reply is "Ok".
printf 'SET k v\n' | HOME=$work NO_COLOR=1 "$cli" --port "$server_port" -u u -p p >/dev/null
awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) print "get k" }' >"$work/commands"
now() { date +%s.%N; }
# Other work on the machine moves both figures a lot from one moment to the next, so each
# round runs the two back to back and the rounds' ratios are compared, not separate bests.
ratios=()
best_pp=0
best_cli=0
for ((r = 1; r <= rounds; r++)); do
  # CPU seconds (user + system) of each side too: unlike rates, they hardly move with the
  # machine's load, and show what the client costs per round trip beyond ping-pong.
  TIMEFORMAT='%U %S'
  { time "$pingpong" "$server_port" "$count" >"$work/pp"; } 2>"$work/pp.cpu"
  pp=$(cat "$work/pp")
  t0=$(now)
  { time HOME=$work NO_COLOR=1 "$cli" --port "$server_port" -u u -p p <"$work/commands" \
      >"$work/out"; } 2>"$work/cli.cpu"
  t1=$(now)
  pp_us=$(awk -v n="$count" '{ printf "%.1f", 1e6 * ($1 + $2) / n }' "$work/pp.cpu")
  cli_us=$(awk -v n="$count" '{ printf "%.1f", 1e6 * ($1 + $2) / n }' "$work/cli.cpu")
  replies=$(grep -c '^Ok' "$work/out" || true)
  if [[ "$replies" -ne $((count + 1)) ]]; then
    echo "client rendered $replies Ok replies, expected $((count + 1)) (sign-in included)" >&2
    exit 1
  fi
  cli_rate=$(awk -v n="$count" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
  ratio=$(awk -v c="$cli_rate" -v p="$pp" 'BEGIN { printf "%.1f", 100 * c / p }')
  ratios+=("$ratio")
  best_pp=$(awk -v x="$pp" -v y="$best_pp" 'BEGIN { print (x > y ? x : y) }')
  best_cli=$(awk -v x="$cli_rate" -v y="$best_cli" 'BEGIN { print (x > y ? x : y) }')
  printf 'round %d: ping-pong %.0f/s (%s us CPU each), Velmor-cli %.0f/s (%s us CPU each), ratio %s%%\n' \
    "$r" "$pp" "$pp_us" "$cli_rate" "$cli_us" "$ratio"
done
stop_last
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
printf 'best: ping-pong %.0f round trips/s, Velmor-cli %.0f round trips/s\n' "$best_pp" "$best_cli"
printf 'median ratio of the rounds: %s%% (goal 80%%)\n' "$median"
