#!/usr/bin/env bash
# Builds the Windows libraries Quorvel links into the folder $1, from Debian's
# cross compiler and the sources in Debian's archive: Qt 5.15 (qtbase with
# Schannel TLS, qtsvg), FFmpeg's demuxers, decoders and MP4 muxer, OpenSSL's
# libcrypto, gumbo (the copy inside ruby-nokogiri's source), xxhash, the
# cpp-httplib header, nghttp2 and libcurl with Schannel. zlib is Debian's
# libz-mingw-w64-dev.
#
# Each library is a step that leaves a mark in $1/.done when it ends well, so
# a run that stopped goes on from the step that failed, and a step goes on
# with the sources it unpacked and the configuration it made (make resumes
# where it stopped: Qt alone takes most of the time). Sources are fetched
# with `apt-get source` into $QUORVEL_WINDOWS_SOURCES (a deb-src entry is
# needed) and built from their upstream tarballs: Debian's patches are for
# Linux. Each step's output is in $1/log/<step>.log and its time in
# $1/log/times.
set -euo pipefail

root=$1
sources=${QUORVEL_WINDOWS_SOURCES:?where the Debian sources are kept}
jobs=${QUORVEL_WINDOWS_JOBS:-2}
host=x86_64-w64-mingw32
here=$(cd "$(dirname "$0")" && pwd)
work=$root/work
mkdir -p "$root/.done" "$root/log" "$root/bin" "$root/lib/pkgconfig" "$root/include" "$work" \
    "$sources"
export PATH=$root/bin:$PATH

# The upstream tarball of a Debian source package, fetched once. The mirror
# may lack the Debian part of a security update while its upstream tarball is
# whole, so only the tarball is required.
tarball() {
    local package=$1
    local found
    found=$(ls "$sources/${package}"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | sort -V | tail -1 || true)
    if [ -z "$found" ]; then
        (cd "$sources" && apt-get source --download-only "$package" >/dev/null) || true
        found=$(ls "$sources/${package}"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | sort -V | tail -1 || true)
    fi
    [ -n "$found" ] || { echo "no source of $package in Debian's archive" >&2; return 1; }
    echo "$found"
}

# Unpacks a package's tarball into $work/<package>, unless a run before did,
# and prints that folder.
unpack() {
    local package=$1
    local file
    if [ ! -e "$work/$package/.unpacked" ]; then
        file=$(tarball "$package")
        rm -rf "${work:?}/$package"
        mkdir -p "$work/$package"
        tar xf "$file" -C "$work/$package" --strip-components=1
        touch "$work/$package/.unpacked"
    fi
    echo "$work/$package"
}

# A build folder, kept from a run before.
builddir() {
    mkdir -p "$work/$1" && echo "$work/$1"
}

pcfile() {
    local name=$1 cflags=$2 libs=$3
    cat >"$root/lib/pkgconfig/$name.pc" <<EOF
prefix=$root
Name: $name
Description: $name for Windows
Version: 0
Cflags: $cflags
Libs: $libs
EOF
}

step_pkgconfig() {
    cat >"$root/bin/$host-pkg-config" <<EOF
#!/bin/sh
PKG_CONFIG_LIBDIR=$root/lib/pkgconfig:/usr/$host/lib/pkgconfig exec pkg-config "\$@"
EOF
    chmod +x "$root/bin/$host-pkg-config"
}

step_qtbase() {
    local src build
    src=$(unpack qtbase-opensource-src)
    build=$(builddir qtbase-build)
    cd "$build"
    # Only what the programs and their tests use: no OpenGL (the window draws
    # with the raster engine), no SQL, XML, printing, concurrency, JPEG or
    # GIF. Debian's repack has no wintab (tablet events); Direct2D is a second
    # platform plugin we do not ship. Freetype stays on: without it there is
    # no offscreen platform for the tests. D-Bus is loaded when it runs, so
    # the desktop notice finds no session bus on Windows and does nothing, as
    # where none runs. ICU is not needed: Qt 5's own codecs read GBK.
    [ -e Makefile ] || "$src/configure" -xplatform win32-g++ -device-option CROSS_COMPILE=$host- \
        -prefix "$root/qt5" -opensource -confirm-license -release -shared -strip \
        -nomake examples -nomake tests -no-opengl -dbus-runtime -no-icu \
        -no-feature-tabletevent -no-feature-direct2d -no-feature-sql -no-feature-xml \
        -no-feature-printer -no-feature-concurrent -no-libjpeg -no-gif \
        -schannel -no-openssl -qt-zlib -qt-pcre -qt-libpng -qt-freetype \
        -no-harfbuzz -no-fontconfig
    make -j"$jobs"
    make install
}

