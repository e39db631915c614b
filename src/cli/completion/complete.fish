# Completes @P command lines in fish.
#
# Load with:  @P completion fish | source
# The typed words are handed to "@P @R" as separate arguments and are never evaluated.

function __@I_debug
    if set -q BASH_COMP_DEBUG_FILE; and test -n "$BASH_COMP_DEBUG_FILE"
        printf '%s\n' "$argv" >> $BASH_COMP_DEBUG_FILE
    end
end

# Runs the request once per command line and keeps the reply in global variables.
function __@I_request
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l key (string join \x1e -- $words "$current")
    if set -q __@I_key; and test "$__@I_key" = "$key"
        return 0
    end
    set -g __@I_key $key
    __@I_debug "request: $words '$current'"

    set -l lines (command @P @R $words "$current" 2>/dev/null)
    set -g __@I_directive 1
    if test (count $lines) -gt 0; and string match -qr '^:[0-9]+$' -- $lines[-1]
        set -g __@I_directive (string sub -s 2 -- $lines[-1])
        set -e lines[-1]
    end
    __@I_debug "directive: $__@I_directive"
    set -g __@I_values
    for line in $lines
        test -n "$line"; and set -a __@I_values $line
    end
    if test (math "bitand($__@I_directive, 1)") -ne 0
        set -g __@I_values
    end
    # fish adds a blank after a single candidate; a second one that extends it keeps the
    # cursor at the end of the word instead.
    if test (math "bitand($__@I_directive, 2)") -ne 0; and test (count $__@I_values) -eq 1
        set -l value (string split -m1 \t -- $__@I_values[1])[1]
        set -a __@I_values "$value."
    end
    return 0
end

function __@I_bit
    __@I_request
    test (math "bitand($__@I_directive, $argv[1])") -ne 0
end

# True when the shell should offer file names itself.
function __@I_files
    __@I_request
    if __@I_bit 1; or __@I_bit 4; or __@I_bit 8; or __@I_bit 16
        return 1
    end
    test (count $__@I_values) -eq 0
end

function __@I_candidates
    __@I_request
    if __@I_bit 8
        # Directories, and files with one of the extensions. The typed text is a literal
        # prefix: wildcards from a variable's value are not expanded.
        set -l current (commandline -ct)
        for file in $current*
            if test -d "$file"
                printf '%s/\n' $file
                continue
            end
            for ext in $__@I_values
                if string match -q -- "*.$ext" $file
                    printf '%s\n' $file
                    break
                end
            end
        end
        return 0
    end
    if __@I_bit 16
        __fish_complete_directories (commandline -ct)
        return 0
    end
    string join \n -- $__@I_values
end

function __@I_reset --on-event fish_prompt
    set -e __@I_key
end

complete -c @P -e
complete -c @P -n '__@I_files' -F
complete -c @P -n 'not __@I_files; and __@I_bit 32' -f -k -a '(set -e __@I_key; __@I_candidates)'
complete -c @P -n 'not __@I_files; and not __@I_bit 32' -f -a '(set -e __@I_key; __@I_candidates)'
