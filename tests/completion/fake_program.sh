#!/bin/sh
# Stands in for the program in completion tests: records its arguments, one per line, in
# $FAKE_ARGS_LOG and answers with the reply in $FAKE_REPLY (printf %b escapes).
: > "$FAKE_ARGS_LOG"
for a in "$@"; do
    printf '[%s]\n' "$a" >> "$FAKE_ARGS_LOG"
done
printf '%b' "$FAKE_REPLY"
