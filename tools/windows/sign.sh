#!/usr/bin/env bash
# Signs Windows programs and DLLs in place with osslsigncode (Authenticode,
# SHA-256), when a code-signing certificate is given through the
# environment:
#   QELTO_SIGN_PKCS12         the PKCS#12 file with the certificate and key
#   QELTO_SIGN_PASSWORD_FILE  a file holding its password, or
#   QELTO_SIGN_PASSWORD       the password itself
#   QELTO_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server
#   PRODUCT_NAME              optional: the description the signature shows
# Without QELTO_SIGN_PKCS12 it signs nothing and says so. The password
# reaches osslsigncode on its standard input only, never on a command line.
# Usage: sign.sh FILE...   (a folder stands for every .exe and .dll in it
# except MinGW's runtime DLLs, which are not of this build)
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${QELTO_SIGN_PKCS12:-}" ]; then
  echo "signing: no certificate given (QELTO_SIGN_PKCS12), nothing signed"
  exit 0
fi
[ -f "$QELTO_SIGN_PKCS12" ] || die "signing: the certificate file $QELTO_SIGN_PKCS12 does not exist"
if [ -z "${QELTO_SIGN_PASSWORD_FILE:-}" ] && [ -z "${QELTO_SIGN_PASSWORD+set}" ]; then
  die "signing: the certificate's password is missing (QELTO_SIGN_PASSWORD_FILE or QELTO_SIGN_PASSWORD)"
fi
command -v osslsigncode >/dev/null || die "signing: osslsigncode is not installed (tools/windows/install_deps.sh)"
if [ -n "${QELTO_SIGN_TIMESTAMP_URL:-}" ]; then
  echo "signing: with the certificate in $QELTO_SIGN_PKCS12, time-stamped by $QELTO_SIGN_TIMESTAMP_URL"
else
  echo "signing: with the certificate in $QELTO_SIGN_PKCS12, without a time stamp (no QELTO_SIGN_TIMESTAMP_URL): the signatures lapse with the certificate"
fi

from_mingw_runtime() {
  local name
  for name in "${MINGW_RUNTIME_DLLS[@]}"; do
    [ "${1##*/}" = "$name" ] && return 0
  done
  return 1
}

password() {
  if [ -n "${QELTO_SIGN_PASSWORD_FILE:-}" ]; then
    cat "$QELTO_SIGN_PASSWORD_FILE"
  else
    printf '%s' "$QELTO_SIGN_PASSWORD"
  fi
}

sign_one() {
  local file="$1" signed="$1.signing"
  # osslsigncode reads the password from a file; Debian 12's (2.5) takes no
  # "-" for standard input, /dev/stdin it opens as any file.
  local options=(-pkcs12 "$QELTO_SIGN_PKCS12" -readpass /dev/stdin -h sha256)
  if [ -n "${PRODUCT_NAME:-}" ]; then options+=(-n "$PRODUCT_NAME"); fi
  if [ -n "${QELTO_SIGN_TIMESTAMP_URL:-}" ]; then options+=(-ts "$QELTO_SIGN_TIMESTAMP_URL"); fi
  rm -f "$signed"
  if ! password | osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    die "signing: osslsigncode could not sign $file"
  fi
  mv -f "$signed" "$file"
  echo "signed $file"
}

for target in "$@"; do
  if [ -d "$target" ]; then
    while IFS= read -r -d '' file; do
      from_mingw_runtime "$file" || sign_one "$file"
    done < <(find "$target" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
  elif [ -f "$target" ]; then
    sign_one "$target"
  else
    die "signing: $target does not exist"
  fi
done
