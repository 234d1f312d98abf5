#!/usr/bin/env bash
# The demonstration: opens COM1 on a loop-back plug,
# shows that a second open is refused and what the code means, and closes.
set -euo pipefail
pelion=${1:-pelion}
exec "$pelion" --port COM1=loop \
  -e '? PLASYNCVER(1)' \
  -e '? PLGMAXCOM()' \
  -e '? PLOPENCOM(0, 1024, 1024, 0)' \
  -e '? PLOPENCOM(0, 1024, 1024, 0)' \
  -e '? PLERRTOTXT(-496, 0)' \
  -e '? PLCLOSECOM(0, 0)'
