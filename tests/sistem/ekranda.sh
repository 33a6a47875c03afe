#!/usr/bin/env bash
# Ctrl+C on `scripts/ekranda tessavane` (the way scripts/run starts the program without a
# display): the signal reaches the terminal's whole foreground group, yet the program closes
# through its own close flow (its exit line is written, exit code 130) and the virtual screen
# goes after it.
#   tests/sistem/ekranda.sh <scripts/ekranda> <tessavane>
set -euo pipefail
ekranda="$1"
program="$2"
ev="$(mktemp -d)"
trap 'rm -rf "$ev"' EXIT
mkdir -m 700 "$ev/run"
hata() {
  echo "FAIL: $*" >&2
  cat "$ev/cikti" >&2 2>/dev/null || true
  exit 1
}

# A foreground group of its own, as a terminal gives one: the shell and the program in it.
setsid env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u LOCALAPPDATA -u XDG_DATA_HOME \
  HOME="$ev" XDG_RUNTIME_DIR="$ev/run" XDG_CONFIG_HOME="$ev/config" XDG_CACHE_HOME="$ev/cache" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$ev/yok" "$ekranda" "$program" >"$ev/cikti" 2>&1 &
grup=$!

# The program is up (its first-run dialog open) once its single-instance socket listens.
for ((i = 0; i < 600; i++)); do
  compgen -G "$ev/run/Tessavane-goster-*" >/dev/null && break
  kill -0 "$grup" 2>/dev/null || hata "ended before it listened"
  sleep 0.05
done
compgen -G "$ev/run/Tessavane-goster-*" >/dev/null || hata "did not listen within 30 s"
xvfb="$(pgrep -P "$grup" -x Xvfb || true)"
[ -n "$xvfb" ] || hata "no Xvfb child"
# Xvfb runs in a session of its own, outside the group the signal goes to.
[ "$(ps -o sid= -p "$xvfb" | tr -d ' ')" = "$xvfb" ] || hata "Xvfb shares the session"

kill -INT -- "-$grup"
kod=0
wait "$grup" || kod=$?
[ "$kod" = 130 ] || hata "exit code $kod, expected 130"
log="$ev/.local/share/Tessavane/gunluk/uygulama.log"
grep -q "INFO kestrova.sistem.sinyaller: ending signal SIGINT received" "$log" || hata "no signal line"
grep -q "INFO kestrova.gunluk: cikis sebep=pencere_kapatma" "$log" || hata "no exit line"
! grep -q "X11 connection broke" "$ev/cikti" || hata "the screen went first"
for ((i = 0; i < 100; i++)); do
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
! kill -0 "$xvfb" 2>/dev/null || hata "Xvfb still runs"
echo "ok"
