# Drives real zsh completion on a pseudo-terminal (zpty): loads the completion script into
# an interactive zsh, types KEYS (TAB included), then writes the edited line to OUT.
# Usage: zsh -f zsh_harness.zsh SCRIPT KEYS OUT
# Prints what the terminal showed (the candidate listing).
zmodload zsh/zpty || exit 2
script=$1 keys=$2 out=$3
zpty -b z 'zsh -f -i'
zpty -w z "PS1='> '; autoload -U compinit; compinit -u -d ${(q)out}.zcompdump; source ${(q)script}; unsetopt beep"
zpty -w z "showbuf() { print -r -- \"<\$BUFFER>\" > ${(q)out}.tmp && mv ${(q)out}.tmp ${(q)out}; }; zle -N showbuf; bindkey '^G' showbuf"
sleep 0.5
screen=""
while zpty -r -t z chunk; do :; done
zpty -w -n z "$keys"
sleep 1
zpty -w -n z $'\a'
for i in {1..100}; do
    [[ -e $out ]] && break
    sleep 0.1
done
while zpty -r -t z chunk; do screen+=$chunk; done
print -r -- "$screen"
zpty -d z
