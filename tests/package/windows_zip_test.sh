#!/usr/bin/env bash
# Checks the Windows zip: exactly the client, the README, the PowerShell completion script
# and the text on loading it; the script is byte for byte what the client prints for
# `completion powershell`; the zipped client runs `version` under wine.
# Usage: VELMOR_WINDOWS_ZIP=zip windows_zip_test.sh LINUX_CLIENT   (exit 77, a skip, without
# the zip or wine)
set -uo pipefail
zip=${VELMOR_WINDOWS_ZIP:-} linux_client=$1
if [[ -z "$zip" ]]; then
  echo "SKIP: set VELMOR_WINDOWS_ZIP to the zip made by 'cmake --build --preset windows --target package'"
  exit 77
fi
wine=$(command -v wine || command -v wine64) || {
  echo "SKIP: wine is not installed"
  exit 77
}
export WINEDEBUG=-all
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")

listing=$(cd "$tmp" && cmake -E tar tf "$zip" | sort)
want=$(printf '%s\n' PowerShell-completion.txt README.md Velmor-cli.exe Velmor-cli.ps1)
if [[ "$listing" == "$want" ]]; then
  pass "the zip holds $(tr '\n' ' ' <<<"$listing")"
else
  fail "the zip holds: $listing"
fi

(cd "$tmp" && cmake -E tar xf "$zip") || fail "cannot extract $zip"
if cmp -s <("$linux_client" completion powershell) "$tmp/Velmor-cli.ps1"; then
  pass "Velmor-cli.ps1 is what 'Velmor-cli completion powershell' prints"
else
  fail "Velmor-cli.ps1 differs from 'Velmor-cli completion powershell'"
fi
if grep -qF '. .\Velmor-cli.ps1' "$tmp/PowerShell-completion.txt"; then
  pass "PowerShell-completion.txt shows how to load the script"
else
  fail "PowerShell-completion.txt does not show '. .\\Velmor-cli.ps1'"
fi

want_version=$("$linux_client" version 2>&1)
got_version=$(cd "$tmp" && "$wine" ./Velmor-cli.exe version 2>&1 </dev/null)
status=$?
if ((status == 0)) && [[ "$got_version" == "$want_version" ]]; then
  pass "Velmor-cli.exe version under wine"
else
  fail "Velmor-cli.exe version under wine ended with $status and printed: $got_version"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "windows zip: all checks passed"
