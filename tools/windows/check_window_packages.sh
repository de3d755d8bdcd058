# The real window, driven by the packaging driver under wine, writes an
# encrypted and a plain package with Chinese names: documents in a Chinese
# folder on C:, the temporary folder (staging, log) under a Chinese name,
# the packages on another drive letter, one of them at a path longer than
# 260 characters. The Linux readers 7z and bsdtar then open each package and
# every entry must equal its document byte for byte and keep its time.
# Sourced by test.sh.

PACKAGE_PASSWORD='Bid2026!safe'
COMPANY='示例科技有限公司'
DOCUMENT_TIME='2024-03-05 10:20:30'

# Sets the user's %TEMP% and %TMP% in the prefix; wine reads them at every
# program start.
set_wine_temp() {
  timeout 60 wine reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$1" /f >/dev/null
  timeout 60 wine reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$1" /f >/dev/null
}

# Runs the driver for one package; the password, when given, goes through
# standard input. Prints the driver's output.
run_driver() {
  local password="$1"
  shift
  (
    use_build_libraries
    if [ -n "$password" ]; then
      printf '%s\n' "$password" | timeout "$WINE_TIMEOUT" wine "$BUILD_DIR/tests/packaging_driver.exe" "$@" --password-stdin
    else
      timeout "$WINE_TIMEOUT" wine "$BUILD_DIR/tests/packaging_driver.exe" "$@" </dev/null
    fi
  ) 2>&1
}

# Every document must come out of the package unchanged, with its time.
check_extracted() {
  local what="$1" folder="$2"
  shift 2
  local count
  count="$(find "$folder" -type f | wc -l)"
  [ "$count" -eq "$#" ] || { fail "$what: $count entries, expected $#"; return; }
  local document entry found
  for document in "$@"; do
    found=""
    while IFS= read -r -d '' entry; do
      if cmp -s "$document" "$entry"; then found="$entry"; break; fi
    done < <(find "$folder" -type f -print0)
    if [ -z "$found" ]; then
      fail "$what: no entry equals $(basename "$document")"
      continue
    fi
    # ZIP keeps times to two seconds.
    local drift=$(( $(stat -c %Y "$found") - $(stat -c %Y "$document") ))
    [ "${drift#-}" -le 2 ] || fail "$what: $(basename "$found") is dated $(date -r "$found"), its document $(date -r "$document")"
  done
}

# Opens one package with 7z and with bsdtar and checks its entries.
check_package() {
  local package="$1" password="$2"
  shift 2
  local name
  name="$(basename "$package")"
  [ -f "$package" ] || { fail "$name was not written"; return; }
  local listing
  listing="$(7z l -slt ${password:+-p"$password"} "$package" 2>&1)" || { fail "7z cannot list $name: $listing"; return; }
  if [ -n "$password" ]; then
    grep -q '^Method = AES-256 Deflate' <<<"$listing" || fail "$name is not AES-256 encrypted: $(grep '^Method' <<<"$listing" | sort -u | tr '\n' ' ')"
    if 7z t -p'wrong-password' "$package" >/dev/null 2>&1; then fail "7z opened $name with a wrong password"; fi
  else
    grep -q '^Encrypted = +' <<<"$listing" && fail "$name is encrypted though no password was set"
  fi
  local out="$WORK/extracted/$name"
  rm -rf "$out"
  mkdir -p "$out/7z" "$out/bsdtar"
  if 7z x -y ${password:+-p"$password"} -o"$out/7z" "$package" >"$out/7z.log" 2>&1; then
    check_extracted "$name (7z)" "$out/7z" "$@"
  else
    fail "7z cannot extract $name: $(tail -n 3 "$out/7z.log")"
  fi
  if bsdtar -x -f "$package" -C "$out/bsdtar" ${password:+--passphrase "$password"} >"$out/bsdtar.log" 2>&1; then
    check_extracted "$name (bsdtar)" "$out/bsdtar" "$@"
  else
    fail "bsdtar cannot extract $name: $(tail -n 3 "$out/bsdtar.log")"
  fi
}

