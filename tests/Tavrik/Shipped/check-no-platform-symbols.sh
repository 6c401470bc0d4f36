#!/usr/bin/env bash
# Fails when the framework defines any function or object that a platform library defines out
# of line (its own copy of the main queue, the shared session, the bundle...), or when it does
# not link the platform's shared libraries.
#   check-no-platform-symbols.sh LIBRARY PLATFORM_LIBRARY...
set -euo pipefail
library=$1
shift
strong() { nm -D --defined-only "$@" | awk '$2 ~ /^[TDBR]$/ { print $3 }'; }
copies=$(comm -12 <(strong "$@" | sort -u) <(nm --defined-only "$library" | awk '{ print $3 }' | sort -u))
if [[ -n $copies ]]; then
    echo "$library carries a private copy of the platform:"
    echo "$copies" | c++filt | sed 's/^/  /'
    exit 1
fi
for platform in "$@"; do
    name=$(basename "$platform")
    if ! readelf -d "$library" | grep -q "NEEDED.*\[${name%%.so*}\.so"; then
        echo "$library does not link $name"
        exit 1
    fi
done
echo "$library defines none of the platform's $(strong "$@" | wc -l) symbols"
