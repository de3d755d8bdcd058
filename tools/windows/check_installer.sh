# The installer, run silently per user and per machine, installs a program
# that starts, a Start-menu entry and an uninstall entry; the uninstaller,
# run silently, removes all of it. Sourced by test.sh.

UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\encrypted_packer_v2'

install_location() {
  timeout 60 wine reg query "$1\\$UNINSTALL_KEY" /v InstallLocation 2>/dev/null \
    | tr -d '\r' | sed -n 's/.*InstallLocation *REG_SZ *//p'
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
  start_and_close "$folder/encrypted_packer_v2.exe" "installed${mode#/}" "$WORK/installed${mode#/}.png"

  if ! timeout "$WINE_TIMEOUT" wine "$folder/uninstall.exe" /S >>"$WORK/$what.log" 2>&1; then
    fail "$what: the silent uninstall failed"
  fi
  # The uninstaller runs on from a copy of itself in %TEMP%.
  timeout 120 wineserver -w || true
  [ ! -e "$folder" ] || fail "$what: $location is still there: $(find "$folder" | head -n 5 | tr '\n' ' ')"
  [ -z "$(start_menu_entries)" ] || fail "$what: the Start-menu entry is still there"
  [ -z "$(install_location "$hive")" ] || fail "$what: the uninstall entry is still there"
}

check_installer() {
  echo "== installer and uninstaller"
  install_and_uninstall /CurrentUser HKCU
  install_and_uninstall /AllUsers HKLM
}
