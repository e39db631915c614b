#!/usr/bin/env bash
# Installs, with apt-get, every package the build, the tests and the benchmarks need.
# Idempotent: packages already present are not touched.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ clang googletest libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64 protobuf-compiler
  bash-completion zsh fish tmux jq hyperfine python3 procps time
  dpkg-dev file lintian groff-base man-db shellcheck
)

updated=0
# Installs those of the packages named that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ((!updated)); then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${pkgs[@]}"
# The fuzzers link clang's sanitizer and libFuzzer runtimes, packaged per clang version:
# take the one that belongs to the clang installed.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"
