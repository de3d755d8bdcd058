# What makes the release one a bidder can trust. The release in dist/ is
# the build's: signed with the certificate given to the build, and
# otherwise not signed at all; the tests never sign it, and leave every
# file of it as the build made it. The signing itself (sign.sh, and the
# installer's and uninstaller's signatures through package.sh) is tried on
# a copy in a scratch folder, with a throwaway certificate made for the
# test. Every program carries the product's version resource. Sourced by
# test.sh.

source "$BUILD_DIR/product.env"

SIGNED_DIR="$WORK/signed-release"

# A self-signed code-signing certificate in a private folder outside the
# work tree, removed when the tests end; its password lives in this shell
# and reaches sign.sh through the environment only.
make_throwaway_certificate() {
  SIGNING_DIR="$(mktemp -d)"
  local key="$SIGNING_DIR/key.pem"
  SIGNING_CERTIFICATE="$SIGNING_DIR/certificate.pem"
  SIGNING_PASSWORD="$(openssl rand -hex 24)" || return 1
  local made=0
  (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key" -out "$SIGNING_CERTIFICATE" \
      -days 2 -subj "/CN=Throwaway test signer" \
      -addext "extendedKeyUsage=codeSigning" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=digitalSignature,keyCertSign" 2>/dev/null \
    && SIGNING_PASSWORD="$SIGNING_PASSWORD" openssl pkcs12 -export -inkey "$key" -in "$SIGNING_CERTIFICATE" \
      -out "$SIGNING_DIR/certificate.p12" -passout env:SIGNING_PASSWORD) || made=$?
  rm -f "$key"
  return "$made"
}

remove_throwaway_certificate() {
  [ -z "${SIGNING_DIR:-}" ] || rm -rf "$SIGNING_DIR"
  SIGNING_PASSWORD=""
}

