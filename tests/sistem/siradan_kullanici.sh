#!/bin/sh
# Runs a test program as a user who is not root, on a screen of its own, when the suite runs
# as root (as CI does); as a normal user it runs the program as it is.
set -eu
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
ev=$(mktemp -d)
trap 'rm -rf "$ev"' EXIT
chown 65534:65534 "$ev"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$ev" TMPDIR="$ev" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
