#!/usr/bin/env bash
# Times one lesson fetch on loopback: the program's fetch code at 1, 4 and 6
# connections against one kept-alive curl, ffmpeg copying the playlist and
# aria2c at the same numbers of connections, and the fetch that writes an MP4
# file against the one that joins the segments as they are and against
# ffmpeg's own MP4 remux (-c copy -movflags +faststart); once with answers at
# once and once with every answer held back DELAY_MS (a stand-in for a distant
# CDN). The same lesson over TLS from a server that speaks HTTP/2 and
# HTTP/1.1 (testportal/tlsserver.js, node) and from one that speaks HTTP/1.1
# alone: the program's fetch over each, curl --http2 -Z and aria2c. Then the
# window's longest event-loop gap while a lesson of one large segment is
# remuxed.
# Prints wall time, CPU time and peak resident memory of each, the median of
# RUNS runs, and the targets as ratios. The runs go in rounds, each of which
# runs every command once, so that a change in the machine's load over the
# minutes of the bench weighs on all of them alike; the MP4 fetch and
# ffmpeg's MP4 remux run one after the other, and their ratios are the median
# of each round's.
#
# Usage: bench/run.sh [BUILD_DIR]   (default: build; SEGMENTS=200, DELAY_MS=50, RUNS=5,
#        ROWS: the names of the commands to time, all by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
segments=${SEGMENTS:-200}
delay=${DELAY_MS:-50}
runs=${RUNS:-5}

if ! command -v aria2c > /dev/null; then
    echo "installing aria2 for the comparison..." >&2
    sudo=$([ "$(id -u)" = 0 ] || echo sudo)
    $sudo apt-get update -qq
    $sudo apt-get install -y aria2 > /dev/null
fi