# The release's files with their contents and their inode change times: a
# file written again, even with the same bytes, shows.
release_fingerprint() {
  (cd "$DIST_DIR" && find . -type f -print0 | sort -z | xargs -0 stat -c '%n %i %Z %s' \
    && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# Signs a copy of the laid-out program and builds the installer from it,
# signed with its uninstaller, as a build with a certificate does, into
# SIGNED_DIR. No time-stamping server is asked: the tests reach no network.
sign_scratch_release() {
  echo "== signing a copy of the release with a throwaway certificate"
  RELEASE_BEFORE="$(release_fingerprint)"
  make_throwaway_certificate || { fail "could not make the throwaway certificate"; return; }
  rm -rf "$SIGNED_DIR"
  mkdir -p "$SIGNED_DIR"
  cp -a "$PROGRAM_DIR" "$SIGNED_DIR/"
  if ! env -u QELTO_SIGN_TIMESTAMP_URL -u QELTO_SIGN_PASSWORD_FILE \
      QELTO_SIGN_PKCS12="$SIGNING_DIR/certificate.p12" QELTO_SIGN_PASSWORD="$SIGNING_PASSWORD" \
      PRODUCT_NAME="$PRODUCT_NAME" bash "$WINDOWS_DIR/sign.sh" "$SIGNED_DIR/$PROGRAM_NAME" >"$WORK/signing.log" 2>&1 \
    || ! env -u QELTO_SIGN_TIMESTAMP_URL -u QELTO_SIGN_PASSWORD_FILE \
      QELTO_SIGN_PKCS12="$SIGNING_DIR/certificate.p12" QELTO_SIGN_PASSWORD="$SIGNING_PASSWORD" \
      bash "$WINDOWS_DIR/package.sh" "$SIGNED_DIR" "$BUILD_DIR/product.env" >>"$WORK/signing.log" 2>&1; then
    fail "signing failed (log: $WORK/signing.log)"
    # A fresh machine's run leaves no log to open afterwards.
    tail -n 20 "$WORK/signing.log" | grep -vF -- "$SIGNING_PASSWORD" | sed 's/^/  /' >&2
  fi
  if grep -qF -- "$SIGNING_PASSWORD" "$WORK/signing.log"; then
    fail "the signing log shows the certificate's password"
  fi
}

# Usage: check_signature FILE   (signed by the throwaway certificate)
check_signature() {
  if ! osslsigncode verify -CAfile "$SIGNING_CERTIFICATE" -in "$1" >"$WORK/verify.log" 2>&1; then
    fail "$(basename "$1") has no valid signature by the test certificate: $(grep -a -m1 -i 'fail\|error' "$WORK/verify.log")"
  fi
}

# The certificate given to the build, as PEM, when one was given.
given_certificate() {
  local password
  if [ -n "${QELTO_SIGN_PASSWORD_FILE:-}" ]; then password="$(cat "$QELTO_SIGN_PASSWORD_FILE")"; else password="${QELTO_SIGN_PASSWORD:-}"; fi
  SIGN_PASSWORD="$password" openssl pkcs12 -in "$QELTO_SIGN_PKCS12" -nokeys -clcerts -passin env:SIGN_PASSWORD 2>/dev/null \
    | openssl x509 2>/dev/null
}

# Usage: check_release_signature FILE: signed by the certificate given to
# the build (time-stamped where a server was given), or not at all.
check_release_signature() {
  local file="$1" signature="$WORK/release-signature.der"
  rm -f "$signature"
  if [ -z "${QELTO_SIGN_PKCS12:-}" ]; then
    if osslsigncode extract-signature -in "$file" -out "$signature" >/dev/null 2>&1; then
      fail "$(basename "$file") is signed, though no certificate was given to the build: $(openssl pkcs7 -inform DER -in "$signature" -print_certs 2>/dev/null | grep -m1 '^subject')"
    fi
    return
  fi
  if ! osslsigncode extract-signature -in "$file" -out "$signature" >/dev/null 2>&1; then
    fail "$(basename "$file") is not signed, though a certificate was given to the build"
    return
  fi
  local signer expected
  signer="$(openssl pkcs7 -inform DER -in "$signature" -print_certs 2>/dev/null | openssl x509 -noout -fingerprint -sha256 2>/dev/null)"
  expected="$(given_certificate | openssl x509 -noout -fingerprint -sha256 2>/dev/null)"
  [ -n "$expected" ] && [ "$signer" = "$expected" ] \
    || fail "$(basename "$file") is signed by $signer, not by the certificate given ($expected)"
  if [ -n "${QELTO_SIGN_TIMESTAMP_URL:-}" ]; then
    local verified
    verified="$(osslsigncode verify -in "$file" 2>&1)"
    if grep -q 'Timestamp is not available' <<<"$verified" || ! grep -qi 'timestamp' <<<"$verified"; then
      fail "$(basename "$file") carries no time stamp, though a time-stamping server was given"
    fi
  fi
}

# Usage: check_version_resource FILE DESCRIPTION
check_version_resource() {
  local file="$1" description="$2" field expected actual
  local fields=(ProductName "$PRODUCT_NAME" CompanyName "$PRODUCT_COMPANY"
                FileDescription "$description" ProductVersion "$PRODUCT_VERSION" FileVersion "$PRODUCT_VERSION")
  for ((i = 0; i < ${#fields[@]}; i += 2)); do
    field="${fields[i]}" expected="${fields[i + 1]}"
    actual="$(exiftool -s3 -"$field" "$file" 2>/dev/null)"
    [ "$actual" = "$expected" ] || fail "$(basename "$file"): version resource $field is \"$actual\", not \"$expected\""
  done
}

# Usage: for_each_signed_program FOLDER FUNCTION: the program and every
# DLL of this build in FOLDER (MinGW's runtime DLLs are not signed here);
# counts them in PROGRAMS_CHECKED.
for_each_signed_program() {
  local file
  PROGRAMS_CHECKED=0
  while IFS= read -r -d '' file; do
    case " ${MINGW_RUNTIME_DLLS[*]} " in *" $(basename "$file") "*) continue ;; esac
    "$2" "$file"
    PROGRAMS_CHECKED=$((PROGRAMS_CHECKED + 1))
  done < <(find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
}

check_release() {
  echo "== signatures and version resources"
  for_each_signed_program "$SIGNED_DIR/$PROGRAM_NAME" check_signature
  check_signature "$(ls "$SIGNED_DIR"/*-setup.exe)"
  echo "  the signed copy: $((PROGRAMS_CHECKED + 1)) signatures by the throwaway certificate checked"
  for_each_signed_program "$PROGRAM_DIR" check_release_signature
  check_release_signature "$(ls "$DIST_DIR"/*-setup.exe)"
  if [ -n "${QELTO_SIGN_PKCS12:-}" ]; then
    echo "  the release: $((PROGRAMS_CHECKED + 1)) programs signed by the certificate given to the build"
  else
    echo "  the release: $((PROGRAMS_CHECKED + 1)) programs, none signed (no certificate given to the build)"
  fi
  check_version_resource "$PROGRAM_DIR/$PROGRAM_NAME.exe" "$PRODUCT_NAME"
  check_version_resource "$(ls "$DIST_DIR"/*-setup.exe)" "$PRODUCT_NAME 安装程序"
}

# After every test: the release is the one the build made.
check_release_unchanged() {
  echo "== the release in dist/windows after the tests"
  [ "$(release_fingerprint)" = "${RELEASE_BEFORE:-}" ] \
    && echo "  every file as the build made it" \
    || fail "the tests changed files in $DIST_DIR"
}
