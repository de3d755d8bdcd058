# The window at Windows' 150 % (LogPixels 144) inside a 1920 x 1080 work
# area, against the same window at 100 %: in the screen's own pixels it
# stands centred inside the work area, and its entries are as wide in characters as
# at 100 %, so 1.5 times as wide on screen as their text. Wine's virtual
# desktop gives the work area. Screenshots: $WORK/window-scale-*.png.
# Sourced by test.sh.

# The numbers of a JSON array member of the driver's one-line report.
report_array() {
  grep -o "\"$2\":\[[-0-9.,]*\]" <<<"$1" | head -n 1 | sed 's/.*\[\(.*\)\]/\1/' | tr ',' ' '
}

# The entries' widths, in the form's logical pixels, in the form's order.
report_entry_widths() {
  grep -o '"width":[0-9]*' <<<"$1" | cut -d: -f2 | tr '\n' ' '
}

# Runs the window driver at LogPixels $1; prints its report.
scaled_window_report() {
  local dpi="$1"
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # Wine reads the setting when it starts.
  timeout 120 wineserver -w
  (
    use_build_libraries
    timeout "$WINE_TIMEOUT" wine explorer /desktop=qelto_scale,1920x1080 "$BUILD_DIR/tests/window_driver.exe" \
      --app-dir "$(windows_path "$PROJECT_DIR/resources")" \
      --window-png "$(windows_path "$WORK/window-scale-$dpi.png")" 2>"$WORK/window-scale-$dpi.err"
  )
  timeout 120 wineserver -w
}

# The window's native rectangle lies centred inside the work area's.
check_placed_in_work_area() {
  local what="$1" report="$2"
  local frame area
  read -r -a frame <<<"$(report_array "$report" native_frame)"
  read -r -a area <<<"$(report_array "$report" native_work_area)"
  if [ "${#frame[@]}" -ne 4 ] || [ "${#area[@]}" -ne 4 ]; then
    fail "$what: the driver reported no native window or work area"
    return
  fi
  echo "  $what: window ${frame[*]} in work area ${area[*]} (x y width height)"
  if [ "${frame[0]}" -lt "${area[0]}" ] || [ "${frame[1]}" -lt "${area[1]}" ] \
     || [ $((frame[0] + frame[2])) -gt $((area[0] + area[2])) ] \
     || [ $((frame[1] + frame[3])) -gt $((area[1] + area[3])) ]; then
    fail "$what: the window (${frame[*]}) runs off the work area (${area[*]})"
  fi
  # Centred: the space left and right, above and below, alike to the pixel
  # an odd difference leaves.
  local left=$((frame[0] - area[0])) right=$((area[0] + area[2] - frame[0] - frame[2]))
  local top=$((frame[1] - area[1])) bottom=$((area[1] + area[3] - frame[1] - frame[3]))
  if [ $((left - right)) -gt 1 ] || [ $((right - left)) -gt 1 ] \
     || [ $((top - bottom)) -gt 1 ] || [ $((bottom - top)) -gt 1 ]; then
    fail "$what: the window (${frame[*]}) is not centred in the work area (${area[*]}): $left px left, $right px right, $top px above, $bottom px below"
  fi
}

check_window_scale() {
  echo "== the window at 100 % and at 150 % in a 1920 x 1080 work area"
  local at_100 at_150
  at_100="$(scaled_window_report 96)"
  at_150="$(scaled_window_report 144)"
  # The rest of the tests run at the prefix's own 100 %.
  timeout 60 wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  timeout 120 wineserver -w
  if [ -z "$at_100" ] || [ -z "$at_150" ]; then
    fail "the scaled window driver printed nothing ($(tail -n 2 "$WORK/window-scale-144.err"))"
    return
  fi
  grep -q '"dpr":1.5' <<<"$at_150" || fail "at LogPixels 144 the window's pixel ratio is not 1.5"
  check_placed_in_work_area "100 %" "$at_100"
  check_placed_in_work_area "150 %" "$at_150"
  local widths_100 widths_150
  widths_100="$(report_entry_widths "$at_100")"
  widths_150="$(report_entry_widths "$at_150")"
  echo "  entry widths (logical px) at 100 %: $widths_100; at 150 %: $widths_150"
  [ -n "$widths_100" ] && [ "$widths_100" = "$widths_150" ] \
    || fail "the entries are not as wide in characters at 150 % as at 100 %: $widths_100 against $widths_150"
}
