# The shipped program, started alone under wine (nothing on WINEPATH), must
# show its window and write its start-up line, ending in CR LF, into the
# daily log under wine's %TEMP%; closed, it ends with exit status 0. Its
# DPI-awareness call comes before its first window. Its window opens
# centred, a second copy's beside it. Sourced by test.sh.

WINDOW_TITLE="$PRODUCT_NAME v$PRODUCT_VERSION"

wine_temp_dir() {
  winepath -u "$(timeout 60 wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null
}

window_shown() {
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$WINDOW_TITLE\""
}

# Starts a program on its own (no DLL or plugin folder from the build),
# waits for its window, takes a screenshot, checks the log and closes the
# window. Usage: start_and_close PROGRAM WHAT SHOT.png [NAME=VALUE...]
start_and_close() {
  local program="$1" what="$2" shot="$3"
  local environment=("${@:4}")
  local log_dir log
  log_dir="$(wine_temp_dir)/qelto_encrypt_tool"
  log="$log_dir/encrypt_tool_$(date +%Y%m%d).log"
  local lines_before=0
  [ -f "$log" ] && lines_before="$(wc -l <"$log")"

  env -u WINEPATH -u WINEQT_PLUGIN_PATH "${environment[@]}" timeout "$WINE_TIMEOUT" wine "$program" >"$WORK/$what.out" 2>&1 &
  local pid=$! waited
  for waited in $(seq 1 120); do
    window_shown && break
    sleep 0.5
  done
  if ! window_shown; then
    fail "$what: no window titled \"$WINDOW_TITLE\" appeared ($(tail -n 3 "$WORK/$what.out"))"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  sleep 2 # the first paint
  import -window root "$shot"

  if [ -f "$log" ]; then
    local new_lines
    new_lines="$(tail -n +"$((lines_before + 1))" "$log")"
    grep -q $'\\[INFO\\] 应用程序启动完成\r$' <<<"$new_lines" \
      || fail "$what: no start-up line ending in CR LF in $log: $(head -c 300 <<<"$new_lines" | od -c | head -n 3)"
    if grep -qv $'\r$' <<<"$new_lines"; then fail "$what: a log line does not end in CR LF"; fi
  else
    fail "$what: no daily log at $log"
  fi

  # WM_CLOSE, as the window's close button sends; asked again while the
  # program is still busy (the traced run is slow), for at most a minute.
  local tries
  for tries in $(seq 1 12); do
    timeout 30 wine taskkill /IM "$(basename "$program")" >/dev/null 2>&1 || true
    for waited in $(seq 1 10); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.5
    done
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: the window did not close when asked"
    kill "$pid" 2>/dev/null || true
  fi
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || fail "$what: closing the window ended the program with status $code"
}

# Wine reports every process DPI-aware and refuses later changes, so the
# effect of the call cannot be seen; the order of the calls can: wine's relay
# trace of the shipped program's calls into shcore and user32.
check_dpi_awareness_first() {
  timeout 60 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /f \
    /d 'shcore.SetProcessDpiAwareness;user32.SetProcessDPIAware;user32.SetProcessDpiAwarenessContext;user32.CreateWindowExW' >/dev/null
  start_and_close "$PROGRAM_EXE" program-traced "$WORK/program-traced.png" \
    WINEDEBUG="-all,err+module,+relay"
  timeout 60 wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null
  local trace="$WORK/program-traced.out" dpi_line window_line
  dpi_line="$(grep -a -n -m1 -E 'Call (shcore\.SetProcessDpiAwareness|user32\.SetProcessDPIAware)\(' "$trace" | cut -d: -f1)"
  window_line="$(grep -a -n -m1 'Call user32.CreateWindowExW(' "$trace" | cut -d: -f1)"
  if [ -z "$window_line" ]; then
    fail "DPI awareness: the trace shows no window being created ($trace)"
  elif [ -z "$dpi_line" ]; then
    fail "DPI awareness: the program never called SetProcessDpiAwareness or SetProcessDPIAware"
  elif [ "$dpi_line" -gt "$window_line" ]; then
    fail "DPI awareness: set only after the first window was created (trace lines $dpi_line, $window_line)"
  else
    echo "  DPI awareness: $(sed -n "${dpi_line}p" "$trace" | grep -a -o 'Call [^ ]*') before the first CreateWindowExW"
  fi
}

