#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as an installed system would see
# it, without installing anything: the package's fields and file list, then, from its files
# extracted into a temporary root, the client and server running, the completion scripts
# loaded by bash (bash-completion), zsh and fish from where each shell looks, every manual
# page rendered by man, and lintian (skipped when it is not installed).
# Usage: deb_test.sh BUILD_DIR
set -uo pipefail
build_dir=$(cd "$1" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# check STATUS WHAT WHY, right after a test: passes WHAT when STATUS is 0, else fails with WHY.
check() { if (($1 == 0)); then pass "$2"; else fail "$3"; fi; }

tmp=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- Build ---------------------------------------------------------------------------------
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
version=$("$build_dir/Velmor-cli" version 2>&1 | sed -n 's/^Version: v\{0,1\}//p')
arch=$(dpkg --print-architecture)
deb="$tmp/pkg/velmor-cli_${version}_${arch}.deb"
if [[ ! -f "$deb" ]]; then
  ls "$tmp/pkg"
  echo "FAIL: no package named ${deb##*/}"
  exit 1
fi
pass "built ${deb##*/}"

# --- Fields --------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [[ "$got" == "$2" ]]
  check $? "$1: $got" "$1 is '$got', want '$2'"
}
expect_field Package velmor-cli
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section database
expect_field Priority optional
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]
check $? "Maintainer: $(field Maintainer)" "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[[ "$(field Depends)" == *libc6* ]]
check $? "Depends: $(field Depends)" "Depends '$(field Depends)' lacks libc6"
[[ "$(field Description | wc -l)" -gt 2 ]]
check $? "Description has a synopsis and a long text" "Description is too short: $(field Description)"

# --- File list -----------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$tmp/list"
expected=(
  /usr/bin/Velmor-cli
  /usr/bin/velmor-server
  /usr/share/bash-completion/completions/Velmor-cli
  /usr/share/zsh/vendor-completions/_Velmor-cli
  /usr/share/fish/vendor_completions.d/Velmor-cli.fish
  /usr/share/doc/velmor-cli/README.md
  /usr/share/doc/velmor-cli/copyright
  /usr/share/doc/velmor-cli/changelog.gz
  /usr/share/man/man1/Velmor-cli.1.gz
  /usr/share/man/man1/Velmor-cli-version.1.gz
  /usr/share/man/man1/Velmor-cli-help.1.gz
  /usr/share/man/man1/Velmor-cli-completion.1.gz
  /usr/share/man/man1/Velmor-cli-completion-bash.1.gz
  /usr/share/man/man1/Velmor-cli-completion-zsh.1.gz
  /usr/share/man/man1/Velmor-cli-completion-fish.1.gz
  /usr/share/man/man1/Velmor-cli-completion-powershell.1.gz
  /usr/share/man/man1/velmor-server.1.gz
)
for path in "${expected[@]}"; do
  grep -qxF "$path" "$tmp/list" || fail "the package lacks $path"
