# The installer, run silently per user and per machine, installs a program
# that starts, a Start-menu entry and an uninstall entry that the "Apps"
# list reads; the uninstaller, with its own version resource, run as the
# uninstall entry's QuietUninstallString says, removes all of it with what
# the program left in the registry. Over an installed version: an older one
# is replaced file for file, nothing of its own layout left behind; the
# same or a newer one is replaced only when the bidder agrees (silently,
# with /Reinstall); a running program is neither installed over nor
# uninstalled, silently or when the bidder is asked. Sourced by test.sh.

UNINSTALL_KEY="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PROGRAM_NAME"

QT_FILE_DIALOG_KEY='HKCU\Software\QtProject\OrganizationDefaults\FileDialog'

# An older release: a version below every real one, and a layout with
# files this one does not ship and one it ships with other bytes.
OLDER_VERSION="0.0.1"
OLDER_DIR="$WORK/older-release"

# Usage: uninstall_value HIVE NAME  (a DWORD as 0x...). Read from the key
# exported to a file: reg query prints names outside the console's code
# page as question marks.
uninstall_value() {
  local exported="$WORK/uninstall-key.reg"
  rm -f "$exported"
  timeout 60 wine reg export "$1\\$UNINSTALL_KEY" "$(windows_path "$exported")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$exported" | tr -d '\r' \
    | sed -n -e "s/^\"$2\"=\"\(.*\)\"\$/\1/p" -e "s/^\"$2\"=dword:\(.*\)\$/0x\1/p" | sed 's/\\\\/\\/g; s/\\"/"/g'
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

# The installer and the uninstaller are no programs of this build: wine
# gives them its own DLLs, as Windows does, not the zlib1.dll that lies
# beside an uninstaller run in place (and would stay loaded, and in use).
INSTALLER_DLL_OVERRIDES="mscoree,mshtml="

# Usage: run_installer SETUP WHAT ARGUMENT...: its exit code in INSTALLER_CODE.
run_installer() {
  local setup="$1" what="$2"
  shift 2
  INSTALLER_CODE=0
  WINEDLLOVERRIDES="$INSTALLER_DLL_OVERRIDES" timeout "$WINE_TIMEOUT" wine "$setup" "$@" >>"$WORK/$what.log" 2>&1 \
    || INSTALLER_CODE=$?
}

# Usage: quiet_uninstall HIVE WHAT: runs the uninstall entry's
# QuietUninstallString as Windows does, verbatim, from a batch file (NSIS
# takes its _?= unquoted, which wine's own command line would quote); the
# exit code in UNINSTALL_CODE. The uninstaller's folder goes a moment after
# it has ended (its copy in %TEMP% removes it): waited for with wine's
# server where no program of the test runs.
quiet_uninstall() {
  local hive="$1" what="$2" command
  command="$(uninstall_value "$hive" QuietUninstallString)"
  UNINSTALL_CODE=255
  if [ -z "$command" ]; then
    fail "$what: no QuietUninstallString under $hive"
    return
  fi
  printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$command" >"$WORK/quiet-uninstall.bat"
  UNINSTALL_CODE=0
  WINEDLLOVERRIDES="$INSTALLER_DLL_OVERRIDES" timeout "$WINE_TIMEOUT" wine cmd /c \
    "$(windows_path "$WORK/quiet-uninstall.bat")" >>"$WORK/$what.log" 2>&1 || UNINSTALL_CODE=$?
  [ -n "${INSTALLED_PID:-}" ] || timeout 120 wineserver -w || true
}

# Every file under FOLDER with its inode, change time and size: a file
# written again, even with the same bytes and times, shows.
installed_state() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 stat -c '%n %i %Z %s') 2>/dev/null
}

# Usage: check_installed_files FOLDER RELEASE_FOLDER WHAT: FOLDER holds the
# release's files, byte for byte, its uninstaller, and nothing else.
check_installed_files() {
  local folder="$1" release="$2" what="$3" difference file
  difference="$(diff <(cd "$folder" && find . -type f | grep -v '^\./uninstall\.exe$' | sort) \
                     <(cd "$release" && find . -type f | sort))"
  [ -z "$difference" ] || fail "$what: the installed files are not the release's: $(tr '\n' ' ' <<<"$difference" | head -c 400)"
  [ -f "$folder/uninstall.exe" ] || fail "$what: no uninstaller in $folder"
  while IFS= read -r -d '' file; do
    cmp -s "$release/$file" "$folder/$file" || fail "$what: $file is not the release's"
  done < <(cd "$release" && find . -type f -print0)
}