# A window program (no console opens with it) that carries its icon, which
# Explorer and the Start menu show, and its manifest.
check_program_file() {
  local headers
  headers="$("$MINGW_TRIPLET-objdump" -p "$PROGRAM_EXE")"
  grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "the program is not a window program: $(grep Subsystem <<<"$headers")"
  grep -q 'Entry: ID: 0x00000e' <<<"$headers" || fail "the program carries no icon group"
  grep -q 'Entry: ID: 0x000018' <<<"$headers" || fail "the program carries no manifest"
}

# The program's windows on the display: "WIDTH HEIGHT X Y" each, as the X
# server has them (wine draws the frame inside), leftmost first.
program_windows() {
  xwininfo -root -tree 2>/dev/null | grep -F "\"$WINDOW_TITLE\"" \
    | sed -n 's/.* \([0-9]*\)x\([0-9]*\)+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  +\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\1 \2 \3 \4/p' \
    | sort -n -k3
}

# The first copy opens centred on the screen (wine's work area without a
# taskbar: the virtual display, 1280 x 1024), a second one 32 px
# (COPY_WINDOW_OFFSET, app/startup/running_copies.h) right of it and below.
check_copies_placed() {
  local pids=() count waited
  for count in 1 2; do
    env -u WINEPATH -u WINEQT_PLUGIN_PATH timeout "$WINE_TIMEOUT" wine "$PROGRAM_EXE" >"$WORK/copy-$count.out" 2>&1 &
    pids+=($!)
    for waited in $(seq 1 120); do
      [ "$(program_windows | wc -l)" -ge "$count" ] && break
      sleep 0.5
    done
  done
  local windows
  windows="$(program_windows)"
  timeout 30 wine taskkill /IM "$PROGRAM_NAME.exe" >/dev/null 2>&1 || true
  local pid
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$(wc -l <<<"$windows")" -ne 2 ]; then
    fail "two copies of the program: $(wc -l <<<"$windows") windows shown"
    return
  fi
  # Placed right, the first copy is the leftmost.
  local first second
  read -r -a first <<<"$(sed -n 1p <<<"$windows")"
  read -r -a second <<<"$(sed -n 2p <<<"$windows")"
  echo "  first copy at ${first[2]},${first[3]} (${first[0]} x ${first[1]}), second at ${second[2]},${second[3]}"
  local left=${first[2]} right=$((1280 - first[2] - first[0])) top=${first[3]} bottom=$((1024 - first[3] - first[1]))
  if [ $((left - right)) -gt 1 ] || [ $((right - left)) -gt 1 ] || [ $((top - bottom)) -gt 1 ] || [ $((bottom - top)) -gt 1 ]; then
    fail "the first copy is not centred on the 1280 x 1024 screen: $left px left, $right px right, $top px above, $bottom px below"
  fi
  [ "${second[2]}" -eq $((first[2] + 32)) ] && [ "${second[3]}" -eq $((first[3] + 32)) ] \
    || fail "the second copy is at ${second[2]},${second[3]}, not 32 px right of and below the first (${first[2]},${first[3]})"
}

check_program_start() {
  echo "== the shipped program started alone"
  check_program_file
  start_and_close "$PROGRAM_EXE" program "$WORK/program.png"
  check_copies_placed
  if [ -n "${QELTO_SCREENSHOT:-}" ] && [ -f "$WORK/program.png" ]; then
    mkdir -p "$(dirname "$QELTO_SCREENSHOT")"
    cp "$WORK/program.png" "$QELTO_SCREENSHOT"
  fi
  check_dpi_awareness_first
}