for tool in node openssl; do
    command -v $tool > /dev/null || { echo "bench/run.sh needs $tool (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
servers=()
cleanup() {
    for pid in "${servers[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A lesson of one-second segments of about 1 MiB each (8.5 Mbit/s).
media=$work/media
mkdir -p "$media"
echo "making $segments segments..." >&2
ffmpeg -v error -f lavfi -i "testsrc=duration=$segments:size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:duration=$segments" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 8500k -minrate 8500k -maxrate 8500k \
    -bufsize 2M -x264-params nal-hrd=cbr -g 25 -c:a aac \
    -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename "$media/s%03d.ts" \
    "$media/lesson.mp4.m3u8"
# The first tenth of the lesson, to show that memory does not grow with it,
# and the first quarter: over HTTP/2 a tenth (20 segments) is fewer than the
# streams a lesson keeps in flight (32), which hold memory each.
first() {
    awk -v keep="$1" '/^#EXT-X-ENDLIST/ {next} /^s[0-9]+\.ts$/ {n++} {print} n == keep {exit}' \
        "$media/lesson.mp4.m3u8" > "$media/$2"
    echo "#EXT-X-ENDLIST" >> "$media/$2"
}
first $((segments / 10)) short.mp4.m3u8
first $((segments / 4)) quarter.mp4.m3u8
bytes=$(cat "$media"/s*.ts | wc -c)

# A CA and a certificate for 127.0.0.1 it signed, made for this run only.
tls=$work/tls
mkdir -p "$tls"
(
    cd "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
        -out ca.pem -days 2 -subj "/CN=bench CA"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key \
        -out server.csr -subj "/CN=127.0.0.1"
    echo "subjectAltName=IP:127.0.0.1" > server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2 \
        -extfile server.ext -out server.pem
) > /dev/null 2>&1

# Starts a server whose answers wait $1 ms; sets base to its URL.
serve() {
    local port=$work/port-$1
    "$build/bench/quorvel_bench_server" "$media" "$1" > "$port" &
    servers+=($!)
    for _ in $(seq 50); do [ -s "$port" ] && break; sleep 0.1; done
    base="http://127.0.0.1:$(cat "$port")/lesson"
    serve_tls "$1" h2 && h2base=$tlsbase
    serve_tls "$1" h1 --http1 && h1base=$tlsbase
}

# Starts the TLS server whose answers wait $1 ms, named $2, with the options
# that follow; sets tlsbase to its URL.
serve_tls() {
    local out=$work/tls-$2-$1
    node "$here/../testportal/tlsserver.js" --root "$media" --cert "$tls/server.pem" \
        --key "$tls/server.key" --delay "$1" "${@:3}" > "$out" &
    servers+=($!)
    for _ in $(seq 100); do grep -q '^PORT ' "$out" 2> /dev/null && break; sleep 0.1; done
    tlsbase="https://127.0.0.1:$(sed -n 's/^PORT //p' "$out" | head -n 1)"
}

# Runs a command once in a fresh output folder, after the disk has taken what
# the one before wrote; prints its wall seconds, peak RSS (KiB) and CPU seconds
# (user and system), or nothing when it failed.
measure() {
    rm -rf "$work/out" && mkdir -p "$work/out" && sync
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > /dev/null || return 0
    awk '{ printf "%s %s %.2f", $1, $2, $3 + $4 }' "$work/time"
}

# The median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The median of field $1 of the runs in $2, one a line.
column() { awk -v k="$1" 'NF { print $k }' <<< "$2" | median; }

# Whether the MP4 file $1 has its index (moov) before its media data (mdat).
index_first() {
    python3 - "$1" << 'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    boxes = []
    while True:
        head = f.read(8)
        if len(head) < 8:
            break
        size, kind = struct.unpack(">I4s", head)
        if size == 1:
            size = struct.unpack(">Q", f.read(8))[0] - 8
        boxes.append(kind.decode("latin-1"))
        f.seek(size - 8, 1)
print("yes" if "moov" in boxes and "mdat" in boxes and boxes.index("moov") < boxes.index("mdat") else "no")
PY
}

# Every segment in one curl process over one kept-alive connection.
curl_one() {
    local args=()
    for url in $(grep -v '^#' "$media/lesson.mp4.m3u8" | sed "s|^|$1/|"); do
        args+=(-o "$work/out/${url##*/}" "$url")
    done
    curl -sf --cacert "$tls/ca.pem" "${args[@]}"
}

aria() {
    grep -v '^#' "$media/lesson.mp4.m3u8" | sed "s|^|$1/|" > "$work/urls"
    aria2c -q -j "$2" -x 1 -s 1 --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false --ca-certificate="$tls/ca.pem" -d "$work/out" -i "$work/urls"
}

# Every segment in one curl process over HTTP/2, up to 100 at once.
curl_h2() {
    local args=()
    for url in $(grep -v '^#' "$media/lesson.mp4.m3u8" | sed "s|^|$1/|"); do
        args+=(-o "$work/out/${url##*/}" "$url")
    done
    curl -sf --no-progress-meter --http2 -Z --parallel-max 100 --cacert "$tls/ca.pem" "${args[@]}"
}

# The program's fetch from base $1 at $2 connections of playlist $3, the video
# written as $4 (mp4 or ts).
fetch() {
    SSL_CERT_FILE=$tls/ca.pem QUORVEL_CONNECTIONS=$2 QUORVEL_CONTAINER=$4 \
        "$build/bench/quorvel_bench_fetch" "$1/$3" "$work/out"
}

# One run of the command called $1 against base $2, or the TLS servers at
# $3 (HTTP/2 and HTTP/1.1) and $4 (HTTP/1.1 alone).
variant() {
    case $1 in
    h2fetch) fetch "$3" 6 lesson.mp4.m3u8 ts ;;
    h2short) fetch "$3" 6 short.mp4.m3u8 ts ;;
    h2quarter) fetch "$3" 6 quarter.mp4.m3u8 ts ;;
    h1fetch) fetch "$4" 6 lesson.mp4.m3u8 ts ;;
    h2curl) curl_h2 "$3" ;;
    h1curl) curl_one "$4" ;;
    h1aria) aria "$4" 6 ;;
    fetch?) fetch "$2" "${1#fetch}" lesson.mp4.m3u8 ts ;;
    aria?) aria "$2" "${1#aria}" ;;
    short) fetch "$2" 6 short.mp4.m3u8 ts ;;
    mp4) fetch "$2" 4 lesson.mp4.m3u8 mp4 ;;
    mp4short) fetch "$2" 4 short.mp4.m3u8 mp4 ;;
    curl) curl_one "$2" ;;
    ffmpeg) ffmpeg -v error -i "$2/lesson.mp4.m3u8" -c copy -f mpegts "$work/out/lesson.ts" ;;
    ffmpegmp4)
        ffmpeg -v error -i "$2/lesson.mp4.m3u8" -c copy -movflags +faststart \
            "$work/out/lesson.mp4"
        ;;
    esac
}

every=(fetch1 aria1 fetch4 aria4 fetch6 aria6 short mp4 ffmpegmp4 mp4short curl ffmpeg
       h2fetch h2short h2quarter h1fetch h2curl h1curl h1aria)
# ROWS="h2fetch h1fetch ..." times those alone; the others print "-".
read -r -a names <<< "${ROWS:-${every[*]}}"
declare -A runs_of result index paired
for wait in 0 "$delay"; do
    for name in "${every[@]}"; do result[$wait,$name]="- - -"; done
