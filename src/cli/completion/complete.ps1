# Completes @P command lines in PowerShell.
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
