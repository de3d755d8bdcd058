#!/usr/bin/env bash
# Builds Qt's base module for 64-bit Windows from Debian's qt6-base source,
# shared, with only what the program and its tests use, against the zlib
# built for Windows (its prefix is the argument). Host tools (moc, uic, rcc)
# come from the installed qt6-base-dev-tools of the same version. Prints the
# install prefix; a prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zlib_prefix="$1"

OPTIONS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  # Core, Gui, Widgets, Concurrent and Test only.
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_concurrent=ON
  # -O2 throughout: Qt builds its Core and Gui with -O3 otherwise, which
  # takes a small machine longer and gains the program nothing (its speed
  # lies in zlib and OpenSSL).
  -DFEATURE_optimize_full=OFF
  -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  # The window needs the Windows platform and its font engines, the native
  # style and the ICO and PNG readers; the tests add the offscreen platform,
  # which is built only with FreeType. Direct2D stays: Qt's DirectWrite font
  # engine, which draws colour emoji, is built only with it; its platform
  # plugin (Direct2D 1.1) is not built.
  -DFEATURE_direct2d1_1=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_movie=OFF
  -DFEATURE_pdf=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_textodfwriter=OFF
  # Widgets neither the window nor Qt's file dialog and message box use.
  -DFEATURE_graphicsview=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_datetimeedit=OFF
  -DFEATURE_fontcombobox=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_lcdnumber=OFF
  -DFEATURE_dial=OFF
  -DFEATURE_splashscreen=OFF
  -DFEATURE_undoview=OFF
  -DFEATURE_dockwidget=OFF
  -DFEATURE_statusbar=OFF
  -DFEATURE_toolbox=OFF
  -DFEATURE_textbrowser=OFF
  -DFEATURE_listwidget=OFF
  -DFEATURE_treewidget=OFF
  -DFEATURE_tablewidget=OFF
  -DFEATURE_columnview=OFF
  -DFEATURE_datawidgetmapper=OFF
  -DFEATURE_syntaxhighlighter=OFF
  -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_errormessage=OFF
  -DFEATURE_progressdialog=OFF
  -DFEATURE_graphicseffect=OFF
  # Nor the rest of Gui and Core that nothing here calls.
  -DFEATURE_undocommand=OFF
  -DFEATURE_undostack=OFF
  -DFEATURE_undogroup=OFF
  -DFEATURE_picture=OFF
  -DFEATURE_systemtrayicon=OFF
  -DFEATURE_raster_64bit=OFF
  -DFEATURE_raster_fp=OFF
  -DFEATURE_imageformat_ppm=OFF
  -DFEATURE_imageformat_xbm=OFF
  -DFEATURE_sharedmemory=OFF
  -DFEATURE_systemsemaphore=OFF
  -DFEATURE_jalalicalendar=OFF
  -DFEATURE_hijricalendar=OFF
  -DFEATURE_islamiccivilcalendar=OFF
  -DFEATURE_transposeproxymodel=OFF
  -DFEATURE_concatenatetablesproxymodel=OFF
  # Debian's tarball leaves out the Wacom tablet headers.
  -DFEATURE_tabletevent=OFF
  # No OpenGL at all: turning off OpenGL alone keeps dynamic GL on, which
  # does not build.
  -DINPUT_opengl=no
  -DFEATURE_opengl=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_vulkan=OFF
  # zlib is the one built for Windows; the rest is Qt's bundled code, so
  # nothing else but MinGW's runtime is needed.
  -DFEATURE_system_zlib=ON
  -DZLIB_INCLUDE_DIR="$zlib_prefix/include"
  -DZLIB_LIBRARY="$zlib_prefix/lib/libz.dll.a"
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_doubleconversion=OFF
)

# Deletes the lines matching a pattern from one of Qt's build lists; a
# list without such a line (another Qt version) stops the build.
leave_out() {
  local list="$src/$1" pattern="$2"
  grep -q "$pattern" "$list" || die "no line matching '$pattern' in $list"
  sed -i "\\|$pattern|d" "$list"
}

open_cache_entry qt "$0" "$QT_SOURCE_VERSION" "${OPTIONS[@]}"
start_build qt6-base "$QT_SOURCE_VERSION"
# HarfBuzz's font subsetter: Qt never calls it, and it is a quarter of
# HarfBuzz's build.
leave_out src/3rdparty/harfbuzz-ng/CMakeLists.txt 'src/hb-subset'
# HarfBuzz is written to be compiled as one unit (its own harfbuzz.cc
# includes every source): its heavy headers are then read once, not once per
# file, which takes a fifth of the time.
echo 'set_target_properties(BundledHarfbuzz PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)' \
  >>"$src/src/3rdparty/harfbuzz-ng/CMakeLists.txt"
# The minimal platform, and the frame-buffer and device-discovery support
# only Linux's platforms link.
leave_out src/plugins/platforms/CMakeLists.txt 'add_subdirectory(minimal)'
leave_out src/platformsupport/CMakeLists.txt 'add_subdirectory(devicediscovery)'
leave_out src/platformsupport/CMakeLists.txt 'add_subdirectory(fbconvenience)'
cmake_build_install "${OPTIONS[@]}" >&2
close_cache_entry