done
failures=""
export -f curl_one curl_h2 aria fetch variant
export media work build tls
for wait in 0 "$delay"; do
    serve "$wait"
    echo "timing with answers held back $wait ms, $runs rounds..." >&2
    index[$wait]=yes
    for _ in $(seq "$runs"); do
        for name in "${names[@]}"; do
            run=$(measure bash -c 'variant "$0" "$1" "$2" "$3"' "$name" "$base" "$h2base" \
                "$h1base")
            runs_of[$wait,$name]+="$run"$'\n'
            [ -n "$run" ] || failures+="$name failed once at $wait ms"$'\n'
            if [ "$name" = mp4 ] &&
                [ "$(index_first "$work/out/bench/bench-lesson-B1.mp4")" != yes ]; then
                index[$wait]=no
            fi
        done
        # This round's MP4 fetch against ffmpeg's MP4 remux just after it.
        [[ " ${names[*]} " == *" mp4 "* && " ${names[*]} " == *" ffmpegmp4 "* ]] || continue
        read -r mp4wall _ mp4cpu <<< "$(tail -n 2 <<< "${runs_of[$wait,mp4]}" | head -n 1)"
        read -r ffwall _ ffcpu <<< "$(tail -n 2 <<< "${runs_of[$wait,ffmpegmp4]}" | head -n 1)"
        paired[$wait,wall]+="$(awk -v a="$mp4wall" -v b="$ffwall" 'BEGIN { print a / b }') "
        paired[$wait,cpu]+="$(awk -v a="$mp4cpu" -v b="$ffcpu" 'BEGIN { print a / b }') "
    done
    for name in "${names[@]}"; do
        measured=${runs_of[$wait,$name]}
        if grep -q . <<< "$measured"; then
            result[$wait,$name]="$(column 1 "$measured") $(column 2 "$measured") $(column 3 "$measured")"
        fi
    done
done

# The whole lesson as one segment, remuxed while the window runs.
cat "$media"/s*.ts > "$work/one.ts"
echo "timing the window with one segment of $((bytes / 1048576)) MiB..." >&2
responsive=$(QT_QPA_PLATFORM=offscreen "$build/bench/quorvel_bench_responsiveness" 1 0 0 \
    "$work/one.ts" | sed -n 's/^while the video was made (\(.*\) s): longest gap \(.*\) ms$/\1 \2/p')

# The proof of the video read back before it is recorded, against the remux.
echo "timing the proof of the written video..." >&2
proof=$(RUNS=$runs "$build/bench/quorvel_bench_proof" "$media/lesson.mp4.m3u8" "$work")
share() { sed -n "s/^proof of the $1: .*, \(.*\) % of the remux$/\1/p" <<< "$proof"; }

seconds() { echo "${result[$1]%% *}"; }
mib() {
    local rest=${result[$1]#* }
    [[ ${rest%% *} =~ ^[0-9]+$ ]] && echo $((${rest%% *} / 1024)) || echo -
}
# The difference of two figures, or "-" when one is missing.
difference() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else print a - b }'; }
cpu() { echo "${result[$1]##* }"; }
printf 'lesson: %d segments, %d MiB on 127.0.0.1; median of %d runs in rounds\n' "$segments" \
    $((bytes / 1048576)) "$runs"
printf '%-44s %8s %8s %8s %10s %8s %8s\n' "" "0 ms: s" "CPU s" "MiB" "$delay ms: s" "CPU s" \
    "MiB"
row() {
    printf '%-44s %8s %8s %8s %10s %8s %8s\n' "$1" "$(seconds "0,$2")" "$(cpu "0,$2")" \
        "$(mib "0,$2")" "$(seconds "$delay,$2")" "$(cpu "$delay,$2")" "$(mib "$delay,$2")"
}
for n in 1 4 6; do row "quorvel fetch + join, $n connections" "fetch$n"; done
row "quorvel, a tenth of it, 6 connections" short
row "quorvel fetch + MP4 remux, 4 connections" mp4
row "quorvel MP4, a tenth of it, 4 connections" mp4short
row "one curl, kept alive (fetch only)" curl
row "ffmpeg -c copy" ffmpeg
row "ffmpeg -c copy -movflags +faststart (MP4)" ffmpegmp4
for n in 1 4 6; do row "aria2c, $n connections (fetch only)" "aria$n"; done
row "quorvel over HTTP/2 (TLS)" h2fetch
row "quorvel over HTTP/2, a tenth of it" h2short
row "quorvel over HTTP/2, a quarter of it" h2quarter
row "quorvel over HTTP/1.1 with TLS, 6 connections" h1fetch
row "curl --http2 -Z --parallel-max 100 (TLS)" h2curl
row "one curl over HTTP/1.1 with TLS, kept alive" h1curl
row "aria2c over HTTP/1.1 with TLS, 6 connections" h1aria

