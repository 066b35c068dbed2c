#!/usr/bin/env bash
# Compares two folders of window screenshots (for example build/screenshots before and
# after a change that must not change the look): prints the pictures that differ or are
# missing on either side, and exits non-zero when there is any. Qt writes the same
# pixels to the same PNG bytes, so equal bytes are equal pictures.
#
#   tools/compare-screenshots.sh BEFORE_DIR AFTER_DIR
set -euo pipefail
[[ $# -eq 2 && -d $1 && -d $2 ]] || { echo "usage: $0 BEFORE_DIR AFTER_DIR" >&2; exit 2; }
status=0
count=0
while IFS= read -r name; do
    if [[ ! -f $1/$name ]]; then
        echo "only after:  $name"; status=1
    elif [[ ! -f $2/$name ]]; then
        echo "only before: $name"; status=1
    elif ! cmp -s "$1/$name" "$2/$name"; then
        echo "differs:     $name"; status=1
    fi
    count=$((count + 1))
done < <( (cd "$1" && ls -- *.png; cd - >/dev/null; cd "$2" && ls -- *.png) | sort -u)
[[ $status -eq 0 ]] && echo "all $count screenshots identical"
exit "$status"
