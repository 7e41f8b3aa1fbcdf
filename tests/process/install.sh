#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives a player that a desktop
# can offer: both programs, a valid menu entry for AVI files whose window
# class is the main window's, the icon in the hicolor theme and a manual page.
set -eu
# shellcheck source=tests/process/lib.bash
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
prefix=$(mktemp -d /tmp/quorvix-install-XXXXXX)
at_exit "rm -rf '$prefix'"

cmake --install "$QUORVIX_BINARY_DIR" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

for program in quorvix-player quorvix-probe; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
out=$("$prefix/bin/quorvix-player" --version)
[ "$out" = "Quorvix 播放器 4.0.2" ] || fail "installed player says: $out"

entry="$prefix/share/applications/quorvix-player.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value 'Name\[zh_CN\]')" = "Quorvix 播放器" ] || fail "Name[zh_CN] is '$(value 'Name\[zh_CN\]')'"
[ -n "$(value Name)" ] || fail "no Name"
[ "$(value Exec)" = "quorvix-player %f" ] || fail "Exec is '$(value Exec)'"
[ "$(value StartupWMClass)" = "$class" ] || fail "StartupWMClass is '$(value StartupWMClass)'"
mimes=$(value MimeType)
for m in video/x-msvideo video/avi video/msvideo; do
  [[ ";$mimes" == *";$m;"* ]] || fail "MimeType lacks $m ($mimes)"
done
icon=$(value Icon)
[ "$icon" = quorvix-player ] || fail "Icon is '$icon'"

for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  read -r -a wh <<<"$(od -An -tu1 -j16 -N8 "$png")"
  w=$(((wh[0] << 24) | (wh[1] << 16) | (wh[2] << 8) | wh[3]))
  h=$(((wh[4] << 24) | (wh[5] << 16) | (wh[6] << 8) | wh[7]))
  [ "$(head -c 4 "$png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "${size}x${size} icon is no PNG"
  [ "$w $h" = "$size $size" ] || fail "${size}x${size} icon is $w x $h"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

page="$prefix/share/man/man1/quorvix-player.1"
[ -f "$page" ] || fail "no manual page"
for section in SYNOPSIS OPTIONS KEYS FILES; do
  grep -q "^\.SH $section" "$page" || fail "manual page lacks $section"
done
grep -q '/BCRGB' "$page" || fail "manual page lacks the switches"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot read the page"
  [ -z "$warnings" ] || fail "man warns: $warnings"
fi
echo "install: ok"
