#!/usr/bin/env bash
# scripts/kur for a user who is not root, with missing Debian packages, in three cases: sudo is
# not installed; sudo is installed but this user may not use it without a password prompt; sudo
# may be used without a prompt. The first two print the missing packages and the apt-get line
# for an administrator and end with status 1, never prompting and never calling apt-get; the
# third goes through `sudo -n` and ends with its one line saying the set-up is complete.
# Every command the script reaches outside the shell is a stand-in in a folder of its own, so
# nothing is installed and the machine's sudo (if any) is never asked.
#   tests/sistem/kur.sh <scripts/kur>
set -euo pipefail
kur="$1"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
hata() {
  echo "FAIL: $*" >&2
  cat "$t/cikti" >&2 2>/dev/null || true
  exit 1
}

# A copy of the script in a tree of its own, with the npm packages it asks for in place.
mkdir -p "$t/kok/scripts" "$t/kok/build/npm/node_modules"
cp "$kur" "$t/kok/scripts/kur"
surum() { grep -o "$1@[0-9.]*" "$kur" | head -1 | cut -d@ -f2; }
fluent="$(grep -o '^FLUENT_SURUM=[0-9.]*' "$kur" | cut -d= -f2)"
paket_yap() {
  mkdir -p "$t/kok/build/npm/node_modules/$1"
  printf '{\n  "name": "%s",\n  "version": "%s"\n}\n' "$1" "$2" >"$t/kok/build/npm/node_modules/$1/package.json"
}
paket_yap warcio 2.0.0
paket_yap @fluentui/svg-icons "$fluent"
paket_yap replaywebpage "$(surum replaywebpage)"

# The commands: the shell's tools, and stand-ins for id (a normal user), dpkg-query (nothing
# installed), npm and sudo (whose calls are written down).
bin="$t/bin"
mkdir -p "$bin"
for arac in bash env cat sha256sum cut grep mkdir dirname rm mktemp tr head timeout; do
  ln -s "$(command -v "$arac")" "$bin/$arac"
done
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id "$@"\n' >"$bin/id"
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$bin/npm"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/npm"
sudo_yap() {
  # $1: the exit status of `sudo -n true` (1 is what sudo gives when it would have to prompt).
  cat >"$bin/sudo" <<EOF
#!/bin/sh
echo "\$*" >>"$t/sudo.log"
[ "\$1" = -n ] || { echo "sudo asked for a password" >&2; exit 1; }
[ "\$2" = true ] && exit $1
exit 0
EOF
  chmod +x "$bin/sudo"
}

calistir() {
  rm -f "$t/sudo.log" "$t/kok/build/kur.damga"
  kod=0
  PATH="$bin" bash "$t/kok/scripts/kur" >"$t/cikti" 2>&1 </dev/null || kod=$?
}

# The cases: how sudo stands, the exit status, a text the output must hold.
for durum in yok izinsiz izinli; do
  rm -f "$bin/sudo"
  case "$durum" in
    izinsiz) sudo_yap 1 ;;
    izinli) sudo_yap 0 ;;
  esac
  calistir
  if [ "$durum" = izinli ]; then
    [ "$kod" = 0 ] || hata "$durum: exit status $kod"
    grep -q '^-n env DEBIAN_FRONTEND=noninteractive apt-get update' "$t/sudo.log" ||
      hata "$durum: apt-get update not through sudo -n"
    [ "$(tail -n 1 "$t/cikti")" = "scripts/kur: set-up complete: every package that building and testing need is in place." ] ||
      hata "$durum: no closing line"
    [ -s "$t/kok/build/kur.damga" ] || hata "$durum: the set-up was not remembered"
    # Unchanged, the second run ends at once and says nothing.
    kod=0
    PATH="$bin" bash "$t/kok/scripts/kur" >"$t/cikti" 2>&1 </dev/null || kod=$?
    [ "$kod" = 0 ] && [ ! -s "$t/cikti" ] || hata "$durum: the unchanged run was not silent"
  else
    [ "$kod" = 1 ] || hata "$durum: exit status $kod"
    grep -q '^scripts/kur: these Debian packages are missing: build-essential ' "$t/cikti" ||
      hata "$durum: the missing packages are not named"
    grep -q '^    apt-get install --no-install-recommends build-essential .*poppler-utils' "$t/cikti" ||
      hata "$durum: no install line for an administrator"
    grep -qi 'password' "$t/cikti" && [ "$durum" = yok ] && hata "$durum: speaks of a password"
    if [ "$durum" = izinsiz ]; then
      grep -q 'may not use sudo without a password prompt' "$t/cikti" || hata "$durum: no reason"
      # sudo was only asked whether it may be used without a prompt.
      [ "$(cat "$t/sudo.log")" = "-n true" ] || hata "$durum: sudo called as: $(cat "$t/sudo.log")"
    else
      grep -q 'sudo is not installed' "$t/cikti" || hata "$durum: no reason"
    fi
    grep -q 'apt-get update failed' "$t/cikti" && hata "$durum: tried apt-get"
  fi
done
echo "kur: 3 cases passed"
