// The completion scripts. Each one asks the program for the candidates with the typed words
// as separate arguments: no word is ever evaluated by the shell, whatever quotes, blanks,
// command substitutions or glob characters it holds.
#include <string>

#include "cli/completion.h"

namespace cli {
namespace {

// "@P" stands for the program's name, "@I" for it as a shell identifier, "@R" for the
// request command.
std::string fill(std::string_view tmpl, std::string_view program, bool descriptions) {
  std::string id(program);
  for (char& c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  const std::string_view request = descriptions ? "__complete" : "__completeNoDesc";
  std::string out;
  out.reserve(tmpl.size() + 256);
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '@' && i + 1 < tmpl.size()) {
      const char k = tmpl[i + 1];
      if (k == 'P' || k == 'I' || k == 'R') {
        out += k == 'P' ? std::string(program) : k == 'I' ? id : std::string(request);
        ++i;
        continue;
      }
    }
    out.push_back(tmpl[i]);
  }
  return out;
}

constexpr char kBash[] = R"BASH(# Completes @P command lines in bash.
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
)BASH";

constexpr char kZsh[] = R"ZSH(#compdef @P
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
)ZSH";

constexpr char kFish[] = R"FISH(# Completes @P command lines in fish.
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
)FISH";

constexpr char kPowerShell[] = R"PS(# Completes @P command lines in PowerShell.
#
# Load with:  @P completion powershell | Out-String | Invoke-Expression
# The typed words are handed to "@P @R" as separate arguments and are never evaluated.

function __@I_debug {
    param([string]$Message)
    if ($env:BASH_COMP_DEBUG_FILE) {
        Add-Content -LiteralPath $env:BASH_COMP_DEBUG_FILE -Value $Message
    }
}

Register-ArgumentCompleter -Native -CommandName '@P' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor, without the program's name.
    $Words = @()
    foreach ($Element in ($CommandAst.CommandElements | Select-Object -Skip 1)) {
        if ($Element.Extent.StartOffset -ge $CursorPosition) { break }
        $Words += $Element.Extent.Text
    }
    if ($WordToComplete -ne '' -and $Words.Count -gt 0) {
        $Words = @($Words | Select-Object -SkipLast 1)
    }
    $Arguments = @('@R') + $Words + @("$WordToComplete")

    # Before PowerShell 7.3, native commands lose empty arguments; pass them quoted.
    if ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy') {
        $Arguments = @($Arguments | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }
    __@I_debug "request: $Arguments"

    $Lines = @(& '@P' @Arguments 2>$null)
    $Directive = 1
    if ($Lines.Count -gt 0 -and $Lines[-1] -match '^:(\d+)$') {
        $Directive = [int]$Matches[1]
        $Lines = @($Lines | Select-Object -SkipLast 1)
    }
    __@I_debug "directive: $Directive"
    if ($Directive -band 1) { return }

    $Candidates = @()
    foreach ($Line in $Lines) {
        if ($Line -eq '') { continue }
        $Parts = $Line -split "`t", 2
        $Value = $Parts[0]
        $Description = if ($Parts.Count -gt 1 -and $Parts[1] -ne '') { $Parts[1] } else { ' ' }
        $Candidates += [pscustomobject]@{ Value = $Value; Description = $Description }
    }

    # File names that begin with the typed text; the text is taken literally (no wildcards).
    $Folder = ''
    $Entries = @()
    if ($Directive -band 24) {
        $Leaf = ''
        try {
            if ($WordToComplete -ne '') {
                $Folder = [System.IO.Path]::GetDirectoryName($WordToComplete)
                $Leaf = [System.IO.Path]::GetFileName($WordToComplete)
            }
            $Where = if ([string]::IsNullOrEmpty($Folder)) { '.' } else { $Folder }
            $Entries = @(Get-ChildItem -LiteralPath $Where -ErrorAction SilentlyContinue |
                Where-Object { $_.Name.StartsWith($Leaf, [System.StringComparison]::OrdinalIgnoreCase) })
        } catch {
            # Characters that cannot stand in a path: no file names to offer.
            $Entries = @()
        }
    }
    if ($Directive -band 8) {
        # The candidates are extensions: directories, and files with one of them.
        foreach ($Entry in $Entries) {
            $Keep = $Entry.PSIsContainer
            foreach ($Candidate in $Candidates) {
                if ($Entry.Name.EndsWith(".$($Candidate.Value)", [System.StringComparison]::OrdinalIgnoreCase)) { $Keep = $true }
            }
            if ($Keep) {
                $Path = if ([string]::IsNullOrEmpty($Folder)) { $Entry.Name } else { Join-Path $Folder $Entry.Name }
                [System.Management.Automation.CompletionResult]::new($Path, $Entry.Name, 'ProviderItem', $Entry.Name)
            }
        }
        return
    }
    if ($Directive -band 16) {
        foreach ($Entry in ($Entries | Where-Object { $_.PSIsContainer })) {
            $Path = if ([string]::IsNullOrEmpty($Folder)) { $Entry.Name } else { Join-Path $Folder $Entry.Name }
            [System.Management.Automation.CompletionResult]::new($Path, $Entry.Name, 'ProviderContainer', $Entry.Name)
        }
        return
    }

    $Candidates = @($Candidates | Where-Object { $_.Value.StartsWith($WordToComplete, [System.StringComparison]::Ordinal) })
    if ($Candidates.Count -eq 0) {
        if ($Directive -band 4) {
            # An empty result lets PowerShell fall back to file names. The one entry returned
            # instead leaves the typed word as it is (a completion text cannot be empty).
            $Same = if ($WordToComplete -ne '') { $WordToComplete } else { ' ' }
            return [System.Management.Automation.CompletionResult]::new($Same, $Same, 'ParameterValue', ' ')
        }
        return
    }
    if (-not ($Directive -band 32)) {
        $Candidates = @($Candidates | Sort-Object -Property Value)
    }
    foreach ($Candidate in $Candidates) {
        $Text = $Candidate.Value
        # Quote a value that PowerShell would otherwise split or interpret.
        if ($Text -match '[\s''"`$(){}\[\];,|&@#<>]') {
            $Text = "'" + ($Text -replace "'", "''") + "'"
        }
        if (-not ($Directive -band 2) -and $Candidates.Count -eq 1) {
            $Text = $Text + ' '
        }
        [System.Management.Automation.CompletionResult]::new($Text, $Candidate.Value, 'ParameterValue', $Candidate.Description)
    }
}
)PS";

}  // namespace

std::string BashScript(std::string_view program, bool descriptions) { return fill(kBash, program, descriptions); }
std::string ZshScript(std::string_view program, bool descriptions) { return fill(kZsh, program, descriptions); }
std::string FishScript(std::string_view program, bool descriptions) { return fill(kFish, program, descriptions); }
std::string PowerShellScript(std::string_view program, bool descriptions) {
  return fill(kPowerShell, program, descriptions);
}

}  // namespace cli