quotient() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }'; }
ratio() { quotient "$(seconds "$1")" "$(seconds "$2")"; }
# The median of one round's ratios, the MP4 fetch over ffmpeg's MP4 remux.
pairedratio() {
    [ -n "${paired[$1]:-}" ] || { echo -; return; }
    tr ' ' '\n' <<< "${paired[$1]}" | grep . | median | awk '{ printf "%.2f", $1 }'
}
echo
echo "targets:"
echo "  $delay ms, 6 connections / aria2c at 6:   $(ratio "$delay,fetch6" "$delay,aria6")  (at most 1.2)"
echo "  $delay ms, ffmpeg -c copy / 6 connections: $(ratio "$delay,ffmpeg" "$delay,fetch6")  (at least 3.5)"
echo "  0 ms, 4 connections / kept-alive curl:   $(ratio "0,fetch4" "0,curl")  (at most 1.3)"
echo "  0 ms, 1 connection / kept-alive curl:    $(ratio "0,fetch1" "0,curl")"
echo "  peak memory, whole lesson - a tenth:     $(difference "$(mib 0,fetch6)" "$(mib 0,short)") MiB  (a few)"
echo "  0 ms, 4 connections, MP4 / joined:       $(ratio "0,mp4" "0,fetch4")  (at most 1.5)"
echo "  MP4 peak memory, whole lesson - a tenth: $(difference "$(mib 0,mp4)" "$(mib 0,mp4short)") MiB  (a few)"
echo "  0 ms, MP4 / ffmpeg +faststart, wall:     $(pairedratio 0,wall)  (at most 1.2)"
echo "  0 ms, MP4 / ffmpeg +faststart, CPU:      $(pairedratio 0,cpu)  (at most 1.0)"
echo "  $delay ms, MP4 / ffmpeg +faststart, wall:    $(pairedratio "$delay,wall")"
echo "  $delay ms, MP4 / ffmpeg +faststart, CPU:     $(pairedratio "$delay,cpu")"
echo "  MP4 index first (0 ms, $delay ms):          ${index[0]}, ${index[$delay]}  (yes)"
cpuratio() { quotient "$(cpu "$1")" "$(cpu "$2")"; }
echo "  $delay ms, HTTP/2 / HTTP/1.1 with TLS at 6:  $(ratio "$delay,h2fetch" "$delay,h1fetch")  (at most 0.5)"
echo "  $delay ms, HTTP/2 / curl --http2 -Z:        $(ratio "$delay,h2fetch" "$delay,h2curl")  (at most 1.2)"
echo "  $delay ms, HTTP/2 / aria2c TLS at 6:        $(ratio "$delay,h2fetch" "$delay,h1aria")"
echo "  0 ms, HTTP/2 CPU / curl --http2 -Z CPU:  $(cpuratio "0,h2fetch" "0,h2curl")  (at most 1.5)"
echo "  0 ms, HTTP/1.1 TLS CPU / curl TLS CPU:   $(cpuratio "0,h1fetch" "0,h1curl")  (at most 1.5)"
# What TLS alone adds: each program's CPU over TLS less its CPU over plain
# HTTP for the same connections, which leaves out the work the program does
# beyond fetching (the piece checks, the join, the syncs).
tlscost() { difference "$(cpu "0,$1")" "$(cpu "0,$2")"; }
echo "  0 ms, TLS's own CPU, HTTP/1.1 at 6 / curl: $(quotient "$(tlscost h1fetch fetch6)" "$(tlscost h1curl curl)")  ($(tlscost h1fetch fetch6) s / $(tlscost h1curl curl) s)"
echo "  0 ms, TLS and HTTP/2's own CPU / curl's:  $(quotient "$(tlscost h2fetch fetch6)" "$(tlscost h2curl curl)")  ($(tlscost h2fetch fetch6) s / $(tlscost h2curl curl) s)"
echo "  HTTP/2 peak memory, whole - a tenth:     $(difference "$(mib 0,h2fetch)" "$(mib 0,h2short)") MiB  (fewer streams in a tenth)"
echo "  HTTP/2 peak memory, whole - a quarter:   $(difference "$(mib 0,h2fetch)" "$(mib 0,h2quarter)") MiB  (a few)"
echo "  proof of the video / its remux, CPU:    MP4 $(share "MP4 file") %, .ts $(share "joined .ts") %  (at most 5 %)"
echo "  window, one-segment lesson remuxed in ${responsive% *} s: longest event-loop gap ${responsive#* } ms  (under 100)"
if [ -n "$failures" ]; then
    echo
    echo "failed runs (left out of the medians):"
    grep . <<< "$failures" | sort | uniq -c | sed 's/^/  /'
fi
