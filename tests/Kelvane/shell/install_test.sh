#!/usr/bin/env bash
set -euo pipefail
source_dir="$1"
build="$2"
for tool in desktop-file-validate update-mime-database; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool missing: run scripts/setup"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
PREFIX=/usr DESTDIR="$stage" bash "$source_dir/scripts/install" "$build" >/dev/null 2>"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
test -x "$stage/usr/bin/kelvane"
desktop-file-validate "$stage/usr/share/applications/kelvane.desktop"
grep -q '^Exec=kelvane %U$' "$stage/usr/share/applications/kelvane.desktop"
grep -qx 'x-scheme-handler/kelvane=kelvane.desktop' "$stage/usr/share/applications/mimeinfo.cache" ||
  ! command -v update-desktop-database >/dev/null
grep -q ':application/x-kelvane-archive:\*\.kelvane' "$stage/usr/share/mime/globs2"
# Nothing else is installed: no headers or libraries of the bundled dependencies.
find "$stage" -type f | sed "s|^$stage||" | grep -v '^/usr/share/mime/' | sort >"$work/list"
printf '%s\n' /usr/bin/kelvane /usr/share/applications/kelvane.desktop /usr/share/applications/mimeinfo.cache |
  sort | comm -23 "$work/list" - | { ! grep .; }
