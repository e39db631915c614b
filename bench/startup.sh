#!/bin/sh
# Start-up time: `Velmor-cli version` against a statically linked C++ hello-world, measured
# side by side in one hyperfine run. The goal is a ratio of at most 1.3.
#
#   bench/startup.sh build/default
set -eu
build=${1:-build/default}
cli=$build/Velmor-cli
hello=$build/bench/startup_hello
for f in "$cli" "$hello"; do
  if [ ! -x "$f" ]; then
    echo "missing $f: build the Velmor-cli and startup_hello targets first" >&2
    exit 2
  fi
done
if ! command -v hyperfine >/dev/null 2>&1; then
  echo "hyperfine is not installed" >&2
  exit 2
fi
exec hyperfine --warmup 20 --runs "${RUNS:-300}" -N \
  --command-name "Velmor-cli version" "$cli version" \
  --command-name "static hello-world" "$hello"
