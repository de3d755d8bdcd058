# The installer, run silently per user and per machine, installs a program
# that starts, a Start-menu entry and an uninstall entry that the "Apps"
# list reads; the uninstaller, signed and with its version resource, waits
# while the program runs and, run silently, removes all of it with what the
# program left in the registry. Sourced by test.sh.

UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\encrypted_packer_v2'

QT_FILE_DIALOG_KEY='HKCU\Software\QtProject\OrganizationDefaults\FileDialog'

# Usage: uninstall_value HIVE NAME
uninstall_value() {
  timeout 60 wine reg query "$1\\$UNINSTALL_KEY" /v "$2" 2>/dev/null \
    | tr -d '\r' | sed -n "s/.*$2 *REG_[A-Z]* *//p"
}

install_location() {
  uninstall_value "$1" InstallLocation
}

# Usage: check_uninstall_entry HIVE LOCATION FOLDER
check_uninstall_entry() {
  local hive="$1" location="$2" folder="$3" name expected actual
  local values=(DisplayName "$PRODUCT_NAME" DisplayVersion "$PRODUCT_VERSION"
                Publisher "$PRODUCT_COMPANY" DisplayIcon "$location\qelto.ico")
  for ((i = 0; i < ${#values[@]}; i += 2)); do
    name="${values[i]}" expected="${values[i + 1]}"
    actual="$(uninstall_value "$hive" "$name")"
    [ "$actual" = "$expected" ] || fail "uninstall entry under $hive: $name is \"$actual\", not \"$expected\""
  done
  # Kilobytes, as the "Apps" list reads them; the installed files' size
  # within a tenth either way.
  local estimated kilobytes
  estimated="$(uninstall_value "$hive" EstimatedSize)"
  kilobytes="$(du -sk --apparent-size "$folder" | cut -f1)"
  if ! [[ "$estimated" =~ ^0x[0-9a-f]+$ ]]; then
    fail "uninstall entry under $hive: EstimatedSize is \"$estimated\", not a DWORD"
  elif (( estimated * 10 < kilobytes * 9 || estimated * 10 > kilobytes * 11 )); then
    fail "uninstall entry under $hive: EstimatedSize $((estimated)) KiB against $kilobytes KiB installed"
  fi
}

# While the program runs the silent uninstaller waits, then gives up and
# removes nothing. Run in place (_?=), it does not hand over to a copy of
# itself, so its exit status is its own.
check_uninstall_while_running() {
  local folder="$1" location="$2" uninstall_log="$3"
  env -u WINEPATH -u WINEQT_PLUGIN_PATH timeout "$WINE_TIMEOUT" wine "$folder/$PROGRAM_NAME.exe" >"$WORK/running.out" 2>&1 &
  local pid=$! waited
  for waited in $(seq 1 120); do
    window_shown && break
    sleep 0.5
  done
  window_shown || fail "uninstall while running: the program did not start"
  local code=0
  timeout "$WINE_TIMEOUT" wine "$folder/uninstall.exe" /S "_?=$location" >>"$uninstall_log" 2>&1 || code=$?
  [ "$code" -ne 0 ] || fail "uninstall while running: the uninstaller did not report that it gave up"
  [ -f "$folder/$PROGRAM_NAME.exe" ] && [ -f "$folder/uninstall.exe" ] \
    || fail "uninstall while running: files were removed though the program runs"
  timeout 30 wine taskkill /IM "$PROGRAM_NAME.exe" >/dev/null 2>&1 || true
  for waited in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

start_menu_entries() {
  find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Tolvenar*.lnk' 2>/dev/null
}

# Usage: install_and_uninstall MODE(/CurrentUser|/AllUsers) HIVE(HKCU|HKLM)
install_and_uninstall() {
  local mode="$1" hive="$2" what="installer ${1#/}"
  local setup
  setup="$(ls "$DIST_DIR"/*-setup.exe)"
  if ! timeout "$WINE_TIMEOUT" wine "$setup" /S "$mode" >"$WORK/$what.log" 2>&1; then
    fail "$what: the silent install failed"
    return
  fi
  timeout 120 wineserver -w || true
  local location
  location="$(install_location "$hive")"
  if [ -z "$location" ]; then
    fail "$what: no uninstall entry under $hive"
    return
  fi
  local folder
  folder="$(winepath -u "$location")"
  echo "  $mode installed into $location"
  [ -f "$folder/encrypted_packer_v2.exe" ] || fail "$what: no program in $location"
  [ -f "$folder/uninstall.exe" ] || fail "$what: no uninstaller in $location"
  [ -n "$(start_menu_entries)" ] || fail "$what: no Start-menu entry"
  check_uninstall_entry "$hive" "$location" "$folder"
  check_signature "$folder/uninstall.exe"
  check_version_resource "$folder/uninstall.exe" "$PRODUCT_NAME 安装程序"
  start_and_close "$folder/encrypted_packer_v2.exe" "installed${mode#/}" "$WORK/installed${mode#/}.png"
  check_uninstall_while_running "$folder" "$location" "$WORK/$what.log"
  # What Qt's file dialog keeps, as the program leaves it.
  timeout 60 wine reg add "$QT_FILE_DIALOG_KEY" /v lastVisited /t REG_SZ /d 'file:///C:/' /f >/dev/null 2>&1

  if ! timeout "$WINE_TIMEOUT" wine "$folder/uninstall.exe" /S >>"$WORK/$what.log" 2>&1; then
    fail "$what: the silent uninstall failed"
  fi
  # The uninstaller runs on from a copy of itself in %TEMP%.
  timeout 120 wineserver -w || true
  [ ! -e "$folder" ] || fail "$what: $location is still there: $(find "$folder" | head -n 5 | tr '\n' ' ')"
  [ -z "$(start_menu_entries)" ] || fail "$what: the Start-menu entry is still there"
  [ -z "$(install_location "$hive")" ] || fail "$what: the uninstall entry is still there"
  ! timeout 60 wine reg query "$QT_FILE_DIALOG_KEY" >/dev/null 2>&1 || fail "$what: $QT_FILE_DIALOG_KEY is still there"
}

check_installer() {
  echo "== installer and uninstaller"
  install_and_uninstall /CurrentUser HKCU
  install_and_uninstall /AllUsers HKLM
}
