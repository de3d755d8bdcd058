# What makes the release one a bidder can trust: the program, every DLL of
# this build, the installer and the uninstaller are signed (here with a
# throwaway certificate made for the test, so sign.sh is exercised end to
# end) and carry the product's version resource. Sourced by test.sh.

source "$BUILD_DIR/product.env"

# A self-signed code-signing certificate in a private folder outside the
# work tree, removed when the tests end; its password lives in this shell
# and reaches sign.sh through the environment only.
make_throwaway_certificate() {
  SIGNING_DIR="$(mktemp -d)"
  local key="$SIGNING_DIR/key.pem"
  SIGNING_CERTIFICATE="$SIGNING_DIR/certificate.pem"
  SIGNING_PASSWORD="$(openssl rand -hex 24)"
  (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key" -out "$SIGNING_CERTIFICATE" \
      -days 2 -subj "/CN=Throwaway test signer" \
      -addext "extendedKeyUsage=codeSigning" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=digitalSignature,keyCertSign" 2>/dev/null \
    && SIGNING_PASSWORD="$SIGNING_PASSWORD" openssl pkcs12 -export -inkey "$key" -in "$SIGNING_CERTIFICATE" \
      -out "$SIGNING_DIR/certificate.p12" -passout env:SIGNING_PASSWORD)
  rm -f "$key"
}

remove_throwaway_certificate() {
  [ -z "${SIGNING_DIR:-}" ] || rm -rf "$SIGNING_DIR"
  SIGNING_PASSWORD=""
}

# Signs the laid-out program and builds the installer again, signed with
# its uninstaller, as a release build with a certificate does.
sign_release() {
  echo "== signing with a throwaway certificate"
  make_throwaway_certificate || { fail "could not make the throwaway certificate"; return; }
  if ! QELTO_SIGN_PKCS12="$SIGNING_DIR/certificate.p12" QELTO_SIGN_PASSWORD="$SIGNING_PASSWORD" \
      PRODUCT_NAME="$PRODUCT_NAME" bash "$WINDOWS_DIR/sign.sh" "$PROGRAM_DIR" >"$WORK/signing.log" 2>&1 \
    || ! QELTO_SIGN_PKCS12="$SIGNING_DIR/certificate.p12" QELTO_SIGN_PASSWORD="$SIGNING_PASSWORD" \
      bash "$WINDOWS_DIR/package.sh" "$DIST_DIR" "$BUILD_DIR/product.env" >>"$WORK/signing.log" 2>&1; then
    fail "signing failed (log: $WORK/signing.log)"
  fi
  if grep -qF -- "$SIGNING_PASSWORD" "$WORK/signing.log"; then
    fail "the signing log shows the certificate's password"
  fi
}

# Usage: check_signature FILE
check_signature() {
  if ! osslsigncode verify -CAfile "$SIGNING_CERTIFICATE" -in "$1" >"$WORK/verify.log" 2>&1; then
    fail "$(basename "$1") has no valid signature by the test certificate: $(grep -a -m1 -i 'fail\|error' "$WORK/verify.log")"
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

check_release() {
  echo "== signatures and version resources"
  local file count=0
  while IFS= read -r -d '' file; do
    case " ${MINGW_RUNTIME_DLLS[*]} " in *" $(basename "$file") "*) continue ;; esac
    check_signature "$file"
    count=$((count + 1))
  done < <(find "$PROGRAM_DIR" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  check_signature "$(ls "$DIST_DIR"/*-setup.exe)"
  echo "  $((count + 1)) signatures checked"
  check_version_resource "$PROGRAM_DIR/$PROGRAM_NAME.exe" "$PRODUCT_NAME"
  check_version_resource "$(ls "$DIST_DIR"/*-setup.exe)" "$PRODUCT_NAME 安装程序"
}
