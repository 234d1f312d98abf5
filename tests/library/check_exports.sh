#!/bin/sh
# The library exports exactly its four entries; everything else is hidden.
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
expected=$(printf '%s\n' DISPATCHAPI PLXH00001 WEP ___EXPORTEDSTUB | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"; echo "$actual"; exit 1
fi
soname=$(readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libpelion.so ] || { echo "SONAME is '$soname'"; exit 1; }
readelf -d "$1" | grep -q 'RUNPATH.*\$ORIGIN' || { echo "no RUNPATH \$ORIGIN"; exit 1; }
