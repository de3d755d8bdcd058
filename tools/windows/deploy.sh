#!/usr/bin/env bash
# Lays out the self-contained program folder: the program, every DLL it and
# its Qt plugins import (found in the given folders, followed transitively),
# the Qt plugins it needs, qt.conf, Qt's Chinese translations and the icons.
# Usage: deploy.sh PROGRAM.exe TARGET_DIR QT_PREFIX DLL_DIR...
# A DLL that is found nowhere and is not part of Windows fails the layout.
set -euo pipefail
source "$(dirname "$0")/common.sh"
program="$1" target="$2" qt_prefix="$3"
shift 3
dll_dirs=("$qt_prefix/bin" "$@")
# From the MinGW toolchain only its own runtime: any other DLL a MinGW package
# left there would be shipped in place of a library built here.
toolchain_dirs=("/usr/$MINGW_TRIPLET/lib" "$(dirname "$("$MINGW_TRIPLET-gcc-posix" -print-libgcc-file-name)")")
# Wine's builtin DLLs stand for the DLLs every Windows has, with the API
# sets (api-ms-win-*, ext-ms-*) Windows resolves itself.
windows_dlls="/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
part_of_windows() {
  case "${1,,}" in
    api-ms-win-*|ext-ms-*) return 0 ;;
  esac
  [ -n "$(find "$windows_dlls" -maxdepth 1 -iname "$1" -print -quit)" ]
}

# The Windows platform, the native widget style and the .ico reader.
PLUGINS=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)

rm -rf "$target"
mkdir -p "$target"
cp "$program" "$target/"
for plugin in "${PLUGINS[@]}"; do
  [ -f "$qt_prefix/plugins/$plugin" ] || die "Qt plugin $plugin is missing from $qt_prefix"
  mkdir -p "$target/plugins/$(dirname "$plugin")"
  cp "$qt_prefix/plugins/$plugin" "$target/plugins/$plugin"
done

imports_of() {
  "$MINGW_TRIPLET-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

find_dll() {
  local name="$1" dir
  for dir in "${dll_dirs[@]}"; do
    if [ -f "$dir/$name" ]; then echo "$dir/$name"; return 0; fi
  done
  case " ${MINGW_RUNTIME_DLLS[*]} " in
    *" $name "*)
      for dir in "${toolchain_dirs[@]}"; do
        if [ -f "$dir/$name" ]; then echo "$dir/$name"; return 0; fi
      done
      ;;
  esac
  return 1
}

pending=("$target/$(basename "$program")")
for plugin in "${PLUGINS[@]}"; do pending+=("$target/plugins/$plugin"); done
while [ "${#pending[@]}" -gt 0 ]; do
  binary="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r name; do
    [ -n "$name" ] || continue
    [ -f "$target/$name" ] && continue
    if found="$(find_dll "$name")"; then
      cp "$found" "$target/$name"
      pending+=("$target/$name")
    elif ! part_of_windows "$name"; then
      die "$(basename "$binary") needs $name, which is in none of: ${dll_dirs[*]} (nor MinGW's runtime)"
    fi
  done < <(imports_of "$binary")
done

# Plugins and translations relative to the program's folder.
cat > "$target/qt.conf" <<'CONF'
[Paths]
Prefix = .
Plugins = plugins
Translations = translations
CONF

mkdir -p "$target/translations"
for catalogue in qtbase_zh_CN.qm; do
  cp "/usr/share/qt6/translations/$catalogue" "$target/translations/" \
    || die "Qt's translation $catalogue is missing (package qt6-translations-l10n)"
done
cp "$PROJECT_DIR/resources/qelto.ico" "$PROJECT_DIR/resources/qelto.png" "$target/"
"$MINGW_TRIPLET-strip" --strip-unneeded "$target"/*.exe "$target"/*.dll "$target"/plugins/*/*.dll
