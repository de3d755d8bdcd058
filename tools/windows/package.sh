#!/usr/bin/env bash
# Zips the program folder and builds its 64-bit installer with NSIS; the
# installer and its uninstaller are signed through sign.sh when a
# certificate is given (QELTO_SIGN_PKCS12), and left unsigned otherwise.
# Usage: package.sh DIST_DIR PRODUCT_ENV [VERSION]
#   PRODUCT_ENV: the build's product.env; VERSION, for the tests: the
#   version the package and the installer carry instead of the product's.
set -euo pipefail
source "$(dirname "$0")/common.sh"
dist="$1"
source "$2"
PRODUCT_VERSION="${3:-$PRODUCT_VERSION}"
folder="$PROGRAM_NAME"
base="$folder-$PRODUCT_VERSION-windows-x86_64"
# Windows' version numbers have four parts; the missing ones are 0.
version_quad="$PRODUCT_VERSION"
while [ "$(tr -cd . <<<"$version_quad" | wc -c)" -lt 3 ]; do version_quad+=".0"; done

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

sign_option=()
if [ -n "${QELTO_SIGN_PKCS12:-}" ]; then sign_option=(-DSIGN="$WINDOWS_DIR/sign.sh"); fi
PRODUCT_NAME="$PRODUCT_NAME" makensis -V2 -INPUTCHARSET UTF8 \
  -DPRODUCT="$PRODUCT_NAME" \
  -DCOMPANY="$PRODUCT_COMPANY" \
  -DPROGRAM_NAME="$PROGRAM_NAME" \
  -DVERSION="$PRODUCT_VERSION" \
  -DVERSION_QUAD="$version_quad" \
  -DSOURCE_DIR="$dist/$folder" \
  -DFILE_LIST="$file_list" \
  -DOUTFILE="$dist/$base-setup.exe" \
  -DICON="$PROJECT_DIR/resources/qelto.ico" \
  -DDESCRIBE="$WINDOWS_DIR/describe_uninstaller.sh" \
  "${sign_option[@]}" \
  "$WINDOWS_DIR/installer.nsi"
# makensis exits 0 even where the installer it made cannot run here: it
# must be a 64-bit program.
file "$dist/$base-setup.exe" | grep -q 'PE32+ executable' \
  || die "the installer is not a 64-bit Windows program: $(file -b "$dist/$base-setup.exe")"
ls -l "$dist/$base.zip" "$dist/$base-setup.exe"