# One run of the window; it must end with the success box.
package_through_window() {
  local what="$1" password="$2"
  shift 2
  local output
  output="$(run_driver "$password" --company "$COMPANY" "$@")" || true
  echo "$output" >"$WORK/driver-$what.log"
  grep -q '^BOX 成功' <<<"$output" || fail "$what: the run did not end in success: $(grep '^BOX' <<<"$output" | head -n 3)"
  if grep -q '^BOX 文件检查' <<<"$output"; then fail "$what: the document check found a problem in real documents"; fi
}

check_window_packages() {
  echo "== packages written by the window under wine"
  local user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
  local documents="$user_dir/投标资料"
  mkdir -p "$documents"
  local docs_win='C:\users\'"$(id -un)"'\投标资料'
  # Real documents, as a bidder's are: the document check finds nothing in
  # them and asks nothing.
  (
    use_build_libraries
    timeout "$WINE_TIMEOUT" wine "$BUILD_DIR/tests/document_writer.exe" "$docs_win" \
      盖章投标文件.pdf 300000 可编辑投标文件.docx 120000 投标报价一览表.docx 40000
  ) >"$WORK/document_writer.log" 2>&1 || fail "the documents could not be written: $(tail -n 3 "$WORK/document_writer.log")"
  touch -d "$DOCUMENT_TIME" "$documents"/*
  local sources=(--pdf "$docs_win\\盖章投标文件.pdf" --word "$docs_win\\可编辑投标文件.docx"
                 --quote "$docs_win\\投标报价一览表.docx")

  # Staging and log in a temporary folder with a Chinese name.
  local temp_dir="$user_dir/Temp/临时文件夹"
  mkdir -p "$temp_dir"
  set_wine_temp 'C:\users\'"$(id -un)"'\Temp\临时文件夹'

  # The target on drive D:.
  mkdir -p "$WORK/drive_d/投标输出"
  ln -sfn "$WORK/drive_d" "$WINEPREFIX/dosdevices/d:"

  package_through_window encrypted "$PACKAGE_PASSWORD" "${sources[@]}" --save 'D:\投标输出\投标文件_加密.qelto'
  package_through_window plain "" "${sources[@]}" --save 'D:\投标输出\投标文件_明文.qelto'

  # Past 260 characters: the document and the package deep in folders.
  local deep_linux="$WORK/drive_d" deep_win='D:' level
  for level in 1 2 3 4 5 6; do
    deep_linux+="/第${level}层文件夹_abcdefghijklmnopqrstuvwxyz_0123456789"
    deep_win+="\\第${level}层文件夹_abcdefghijklmnopqrstuvwxyz_0123456789"
  done
  mkdir -p "$deep_linux"
  cp -p "$documents/盖章投标文件.pdf" "$deep_linux/"
  local long_target="$deep_win\\投标文件_长路径.qelto"
  echo "  long path: ${#long_target} characters"
  [ "${#long_target}" -gt 260 ] || fail "the long path is only ${#long_target} characters"
  package_through_window long-path "$PACKAGE_PASSWORD" --pdf "$deep_win\\盖章投标文件.pdf" \
    --word "$docs_win\\可编辑投标文件.docx" --quote "$docs_win\\投标报价一览表.docx" --save "$long_target"

  set_wine_temp '%USERPROFILE%\Temp'

  local all=("$documents/盖章投标文件.pdf" "$documents/可编辑投标文件.docx" "$documents/投标报价一览表.docx")
  check_package "$WORK/drive_d/投标输出/投标文件_加密.qelto" "$PACKAGE_PASSWORD" "${all[@]}"
  check_package "$WORK/drive_d/投标输出/投标文件_明文.qelto" "" "${all[@]}"
  check_package "$deep_linux/投标文件_长路径.qelto" "$PACKAGE_PASSWORD" "${all[@]}"

  # The runs left no staging folder, and logged under the Chinese name.
  local left
  left="$(find "$temp_dir" -maxdepth 1 -name 'qelto_[0-9]*' | wc -l)"
  [ "$left" -eq 0 ] || fail "$left staging folders were left in $temp_dir"
  local log="$temp_dir/qelto_encrypt_tool/encrypt_tool_$(date +%Y%m%d).log"
  if [ -f "$log" ]; then
    grep -q '应用程序启动完成' "$log" || fail "the log under the Chinese temporary folder has no start-up line"
  else
    fail "no log at $log"
  fi
}
