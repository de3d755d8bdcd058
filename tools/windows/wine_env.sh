# A wine prefix and a virtual display for running the Windows program and
# its tests. Sourced by test.sh; start_wine and stop_wine bracket a run.

WINE_TIMEOUT="${QELTO_WINE_TIMEOUT:-600}"

# Wine's own font lookup follows fontconfig; Qt 6.4 crashes on the colour
# emoji font (wine gives no outline metrics for it), so wine sees only the
# Chinese and the Latin fonts.
write_wine_fontconfig() {
  cat > "$1" <<'FONTS'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <cachedir>FONTCACHE</cachedir>
</fontconfig>
FONTS
  sed -i "s|FONTCACHE|$2|" "$1"
}

# A REG_MULTI_SZ value of one string, as regedit writes it: hex(7) of
# the UTF-16LE text and two terminating NULs.
multi_string_value() {
  printf '%s\0\0' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//'
}

# Windows' Chinese UI font is not there: its family name maps to Noto Sans
# CJK SC, and wine's own dialogs fall back from Tahoma to it for Chinese.
# A program that crashes must end, not wait in wine's crash dialog.
# Windows has no X window manager, nor has the virtual display: wine frames
# and activates the windows itself, as Windows does, instead of waiting up
# to 2 s at every window shown or closed for a window manager's answer.
write_wine_registry() {
  local link
  link="$(multi_string_value "NotoSansCJK-Regular.ttc,Noto Sans CJK SC")"
  cat > "$1" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Microsoft YaHei"="Noto Sans CJK SC"
"微软雅黑"="Noto Sans CJK SC"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):$link
"Segoe UI"=hex(7):$link

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
}

# Starts Xvfb and makes a fresh 64-bit prefix under $1; exports what wine
# and the programs need. $2, optional: the first display number to try, so
# that prefixes started at the same time look for free displays apart.
start_wine() {
  local root="$1" first_display="${2:-91}"
  mkdir -p "$root"
  export WINEPREFIX="$root/prefix"
  export WINEARCH=win64
  # A DLL that cannot be loaded is still named.
  export WINEDEBUG="-all,err+module"
  # No Mono or Gecko download prompts. zlib1 native first: wine has a
  # zlib1.dll of its own and puts it in place of the one beside the program
  # (built -O3 -DUNALIGNED_OK, a quarter faster), which Windows never does;
  # wine's own programs, with no zlib1.dll beside them, keep wine's.
  export WINEDLLOVERRIDES="mscoree,mshtml=;zlib1=n,b"
  export FONTCONFIG_FILE="$root/fonts.conf"
  mkdir -p "$root/fontcache"
  write_wine_fontconfig "$FONTCONFIG_FILE" "$root/fontcache"
  # Without a console Qt Test prints nothing to a pipe; wine hands WINEQT_X
  # to the program as QT_X.
  export WINEQT_FORCE_STDERR_LOGGING=1

  local display_number
  # A running X server also holds its abstract socket, which stays when a
  # clean-up of /tmp has taken the socket file and the lock.
  for display_number in $(seq "$first_display" $((first_display + 49))); do
    [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ] \
      || grep -q "@/tmp/.X11-unix/X$display_number\$" /proc/net/unix || break
  done
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$display_number"
  local tries
  for tries in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$display_number" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$display_number" ] || { echo "Xvfb did not start" >&2; return 1; }

  timeout 300 wineboot --init >"$root/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; return 1; }
  # The first window fails ("CreateWindowEx failed") until the prefix is
  # fully set up.
  timeout 300 wineserver -w
  # regedit reads non-ASCII names from a UTF-16 file.
  write_wine_registry "$root/settings.utf8.reg"
  iconv -f UTF-8 -t UTF-16 "$root/settings.utf8.reg" > "$root/settings.reg"
  timeout 120 wine regedit /S "$(windows_path "$root/settings.reg")" >>"$root/wineboot.log" 2>&1
  timeout 120 wineserver -w
}

stop_wine() {
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout 60 wineserver -k 2>/dev/null || true
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# Windows path of a Linux path (through wine's Z: drive).
windows_path() {
  winepath -w "$1" 2>/dev/null
}
