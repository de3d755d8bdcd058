# The installer, run silently per user and per machine, installs a program
# that starts, a Start-menu entry and an uninstall entry that the "Apps"
# list reads; the uninstaller, signed and with its version resource, run
# silently, removes all of it with what the program left in the registry.
# Sourced by test.sh.

UNINSTALL_KEY="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PROGRAM_NAME"

QT_FILE_DIALOG_KEY='HKCU\Software\QtProject\OrganizationDefaults\FileDialog'

# Usage: uninstall_value HIVE NAME  (a DWORD as 0x...). Read from the key
# exported to a file: reg query prints names outside the console's code
# page as question marks.
uninstall_value() {
  local exported="$WORK/uninstall-key.reg"
  rm -f "$exported"
  timeout 60 wine reg export "$1\\$UNINSTALL_KEY" "$(windows_path "$exported")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$exported" | tr -d '\r' \
    | sed -n -e "s/^\"$2\"=\"\(.*\)\"\$/\1/p" -e "s/^\"$2\"=dword:\(.*\)\$/0x\1/p" | sed 's/\\\\/\\/g'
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

start_menu_entries() {
  find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name "$PRODUCT_NAME*.lnk" 2>/dev/null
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
  [ -f "$folder/$PROGRAM_NAME.exe" ] || fail "$what: no program in $location"
  [ -f "$folder/uninstall.exe" ] || fail "$what: no uninstaller in $location"
  [ -n "$(start_menu_entries)" ] || fail "$what: no Start-menu entry"
  check_uninstall_entry "$hive" "$location" "$folder"
  check_signature "$folder/uninstall.exe"
  check_version_resource "$folder/uninstall.exe" "$PRODUCT_NAME 安装程序"
  start_and_close "$folder/$PROGRAM_NAME.exe" "installed${mode#/}" "$WORK/installed${mode#/}.png"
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
