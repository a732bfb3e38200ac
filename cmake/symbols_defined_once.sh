#!/usr/bin/env bash
# Fails when a global function or variable is defined in more than one object of the given
# archives. Inside a static library the linker takes the first definition it meets, so such a
# clash builds silently and the copy that wins depends on the archive order.
set -euo pipefail
duplicates=$(nm --defined-only -A "$@" 2>/dev/null |
    awk 'NF >= 3 && $(NF-1) ~ /^[TDBR]$/ { sub(/:[0-9a-f]+$/, "", $1); print $NF "\t" $1 }' | sort |
    awk -F'\t' '{ count[$1]++; where[$1] = where[$1] " " $2 } END { for (s in count) if (count[s] > 1) print s ":" where[s] }')
if [ -n "$duplicates" ]; then
    echo "Defined more than once:"
    echo "$duplicates"
    exit 1
fi