build_answer_box() {
  "$MINGW_TRIPLET-gcc-posix" -municode -O2 -Wall -o "$WORK/answer_box.exe" "$WINDOWS_DIR/answer_box.c" \
    >"$WORK/answer_box.log" 2>&1
}

# Usage: answer_box TITLE BUTTON WHAT: goes through the pages of the
# installer titled TITLE to its message box, keeps the box's text in
# BOX_TEXT and presses BUTTON (4 retry, 2 cancel, 7 no).
answer_box() {
  local title="$1" button="$2" what="$3" text="$WORK/$3.box.txt"
  rm -f "$text"
  BOX_TEXT=""
  if ! timeout 120 wine "$WORK/answer_box.exe" "$title" "$button" "$(windows_path "$text")" 90 >/dev/null 2>&1; then
    fail "$what: no message box titled \"$title\" came"
    return 1
  fi
  BOX_TEXT="$(tr -d '\r' <"$text")"
}

# Usage: start_installed_program PROGRAM WHAT: started alone, as from the
# Start menu, until close_installed_program.
start_installed_program() {
  env -u WINEPATH -u WINEQT_PLUGIN_PATH timeout "$WINE_TIMEOUT" wine "$1" >"$WORK/$2.out" 2>&1 &
  INSTALLED_PID=$!
  local waited
  for waited in $(seq 1 120); do
    window_shown && return 0
    sleep 0.5
  done
  fail "$2: no window titled \"$WINDOW_TITLE\" appeared"
  return 1
}

close_installed_program() {
  local tries waited
  for tries in $(seq 1 12); do
    timeout 30 wine taskkill /IM "$PROGRAM_NAME.exe" >/dev/null 2>&1 || true
    for waited in $(seq 1 10); do
      kill -0 "$INSTALLED_PID" 2>/dev/null || break 2
      sleep 0.5
    done
  done
  kill "$INSTALLED_PID" 2>/dev/null || true
  wait "$INSTALLED_PID" 2>/dev/null || true
  INSTALLED_PID=""
}

# Usage: install_and_uninstall MODE(/CurrentUser|/AllUsers) HIVE(HKCU|HKLM)
#   SETUP RELEASE_FOLDER SIGNATURE_CHECK
install_and_uninstall() {
  local mode="$1" hive="$2" setup="$3" release="$4" signature_check="$5" what="installer ${1#/}"
  run_installer "$setup" "$what" /S "$mode"
  if [ "$INSTALLER_CODE" -ne 0 ]; then
    fail "$what: the silent install failed ($INSTALLER_CODE)"
    return
  fi
  local location
  location="$(install_location "$hive")"
  if [ -z "$location" ]; then
    fail "$what: no uninstall entry under $hive"
    return
  fi
  local folder
  folder="$(winepath -u "$location")"
  echo "  $mode installed into $location"
  check_installed_files "$folder" "$release" "$what"
  [ -n "$(start_menu_entries)" ] || fail "$what: no Start-menu entry"
  check_uninstall_entry "$hive" "$location" "$folder"
  "$signature_check" "$folder/uninstall.exe"
  check_version_resource "$folder/uninstall.exe" "$PRODUCT_NAME 卸载程序"
  start_and_close "$folder/$PROGRAM_NAME.exe" "installed${mode#/}" "$WORK/installed${mode#/}.png"
  # What Qt's file dialog keeps, as the program leaves it.
  timeout 60 wine reg add "$QT_FILE_DIALOG_KEY" /v lastVisited /t REG_SZ /d 'file:///C:/' /f >/dev/null 2>&1

  quiet_uninstall "$hive" "$what"
  [ "$UNINSTALL_CODE" -eq 0 ] || fail "$what: the silent uninstall failed ($UNINSTALL_CODE)"
  [ ! -e "$folder" ] || fail "$what: $location is still there: $(find "$folder" | head -n 5 | tr '\n' ' ')"
  [ -z "$(start_menu_entries)" ] || fail "$what: the Start-menu entry is still there"
  [ -z "$(install_location "$hive")" ] || fail "$what: the uninstall entry is still there"
  ! timeout 60 wine reg query "$QT_FILE_DIALOG_KEY" >/dev/null 2>&1 || fail "$what: $QT_FILE_DIALOG_KEY is still there"
}

