#!/usr/bin/env bash
# Puts each window screenshot taken before a change beside the one taken after it, for
# people to look at: BEFORE_DIR and AFTER_DIR hold build/screenshots of two builds, and
# OUT_DIR receives one picture per name found in both, before on the left. Needs
# ImageMagick.
#
#   tools/screenshot-pairs.sh BEFORE_DIR AFTER_DIR OUT_DIR [NAME_PATTERN]
set -euo pipefail
[[ $# -ge 3 && -d $1 && -d $2 ]] ||
    { echo "usage: $0 BEFORE_DIR AFTER_DIR OUT_DIR [NAME_PATTERN]" >&2; exit 2; }
command -v montage >/dev/null || { echo "$0: needs ImageMagick (apt-get install imagemagick)" >&2; exit 2; }
mkdir -p "$3"
count=0
for after in "$2"/${4:-*}.png; do
    name=$(basename -- "$after")
    before=$1/$name
    [[ -f $before ]] || continue
    montage -label before "$before" -label after "$after" -tile 2x1 -geometry +8+8 \
        -background '#808080' "$3/$name"
    count=$((count + 1))
done
echo "$count pairs in $3"
