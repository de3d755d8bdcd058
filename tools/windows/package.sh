#!/usr/bin/env bash
# Zips the program folder and builds its 64-bit installer with NSIS.
# Usage: package.sh DIST_DIR FOLDER_NAME VERSION
set -euo pipefail
source "$(dirname "$0")/common.sh"
dist="$1" folder="$2" version="$3"
base="$folder-$version-windows-x86_64"

rm -f "$dist/$base.zip" "$dist/$base-setup.exe"
(cd "$dist" && zip -q -r -X -9 "$base.zip" "$folder")

# The uninstaller removes exactly the files and folders that were installed.
file_list="$(mktemp --suffix=.nsh)"
trap 'rm -f "$file_list"' EXIT
(
  cd "$dist/$folder"
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) > "$file_list"

makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" \
  -DSOURCE_DIR="$dist/$folder" \
  -DFILE_LIST="$file_list" \
  -DOUTFILE="$dist/$base-setup.exe" \
  -DICON="$PROJECT_DIR/resources/qelto.ico" \
  "$WINDOWS_DIR/installer.nsi"
# makensis exits 0 even where the installer it made cannot run here: it
# must be a 64-bit program.
file "$dist/$base-setup.exe" | grep -q 'PE32+ executable' \
  || die "the installer is not a 64-bit Windows program: $(file -b "$dist/$base-setup.exe")"
ls -l "$dist/$base.zip" "$dist/$base-setup.exe"
