#!/usr/bin/env bash
# Builds the client and starts it. Arguments are passed to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Velmor-cli
exec build/default/Velmor-cli "$@"