done
while read -r path; do
  [[ "$path" == /usr || "$path" == /usr/* ]] || fail "the package holds $path outside /usr"
done <"$tmp/list"
pass "dpkg-deb -c lists the ${#expected[@]} expected files"

# --- Extracted -----------------------------------------------------------------------------
root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
bin="$root/usr/bin"
share="$root/usr/share"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
mkdir -p "$HOME"
# Only the extracted programs under their own names.
export PATH="$bin:/usr/bin:/bin"
unset BASH_COMPLETION_USER_DIR

out=$("$bin/Velmor-cli" version 2>&1)
[[ "$out" == $'velmor-cli\nVersion: v'"$version"$'\nBuild Date: '* ]]
check $? "Velmor-cli version" "Velmor-cli version printed: $out"

for shell_file in bash:bash-completion/completions/Velmor-cli zsh:zsh/vendor-completions/_Velmor-cli \
  fish:fish/vendor_completions.d/Velmor-cli.fish; do
  shell=${shell_file%%:*}
  if cmp -s <("$bin/Velmor-cli" completion "$shell") "$share/${shell_file#*:}"; then
    pass "the $shell file is what 'Velmor-cli completion $shell' prints"
  else
    fail "the $shell file differs from 'Velmor-cli completion $shell'"
  fi
done

# The server on a free port of 127.0.0.1, and a PING from the client.
"$bin/velmor-server" --host 127.0.0.1 --port 0 >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server.out")
  [[ -n "$port" ]] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  fail "the server did not start: $(cat "$tmp/server.err")"
else
  out=$(printf 'PING\n' | "$bin/Velmor-cli" --port "$port" -u alice -p secret 2>&1)
  [[ "$out" == *"Ok PONG"* ]]
  check $? "the server answers a PING from the client" "PING through the client printed: $out"
fi
if [[ -n "$server_pid" ]]; then
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
fi

# bash: what a Tab does for a command without completion yet. bash-completion's default
# handler finds the script (next to the program's bin directory, or under XDG_DATA_DIRS),
# loads it and asks for a retry; then the registered function completes "comp".
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  out=$(XDG_DATA_DIRS="$share" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    default=$(complete -p -D 2>/dev/null | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    [[ -n "$default" ]] || { echo "no default completion"; exit 1; }
    "$default" Velmor-cli comp Velmor-cli
    func=$(complete -p Velmor-cli 2>/dev/null | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    [[ -n "$func" ]] || { echo "nothing registered for Velmor-cli"; exit 1; }
    compopt() { :; }
    COMP_LINE="Velmor-cli comp" COMP_POINT=15 COMP_WORDS=(Velmor-cli comp) COMP_CWORD=1 COMP_TYPE=9 COMP_KEY=9
    "$func" Velmor-cli comp Velmor-cli
    printf "reply %s\n" "${COMPREPLY[@]}"' 2>&1)
  [[ "$out" == *"reply completion"* ]]
  check $? "bash completes 'Velmor-cli comp'" "bash did not complete 'Velmor-cli comp': $out"
else
  echo "SKIP: bash-completion is not installed"
fi

# zsh: compinit finds _Velmor-cli in the vendor folder and binds it to the command.
if command -v zsh >/dev/null; then
  out=$(COMPLETION_DIR="$share/zsh/vendor-completions" DUMP="$tmp/zcompdump" zsh -f -c '
    fpath=("$COMPLETION_DIR" $fpath)
    autoload -U compinit && compinit -u -d "$DUMP"
    autoload +X _Velmor-cli || exit 1
    print -r -- "bound to ${_comps[Velmor-cli]}"' 2>&1)
  [[ "$out" == "bound to _Velmor-cli" ]]
  check $? "zsh loads _Velmor-cli for Velmor-cli" "zsh did not load _Velmor-cli: $out"
else
  echo "SKIP: zsh is not installed"
fi

# fish: the vendor folder under XDG_DATA_DIRS, loaded on the first completion.
if command -v fish >/dev/null; then
  out=$(XDG_DATA_DIRS="$share:/usr/share" fish -c 'complete -C "Velmor-cli comp"' 2>&1)
  [[ "$out" == completion$'\t'* ]]
  check $? "fish completes 'Velmor-cli comp'" "fish did not complete 'Velmor-cli comp': $out"
else
  echo "SKIP: fish is not installed"
fi

# Every manual page, as man shows it, without a warning.
pages=0
for page in "$share"/man/man1/*.1.gz; do
  pages=$((pages + 1))
  name=${page##*/}
  if ! err=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || [[ -n "$err" ]]; then
    fail "man -l $name: $err"
  fi
  warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
  [[ -z "$warnings" ]] || fail "groff warnings in $name: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  [[ "$text" == *NAME* && "$text" == *SYNOPSIS* ]] || fail "man -l $name shows no NAME and SYNOPSIS"
done
((pages == $(grep -c '^/usr/share/man/man1/.*\.1\.gz$' "$tmp/list")))
check $? "man -l renders all $pages pages" "not every page was rendered"

# lintian: errors fail; warnings are shown.
if command -v lintian >/dev/null; then
  if lintian --fail-on error "$deb" >"$tmp/lintian.out" 2>&1; then
    pass "lintian reports no error"
  else
    fail "lintian reports errors"
  fi
  grep -v 'running with root privileges' "$tmp/lintian.out"
else
  echo "SKIP: lintian is not installed (scripts/setup.sh installs it)"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package: all checks passed"
