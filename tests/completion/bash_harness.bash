# Drives the bash completion function the way bash does for one command line, without a
# terminal. Usage: bash bash_harness.bash SCRIPT LINE WORD...
# (the words as bash splits LINE; the last is the word under the cursor at the line's end).
# Prints "reply <candidate>" per COMPREPLY entry and "compopt <options>" per compopt call.
# Both files are given at run time; shellcheck sees the completion script on its own.
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$1"
shift
# compopt only works while bash itself runs a completion; record the calls instead.
compopt() { printf 'compopt %s\n' "$*"; }
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
shift
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_TYPE=${HARNESS_COMP_TYPE:-9}  # 63: bash only lists the candidates
COMP_KEY=9
_Velmor_cli_complete Velmor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]:-}"
for r in "${COMPREPLY[@]}"; do
    printf 'reply %s\n' "$r"
done
