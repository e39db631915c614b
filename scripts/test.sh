#!/usr/bin/env bash
# Builds and runs every test: Linux, Linux under ASan+UBSan, the Windows build under wine,
# and short libFuzzer runs of the parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# One shared wine prefix, whatever HOME the tests use.
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/velmor-wine}"
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"

for preset in default asan windows fuzz; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  # The Windows build runs the client under wine to write its PowerShell completion script.
  if [ "$preset" = windows ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
  fi
  cmake --build --preset "$preset"
  if [ "$preset" = windows ]; then
    # Each test starts its own wine process; a test whose wine start-up fails before it runs
    # is tried once more.
    ctest --preset "$preset" --repeat until-pass:2
  else
    ctest --preset "$preset"
  fi
  if [ "$preset" = default ]; then
    # The Debian package (its test, label "package", ran above from its own copy).
    cmake --build --preset default --target package
  fi
  if [ "$preset" = windows ]; then
    # The zip of the Windows client, its contents, and the Windows build compared with the
    # Linux one; as above, a test whose wine start-up fails is tried once more.
    cmake --build --preset windows --target package
    VELMOR_WINDOWS_CLI="$PWD/build/windows/Velmor-cli.exe" \
      VELMOR_WINDOWS_ZIP="$PWD/build/windows/Velmor-cli-Windows-x86_64.zip" \
      ctest --preset default -L wine --repeat until-pass:2
  fi
done
