#!/bin/sh
# Start-up time: `Velmor-cli version` against a statically linked C++ hello-world, measured
# side by side in one hyperfine run. The goal is a ratio of medians of at most 1.3.
#
#   bench/startup.sh build/default        (RUNS=500 for more runs)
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
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json "$json" \
  --command-name "Velmor-cli version" "$cli version" \
  --command-name "static hello-world" "$hello"
if command -v python3 >/dev/null 2>&1; then
  python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["Velmor-cli version"]["median"], r["static hello-world"]["median"]
print(f"median: Velmor-cli version {a * 1e3:.3f} ms, hello-world {b * 1e3:.3f} ms, ratio {a / b:.2f} (goal <= 1.3)")
PY
fi
