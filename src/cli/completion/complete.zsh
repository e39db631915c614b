#compdef @P
# Completes @P command lines in zsh.
#
# Load with:  source <(@P completion zsh)
# The typed words are handed to "@P @R" as separate arguments and are never evaluated.

__@I_debug() {
    local file=${BASH_COMP_DEBUG_FILE-}
    if [[ -n $file ]]; then
        print -r -- "$*" >> "$file"
    fi
}

_@I() {
    local -a request lines values items compadd_opts
    local out line directive=1 last name desc

    # The words before the cursor, quotes removed (nothing is expanded), then the word
    # being completed.
    request=("${(@Q)words[2,CURRENT-1]}")
    request+=("${(Q)PREFIX}")
    __@I_debug "request: ${(j: :)request}"

    out=$(command @P @R "${request[@]}" 2>/dev/null)
    lines=("${(@f)out}")
    last=${lines[-1]-}
    if [[ $last == :<-> ]]; then
        directive=${last#:}
        lines[-1]=()
    fi
    __@I_debug "directive: $directive"
    if (( directive & 1 )); then
        return 1
    fi

    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        values+=("$name")
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            items+=("${name//:/\\:}:$desc")
        else
            items+=("${name//:/\\:}")
        fi
    done

    if (( directive & 8 )); then
        local -a globs
        local ext
        for ext in "${values[@]}"; do
            globs+=("*.${(b)ext}")
        done
        _files -g "(${(j:|:)globs})"
        return
    fi
    if (( directive & 16 )); then
        if (( ${#values} > 0 )); then
            _files -/ -W "${values[1]}"
        else
            _files -/
        fi
        return
    fi

    if (( ${#items} == 0 )); then
        if (( (directive & 4) == 0 )); then
            _files
            return
        fi
        return 1
    fi
    if (( directive & 2 )); then
        compadd_opts+=(-S '')
    fi
    if (( directive & 32 )); then
        _describe -V -t @I-candidates 'completions' items "${compadd_opts[@]}"
    else
        _describe -t @I-candidates 'completions' items "${compadd_opts[@]}"
    fi
}

if [[ ${funcstack[1]-} == _@P ]]; then
    # Autoloaded from fpath: this file is the function's body.
    _@I "$@"
else
    compdef _@I @P
fi
