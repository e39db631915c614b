#!/usr/bin/env bash
# Builds the client and the server, starts a velmor-server on a free local port (or uses
# the one already listening on the port asked for), opens the client on it, and stops the
# server it started when the client ends. Arguments are passed to the client.
#
#   scripts/run.sh                      # a fresh server on a free port, signed in as nobody
#   scripts/run.sh --port 9219 -u alice -p secret
#   VELMOR_SERVER_ACCOUNTS=$'alice secret' scripts/run.sh -u alice -p secret
#   VELMOR_SERVER_ARGS='--accounts accounts.txt' scripts/run.sh -u alice -p secret
#   VELMOR_RUN_BUILD_DIR=build/mine scripts/run.sh   # use programs built there as they are
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n "${VELMOR_RUN_BUILD_DIR-}" ]]; then
  build_dir=$VELMOR_RUN_BUILD_DIR  # both programs already built there: nothing to install or build
else
  scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target Velmor-cli velmor-server
  build_dir=build/default
fi
client="$build_dir/Velmor-cli"
server="$build_dir/velmor-server"

# What the client will be asked to do: the host and port it will use, and whether it only
# prints something (help, version, completion) and needs no server.
host=127.0.0.1
port=
needs_server=1
args=("$@")
i=0
while ((i < ${#args[@]})); do
  a=${args[i]}
  case "$a" in
    --host) host=${args[i + 1]-}; i=$((i + 1)) ;;
    --host=*) host=${a#--host=} ;;
    --port) port=${args[i + 1]-}; i=$((i + 1)) ;;
    --port=*) port=${a#--port=} ;;
    -u | --user | -p | --password) i=$((i + 1)) ;;
    -h | --help | --help=*) needs_server=0 ;;
    -*) ;;
    *) needs_server=0; break ;;  # a subcommand: version, help, completion...
  esac
  i=$((i + 1))
done
case "$host" in
  127.0.0.1 | localhost | ::1) ;;
  *) needs_server=0 ;;  # a remote server: nothing to start here
esac
if [[ -n "$port" && ! "$port" =~ ^[0-9]+$ ]]; then
  needs_server=0  # a form the client parses (hex, octal...) but we do not: leave it alone
fi
if ((!needs_server)); then
  exec "$client" "$@"
fi

listening() {  # listening HOST PORT
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null
}

if [[ -n "$port" ]] && listening "$host" "$port"; then
  echo "run.sh: using the server already listening on $host port $port" >&2
  exec "$client" "$@"
fi

log="$build_dir/velmor-server.log"
out=$(mktemp)
server_pid=
# shellcheck disable=SC2317  # called through the trap
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$out"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

bind_host=$host
[[ "$host" == localhost ]] && bind_host=127.0.0.1
# Started in a session of its own, so that Ctrl-C typed at the client's prompt does not
# reach the server.
launcher=()
command -v setsid >/dev/null && launcher=(setsid)
# shellcheck disable=SC2086  # VELMOR_SERVER_ARGS is a list of words on purpose
"${launcher[@]}" "$server" --host "$bind_host" --port "${port:-0}" ${VELMOR_SERVER_ARGS-} \
  >"$out" 2>"$log" &
server_pid=$!

bound=
for _ in $(seq 100); do
  bound=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$out")
  [[ -n "$bound" ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_pid=
    echo "run.sh: velmor-server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z "$bound" ]]; then
  echo "run.sh: velmor-server did not report its port (log: $log)" >&2
  exit 1
fi
echo "run.sh: started velmor-server on $bind_host port $bound (pid $server_pid, log $log)" >&2

if [[ -z "$port" ]]; then
  set -- --port "$bound" "$@"
fi
status=0
"$client" "$@" || status=$?
exit "$status"
