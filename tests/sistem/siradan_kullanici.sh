#!/bin/sh
# Runs a test program as a user who is not root, on a screen of its own, when the suite runs
# as root (as CI does); as a normal user it runs the program as it is.
#
# Arguments: the source tree, the build tree, the program and its arguments. The checkout may
# lie where that user cannot go (a home folder, a private temporary folder), so as root the
# program, the test pages it serves and the npm packages it reads are copied into a temporary
# folder of that user's, and the program runs from there (its browser's job starts commands in
# the working folder) with the test trees pointed at the copies.
set -eu
kaynak=$1
derleme=$2
program=$3
shift 3
if [ "$(id -u)" != 0 ]; then
  exec "$program" "$@"
fi
ev=$(mktemp -d)
trap 'rm -rf "$ev"' EXIT
mkdir -p "$ev/kaynak/tests" "$ev/derleme/npm/node_modules" "$ev/program"
cp -R "$kaynak/tests/yardim" "$ev/kaynak/tests/"
for m in "$derleme/npm/node_modules"/*; do
  # The icon set is the build's alone.
  [ "${m##*/}" = @fluentui ] || cp -R "$m" "$ev/derleme/npm/node_modules/"
done
cp "$program" "$ev/program/"
chown -R 65534:65534 "$ev"
cd "$ev"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$ev" TMPDIR="$ev" \
  KESTROVA_TEST_KAYNAK_KOK="$ev/kaynak" KESTROVA_TEST_DERLEME_KOK="$ev/derleme" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$ev/program/${program##*/}" "$@"
