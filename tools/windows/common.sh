# Shared by the Windows build and test scripts: versions, folders, and the
# cache of the libraries built for Windows. Sourced, never run.

# Debian's source packages the Windows libraries are built from. Pinned to
# versions the archive serves complete; a version that is no longer served
# fails the download with a message naming it.
QT_SOURCE_VERSION="6.4.2+dfsg-10"
OPENSSL_SOURCE_VERSION="3.0.20-1~deb12u2"
LIBZIP_SOURCE_VERSION="1.7.3-1"
LIBJPEG_TURBO_SOURCE_VERSION="1:2.1.5-2"
QPDF_SOURCE_VERSION="11.3.0-1+deb12u1"
ZLIB_SOURCE_VERSION="1:1.2.13.dfsg-1"

WINDOWS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PROJECT_DIR="$(cd "$WINDOWS_DIR/../.." && pwd)"
TOOLCHAIN_FILE="$WINDOWS_DIR/mingw-w64-x86_64.cmake"
MINGW_TRIPLET="x86_64-w64-mingw32"
# MinGW's runtime DLLs, shipped as Debian builds them (not signed here).
MINGW_RUNTIME_DLLS=(libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)

# Outside the work tree, so a fresh clone on a kept machine finds it.
CACHE_ROOT="${QELTO_WINDOWS_CACHE:-/var/cache/qelto-windows}"
SOURCES_DIR="$CACHE_ROOT/sources"
WORK_ROOT="$CACHE_ROOT/work"

# Parallel jobs: other builds share this machine.
JOBS="${QELTO_WINDOWS_JOBS:-$(( $(nproc) < 12 ? $(nproc) : 12 ))}"

die() {
  echo "windows build: $*" >&2
  exit 1
}

# The cache key of one library: its source version, the compiler, and the
# recipe (the script that builds it, with every option it passes), plus the
# keys of the libraries it links. A change to any of them builds anew.
cache_key() {
  local recipe="$1" version="$2"
  shift 2
  {
    echo "$version"
    "$MINGW_TRIPLET-g++-posix" -dumpfullversion
    dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix
    cat "$recipe" "$TOOLCHAIN_FILE"
    printf '%s\n' "$@"
  } | sha256sum | cut -c1-16
}

# The cache entry of one library: sets `prefix` to its folder, keyed by the
# calling recipe, the source version and the values after it (cache_key).
# A build already complete there is printed and the recipe ends.
open_cache_entry() {
  local name="$1" recipe="$2" version="$3"
  shift 3
  prefix="$CACHE_ROOT/$name-$(cache_key "$recipe" "$version" "$@")"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
}

# Fetches and unpacks one Debian source package into a fresh `src`, names
# the empty `build` folder beside it and empties `prefix`.
start_build() {
  local package="$1" version="$2"
  fetch_source "$package" "$version" >&2
  src="$(unpack_source "$package" "$version")"
  build="$src-build"
  rm -rf "$build" "$prefix"
}

# Configures, builds and installs the CMake project in `src` for Windows
# into `prefix`; the arguments are the project's own options.
cmake_build_install() {
  cmake -S "$src" -B "$build" "$@" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$build" --parallel "$JOBS"
  cmake --install "$build"
}

# Marks the build in `prefix` complete, removes its sources and prints the
# folder: a recipe's last words.
close_cache_entry() {
  touch "$prefix/.complete"
  rm -rf "$src" "$build"
  echo "$prefix"
}

# True when the .dsc and every file it lists are in SOURCES_DIR.
source_complete() {
  local dsc="$1" name
  [ -f "$dsc" ] || return 1
  for name in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc"); do
    [ -f "$SOURCES_DIR/$name" ] || return 1
  done
}

# Fetches one Debian source package into SOURCES_DIR unless it is complete
# there already.
fetch_source() {
  local package="$1" version="$2"
  local dsc="$SOURCES_DIR/${package}_${version#*:}.dsc"
  source_complete "$dsc" && return 0
  mkdir -p "$SOURCES_DIR"
  if ! (cd "$SOURCES_DIR" && apt-get source --download-only "$package=$version"); then
    die "could not download the source package $package=$version (is a deb-src entry present, and is that version still served?)"
  fi
  source_complete "$dsc" || die "the download of $package=$version is incomplete: $dsc or a file it lists is missing"
}

# Unpacks the upstream tarball of a fetched source package into a fresh
# folder under WORK_ROOT and prints that folder.
unpack_source() {
  local package="$1" version="$2"
  local upstream="${version%-*}"
  upstream="${upstream#*:}"
  local tarball
  tarball="$(ls "$SOURCES_DIR/${package}_${upstream}.orig.tar."* | grep -v '\.asc$' | head -n1)"
  [ -f "$tarball" ] || die "no upstream tarball for $package $version in $SOURCES_DIR"
  local dest="$WORK_ROOT/$package-$version"
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xf "$tarball" -C "$dest" --strip-components=1
  echo "$dest"
}

# Applies the Debian revision's patches (debian/patches/series, in order) to
# an unpacked upstream tree, so the Windows library carries the same fixes
# as the Linux one.
apply_debian_patches() {
  local package="$1" version="$2" dest="$3"
  local debian_tarball="$SOURCES_DIR/${package}_${version#*:}.debian.tar.xz"
  [ -f "$debian_tarball" ] || die "no Debian tarball for $package $version in $SOURCES_DIR"
  local debian_dir="$dest.debian"
  rm -rf "$debian_dir"
  mkdir -p "$debian_dir"
  tar -xf "$debian_tarball" -C "$debian_dir"
  local series="$debian_dir/debian/patches/series" patch_name level
  if [ -f "$series" ]; then
    while read -r patch_name level; do
      case "$patch_name" in ''|'#'*) continue ;; esac
      patch -d "$dest" ${level:--p1} --batch --quiet < "$debian_dir/debian/patches/$patch_name" \
        || die "Debian's patch $patch_name does not apply to $package $version"
    done < "$series"
  fi
  rm -rf "$debian_dir"
}
