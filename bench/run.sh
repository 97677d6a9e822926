#!/usr/bin/env bash
# Times one lesson fetch on loopback: the program's fetch code against a curl
# loop over the same segments and against ffmpeg copying the playlist.
# Prints wall time and peak resident memory of each, the median of three runs.
#
# Usage: bench/run.sh [BUILD_DIR]   (default: build; SEGMENTS=200 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
segments=${SEGMENTS:-200}
runs=3

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A lesson of one-second segments of about 1 MiB each (8.5 Mbit/s).
media=$work/media
mkdir -p "$media"
echo "making $segments segments..." >&2
ffmpeg -v error -f lavfi -i "testsrc=duration=$segments:size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:duration=$segments" \
    -c:v mpeg2video -b:v 8500k -minrate 8500k -maxrate 8500k -bufsize 2M -g 25 -c:a aac \
    -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename "$media/s%03d.ts" \
    "$media/lesson.mp4.m3u8"
# The first tenth of the lesson, to show that memory does not grow with it.
awk -v keep=$((segments / 10)) '/^#EXT-X-ENDLIST/ {next} /^s[0-9]+\.ts$/ {n++} {print} n == keep {exit}' \
    "$media/lesson.mp4.m3u8" > "$media/short.mp4.m3u8"
echo "#EXT-X-ENDLIST" >> "$media/short.mp4.m3u8"
bytes=$(cat "$media"/s*.ts | wc -c)

"$build/bench/quorvel_bench_server" "$media" > "$work/port" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")/lesson"
urls=$(grep -v '^#' "$media/lesson.mp4.m3u8" | sed "s|^|$base/|")

# Runs a command $runs times; prints the median wall seconds and peak RSS (KiB).
measure() {
    local times=()
    for _ in $(seq $runs); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
        times+=("$(cat "$work/time")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

curl_loop() {
    for url in $urls; do
        curl -sf -o "$work/out/${url##*/}" "$url"
    done
}

# The same in one curl process over one kept-alive connection.
curl_one() {
    local args=()
    for url in $urls; do
        args+=(-o "$work/out/${url##*/}" "$url")
    done
    curl -sf "${args[@]}"
}

fetch=$(measure "$build/bench/quorvel_bench_fetch" "$base/lesson.mp4.m3u8" "$work/out")
short=$(measure "$build/bench/quorvel_bench_fetch" "$base/short.mp4.m3u8" "$work/out")
export -f curl_loop curl_one
export urls work
curl=$(measure bash -c curl_loop)
curlone=$(measure bash -c curl_one)
ffmpeg=$(measure ffmpeg -v error -i "$base/lesson.mp4.m3u8" -c copy -f mpegts "$work/out/lesson.ts")

printf 'lesson: %d segments, %d MiB on 127.0.0.1\n' "$segments" $((bytes / 1048576))
printf '%-36s %8s %14s\n' "" "wall s" "peak RSS MiB"
row() { printf '%-36s %8s %14s\n' "$1" "${2% *}" "$((${2#* } / 1024))"; }
row "quorvel fetch (+ join)" "$fetch"
row "quorvel fetch, a tenth of it" "$short"
row "curl loop (fetch only)" "$curl"
row "one curl, kept alive (fetch only)" "$curlone"
row "ffmpeg -c copy" "$ffmpeg"
