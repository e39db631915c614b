# Completes @P command lines in bash.
#
# Load with:  source <(@P completion bash)
# The typed words are handed to "@P @R" as separate arguments and are never evaluated.

__@I_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        printf '%s\n' "$*" >> "$BASH_COMP_DEBUG_FILE"
    fi
}

_@I_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local -a request=()
    if (( cword > 1 )); then
        request=("${words[@]:1:cword-1}")
    fi
    request+=("$cur")
    __@I_debug "request: ${request[*]}"

    local out
    out=$(command @P @R "${request[@]}" 2>/dev/null)

    local -a lines=()
    local line
    while IFS='' read -r line; do
        lines+=("$line")
    done <<< "$out"

    # The last line is the directive; without one the request failed.
    local directive=1
    local last=${lines[${#lines[@]}-1]-}
    if [[ $last =~ ^:([0-9]+)$ ]]; then
        directive=${BASH_REMATCH[1]}
        unset 'lines[${#lines[@]}-1]'
    fi
    __@I_debug "directive: $directive"
    COMPREPLY=()
    if (( directive & 1 )); then
        return 0
    fi

    local -a values=() descriptions=()
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
    done

    if (( directive & 8 )); then
        # The values are file extensions.
        local file ext
        while IFS='' read -r file; do
            if [[ -d $file ]]; then
                COMPREPLY+=("$file")
                continue
            fi
            for ext in "${values[@]}"; do
                if [[ $file == *."$ext" ]]; then
                    COMPREPLY+=("$file")
                    break
                fi
            done
        done < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
        return 0
    fi
    if (( directive & 16 )); then
        # Directory names, inside the given directory when there is one.
        if (( ${#values[@]} > 0 )); then
            mapfile -t COMPREPLY < <(cd -- "${values[0]}" 2>/dev/null && compgen -d -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        compopt -o filenames 2>/dev/null
        return 0
    fi

    local -a matched=()
    local i
    for i in "${!values[@]}"; do
        if [[ ${values[i]} == "$cur"* ]]; then
            COMPREPLY+=("${values[i]}")
            matched+=("$i")
        fi
    done
    # When bash only lists the candidates (a second TAB), show each with its description;
    # nothing is inserted then, so the decorated entries never reach the command line.
    if (( ${COMP_TYPE:-0} == 63 && ${#COMPREPLY[@]} > 1 )); then
        local width=0 entry columns=${COLUMNS:-80}
        for i in "${matched[@]}"; do
            (( ${#values[i]} > width )) && width=${#values[i]}
        done
        COMPREPLY=()
        for i in "${matched[@]}"; do
            entry=${values[i]}
            if [[ -n ${descriptions[i]} ]]; then
                printf -v entry '%-*s  (%s)' "$width" "${values[i]}" "${descriptions[i]}"
                (( ${#entry} > columns - 1 )) && entry="${entry:0:columns-5}...)"
            fi
            COMPREPLY+=("$entry")
        done
    fi
    if (( ${#COMPREPLY[@]} == 0 )); then
        if (( (directive & 4) == 0 )); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi
    if (( directive & 2 )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( directive & 32 )); then
        compopt -o nosort 2>/dev/null
    fi
    if declare -F __ltrim_colon_completions >/dev/null 2>&1; then
        __ltrim_colon_completions "$cur"
    fi
    return 0
}

complete -F _@I_complete -- @P
