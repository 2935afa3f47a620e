#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs its main job on the bundled sample machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" release

work=$(mktemp -d)
cd "$work"
set +e
# The installation's own registry store holds its folder and product version (data/registry.xml.in).
"$root/build/install/vntr5qelw32" "-Dvntrinc.registry.store=$root/build/install/registry.xml" "$@"
code=$?
set -e
echo "vntr5qelw32 ended with exit code $code (the program log is $root/build/install/Logging/vantrel.log)"
exit $code