step_qtsvg() {
    local src build
    src=$(unpack qtsvg-opensource-src)
    build=$(builddir qtsvg-build)
    cd "$build"
    [ -e Makefile ] || "$root/qt5/bin/qmake" "$src/qtsvg.pro"
    make -j"$jobs"
    make install
}

step_ffmpeg() {
    local src
    src=$(unpack ffmpeg)
    cd "$src"
    # What the remux reads and writes; the decoders are needed for the stream
    # parameters, or the MP4 muxer stops with "dimensions not set".
    [ -e ffbuild/config.mak ] || ./configure --prefix="$root" --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- \
        --enable-shared --disable-static --disable-x86asm --disable-programs --disable-doc \
        --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample \
        --disable-postproc --disable-network --disable-autodetect --enable-w32threads \
        --disable-everything --enable-protocol=file \
        --enable-demuxer=mpegts,mov,aac,h264,hevc --enable-muxer=mp4,mov,mpegts \
        --enable-decoder=h264,hevc,aac --enable-parser=h264,hevc,aac \
        --enable-bsf=aac_adtstoasc,h264_mp4toannexb,hevc_mp4toannexb,extract_extradata
    make -j"$jobs"
    make install
}

step_openssl() {
    local src
    src=$(unpack openssl)
    cd "$src"
    [ -e configdata.pm ] || ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$root" --libdir=lib \
        shared no-tests
    make -j"$jobs" build_libs
    make install_dev
}

step_gumbo() {
    local src
    src=$(unpack ruby-nokogiri)/gumbo-parser/src
    cd "$src"
    for file in *.c; do
        $host-gcc -O2 -std=c99 -c "$file" -o "${file%.c}.o"
    done
    rm -f "$root/lib/libgumbo.a"
    $host-ar rcs "$root/lib/libgumbo.a" ./*.o
    cp gumbo.h "$root/include/"
    pcfile gumbo "-I$root/include" "-L$root/lib -lgumbo"
}

step_xxhash() {
    local src
    src=$(unpack xxhash)
    cd "$src"
    $host-gcc -O2 -c xxhash.c -o xxhash.o
    rm -f "$root/lib/libxxhash.a"
    $host-ar rcs "$root/lib/libxxhash.a" xxhash.o
    cp xxhash.h "$root/include/"
    pcfile libxxhash "-I$root/include" "-L$root/lib -lxxhash"
}

step_httplib() {
    local src
    src=$(unpack cpp-httplib)
    # The whole header: Debian's binary package splits it.
    cp "$src/httplib.h" "$root/include/"
    pcfile cpp-httplib "-I$root/include" "-lws2_32"
}

step_nghttp2() {
    local src build
    src=$(unpack nghttp2)
    build=$(builddir nghttp2-build)
    cd "$build"
    cmake -S "$src" -B . -DCMAKE_TOOLCHAIN_FILE="$here/mingw.cmake" \
        -DQUORVEL_WINDOWS_ROOT="$root" -DCMAKE_INSTALL_PREFIX="$root" \
        -DCMAKE_BUILD_TYPE=Release -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=OFF \
        -DENABLE_SHARED_LIB=ON -DENABLE_DOC=OFF
    cmake --build . -j"$jobs"
    cmake --install .
}

step_curl() {
    local src
    src=$(unpack curl)
    cd "$src"
    [ -e config.status ] || ./configure --host=$host --prefix="$root" --enable-shared --disable-static \
        --with-schannel --without-openssl --with-nghttp2="$root" \
        --with-zlib=/usr/$host --without-libpsl --without-brotli --without-zstd \
        --without-libidn2 --without-librtmp --without-libssh2 --disable-ldap \
        --disable-manual PKG_CONFIG="$root/bin/$host-pkg-config"
    make -j"$jobs" -C lib
    make -C lib install
    make -C include install
    make install-pkgconfigDATA
}

run() {
    local name=$1
    [ -e "$root/.done/$name" ] && return 0
    echo "== $name (log: $root/log/$name.log)"
    local start=$SECONDS
    # Not in a condition, so that a failing command ends the step.
    set +e
    (
        set -e
        "step_$name"
    ) >"$root/log/$name.log" 2>&1
    local status=$?
    set -e
    if [ $status -ne 0 ]; then
        echo "$name failed; the end of its log:" >&2
        tail -20 "$root/log/$name.log" >&2
        return 1
    fi
    echo "$name $((SECONDS - start))s" >>"$root/log/times"
    touch "$root/.done/$name"
}

for name in pkgconfig qtbase qtsvg ffmpeg openssl gumbo xxhash httplib nghttp2 curl; do
    run "$name"
done
rm -rf "${work:?}"
touch "$root/.complete"
