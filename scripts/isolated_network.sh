#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback interface up: nothing
# a test starts (the program, its web view, the engine, the demo world) can send to another
# machine, and a name lookup that should never happen fails at once instead of asking the
# machine's name server. Needs root or user namespaces; where neither is there it fails and says
# so: a test run never falls back to the machine's network.
set -euo pipefail
if [ "${ORVYN_ISOLATED_NETWORK:-}" = 1 ]; then
  exec "$@" # already inside
fi
export ORVYN_ISOLATED_NETWORK=1
inside='ip link set lo up && exec "$@"'
if unshare --net true 2>/dev/null; then
  exec unshare --net -- sh -c "$inside" sh "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net -- sh -c "$inside" sh "$@"
fi
echo "isolated_network.sh: no private network namespace here: the tests need root or user" \
  "namespaces (unshare --net, or unshare --user --map-root-user --net)" >&2
exit 1