# The release's folder as an older version had it, and its installer.
build_older_release() {
  rm -rf "$OLDER_DIR"
  mkdir -p "$OLDER_DIR"
  cp -a "$PROGRAM_DIR" "$OLDER_DIR/"
  local older="$OLDER_DIR/$PROGRAM_NAME"
  echo "a file of the older layout" >"$older/obsolete.txt"
  mkdir -p "$older/plugins/obsolete"
  cp "$PROGRAM_DIR/plugins/imageformats/qico.dll" "$older/plugins/obsolete/qold.dll"
  echo "; the older version's" >>"$older/qt.conf"
  env -u QELTO_SIGN_PKCS12 bash "$WINDOWS_DIR/package.sh" "$OLDER_DIR" "$BUILD_DIR/product.env" "$OLDER_VERSION" \
    >"$WORK/older-release.log" 2>&1
}

# Usage: check_unchanged FOLDER STATE WHAT
check_unchanged() {
  [ "$(installed_state "$1")" = "$2" ] || fail "$3: the installed files were changed"
  local version
  version="$(uninstall_value HKCU DisplayVersion)"
  [ "$version" = "$PRODUCT_VERSION" ] || fail "$3: the installed version is \"$version\", not $PRODUCT_VERSION"
}

check_versions_and_running_copy() {
  local what="upgrade" setup older_setup
  setup="$(ls "$DIST_DIR"/*-setup.exe)"
  if ! build_older_release; then
    fail "could not build the older release (log: $WORK/older-release.log)"
    return
  fi
  older_setup="$(ls "$OLDER_DIR"/*-setup.exe)"
  local caption="$PRODUCT_NAME $PRODUCT_VERSION 安装" older_caption="$PRODUCT_NAME $OLDER_VERSION 安装"

  run_installer "$older_setup" "$what" /S /CurrentUser
  local location folder
  location="$(install_location HKCU)"
  if [ "$INSTALLER_CODE" -ne 0 ] || [ -z "$location" ]; then
    fail "$what: the older version did not install ($INSTALLER_CODE)"
    return
  fi
  folder="$(winepath -u "$location")"
  [ -f "$folder/obsolete.txt" ] || fail "$what: the older layout was not installed"
  timeout 60 wine reg add "$QT_FILE_DIALOG_KEY" /v lastVisited /t REG_SZ /d 'file:///C:/' /f >/dev/null 2>&1

  # Newer over older: every file replaced, nothing of the older layout
  # left, the bidder's settings kept.
  run_installer "$setup" "$what" /S /CurrentUser
  [ "$INSTALLER_CODE" -eq 0 ] || fail "$what: installing $PRODUCT_VERSION over $OLDER_VERSION failed ($INSTALLER_CODE)"
  [ "$(install_location HKCU)" = "$location" ] || fail "$what: the install moved from $location"
  check_installed_files "$folder" "$PROGRAM_DIR" "$what from $OLDER_VERSION"
  timeout 60 wine reg query "$QT_FILE_DIALOG_KEY" >/dev/null 2>&1 || fail "$what: the file dialog's settings are gone"
  local state
  state="$(installed_state "$folder")"
  check_unchanged "$folder" "$state" "$what"
  echo "  $OLDER_VERSION replaced by $PRODUCT_VERSION, file for file"

  # Older over newer: refused silently, and when the bidder says no.
  run_installer "$older_setup" downgrade /S /CurrentUser
  [ "$INSTALLER_CODE" -eq 2 ] || fail "downgrade: the silent install of $OLDER_VERSION over $PRODUCT_VERSION exited with $INSTALLER_CODE, not 2"
  check_unchanged "$folder" "$state" "silent downgrade"
  WINEDLLOVERRIDES="$INSTALLER_DLL_OVERRIDES" timeout "$WINE_TIMEOUT" wine "$older_setup" /CurrentUser \
    >>"$WORK/downgrade.log" 2>&1 &
  local pid=$! code=0
  if answer_box "$older_caption" 7 downgrade; then
    echo "  asked: $BOX_TEXT"
    [ "$BOX_TEXT" = "已安装的 $PRODUCT_NAME $PRODUCT_VERSION 比本安装程序的版本 $OLDER_VERSION 新。"$'\n'"是否仍要安装较旧的版本 $OLDER_VERSION？" ] \
      || fail "downgrade: the question is \"$BOX_TEXT\""
  fi
  wait "$pid" || code=$?
  [ "$code" -eq 2 ] || fail "downgrade: answered no, the installer exited with $code, not 2"
  check_unchanged "$folder" "$state" "downgrade declined"

  # The same version: silently only with /Reinstall.
  run_installer "$setup" reinstall /S /CurrentUser
  [ "$INSTALLER_CODE" -eq 2 ] || fail "reinstall: the silent install over the same version exited with $INSTALLER_CODE, not 2"
  check_unchanged "$folder" "$state" "silent reinstall"
  run_installer "$setup" reinstall /S /CurrentUser /Reinstall
  [ "$INSTALLER_CODE" -eq 0 ] || fail "reinstall: /Reinstall exited with $INSTALLER_CODE"
  check_installed_files "$folder" "$PROGRAM_DIR" "reinstall"
  state="$(installed_state "$folder")"

  # Over a running copy: nothing is written, silently (after a bounded
  # wait) or when the bidder cancels; retry asks again while it runs.
  start_installed_program "$folder/$PROGRAM_NAME.exe" installed-running || return
  local started=$SECONDS
  run_installer "$setup" running /S /CurrentUser /Reinstall
  echo "  silently over the running program: exit code $INSTALLER_CODE after $((SECONDS - started)) s"
  [ "$INSTALLER_CODE" -eq 2 ] || fail "running: the silent install over the running program exited with $INSTALLER_CODE, not 2"
  check_unchanged "$folder" "$state" "silent install over the running program"
  WINEDLLOVERRIDES="$INSTALLER_DLL_OVERRIDES" timeout "$WINE_TIMEOUT" wine "$setup" /CurrentUser /Reinstall \
    >>"$WORK/running.log" 2>&1 &
  pid=$! code=0
  local expected="$PRODUCT_NAME 正在运行。请先关闭它，再按“重试”继续安装。"
  if answer_box "$caption" 4 running; then
    [ "$BOX_TEXT" = "$expected" ] || fail "running: the installer asks \"$BOX_TEXT\""
    answer_box "$caption" 2 "running, asked again" \
      && { [ "$BOX_TEXT" = "$expected" ] || fail "running: asked again \"$BOX_TEXT\""; }
  fi
  wait "$pid" || code=$?
  [ "$code" -eq 2 ] || fail "running: cancelled, the installer exited with $code, not 2"
  check_unchanged "$folder" "$state" "install over the running program, cancelled"
  quiet_uninstall HKCU running
  [ "$UNINSTALL_CODE" -eq 2 ] || fail "running: the silent uninstall while the program runs exited with $UNINSTALL_CODE, not 2"
  check_unchanged "$folder" "$state" "silent uninstall while the program runs"
  echo "  over the running program: nothing installed, nothing removed"
  close_installed_program

  quiet_uninstall HKCU uninstall
  [ "$UNINSTALL_CODE" -eq 0 ] || fail "uninstall: the silent uninstall failed ($UNINSTALL_CODE)"
  [ ! -e "$folder" ] || fail "uninstall: $location is still there: $(find "$folder" | head -n 5 | tr '\n' ' ')"
  [ -z "$(install_location HKCU)" ] || fail "uninstall: the uninstall entry is still there"
}

check_installer() {
  echo "== installer and uninstaller"
  if ! build_answer_box; then
    fail "could not build the test's answerer of message boxes ($WORK/answer_box.log)"
    return
  fi
  install_and_uninstall /CurrentUser HKCU "$(ls "$SIGNED_DIR"/*-setup.exe)" "$SIGNED_DIR/$PROGRAM_NAME" check_signature
  install_and_uninstall /AllUsers HKLM "$(ls "$DIST_DIR"/*-setup.exe)" "$PROGRAM_DIR" check_release_signature
  check_versions_and_running_copy
}
