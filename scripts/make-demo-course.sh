#!/usr/bin/env bash
# Makes the demo course with the ffmpeg tool: six short chapters with picture and sound, each in
# three renditions (360p, 720p, 1080p) with a thumbnail, and course.json for lumatra-content.
#   scripts/make-demo-course.sh OUT_DIR [COLLECTION_ID]    (default collection 1000)
#   DEMO_SECONDS=N    each chapter's length (default 4)
# Does nothing when OUT_DIR already holds a complete course. Never reads its standard input: what
# comes after it (the console's commands) is left there.
set -euo pipefail

usage="usage: scripts/make-demo-course.sh OUT_DIR [COLLECTION_ID]   (DEMO_SECONDS=N: chapter length, default 4)"
case "${1:-}" in
    -h | --help) echo "$usage"; exit 0 ;;
    "" | -*) echo "$usage" >&2; exit 2 ;;
esac
out=$1
collection=${2:-1000}
seconds=${DEMO_SECONDS:-4}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "make-demo-course.sh: DEMO_SECONDS must be a whole number of seconds, not \"$seconds\"" >&2
    exit 2
fi

if [[ -f $out/course.json ]] && grep -q "\"collection\": \"$collection\"" "$out/course.json"; then
    exit 0
fi
mkdir -p "$out/media" "$out/thumbs"
echo "making the demo course: 6 chapters of ${seconds} s, 18 videos and 6 thumbnails, in $out" >&2

names=("Stance and Balance" "Footwork" "Guard Positions" "Straight Strikes" "Evasion" "Combinations")
patterns=(testsrc2 smptebars rgbtestsrc testsrc2 smptehdbars rgbtestsrc)
tones=(330 392 440 494 523 587)
declare -A heights=([360p]=360 [720p]=720 [1080p]=1080)

chapters=()
for i in "${!names[@]}"; do
    id=$((2001 + i))
    name=${names[$i]}
    echo "  chapter $((i + 1)) of ${#names[@]}: $name" >&2
    for quality in 360p 720p 1080p; do
        h=${heights[$quality]}
        w=$((h * 16 / 9))
        ffmpeg -nostdin -loglevel error -y \
            -f lavfi -i "${patterns[$i]}=size=${w}x${h}:rate=25:duration=${seconds}" \
            -f lavfi -i "sine=frequency=${tones[$i]}:sample_rate=44100:duration=${seconds}" \
            -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 \
            -c:a aac -b:a 96k -shortest -movflags +faststart \
            "$out/media/$id-$quality.mp4"
    done
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "${patterns[$i]}=size=320x180:rate=1:duration=1" \
        -frames:v 1 "$out/thumbs/$id.jpg"
    files=""
    for quality in 360p 720p 1080p; do
        files+="${files:+, }{\"quality\": \"$quality\", \"file\": \"media/$id-$quality.mp4\"}"
    done
    chapters+=("    {\"id\": $id, \"name\": \"$((i + 1)). $name\", \"type\": \"video\",
     \"short_description\": \"Chapter $((i + 1)) of the demo course\",
     \"description\": \"$name, shown slowly and then at full speed.\",
     \"created_at\": \"2026-01-0$((i + 1))T09:00:00+00:00\", \"duration\": $seconds,
     \"thumbnail\": \"thumbs/$id.jpg\", \"files\": [$files]}")
done

{
    echo "{\"collection\": \"$collection\", \"chapters\": ["
    for i in "${!chapters[@]}"; do
        sep=","
        if ((i == ${#chapters[@]} - 1)); then sep=""; fi
        echo "${chapters[$i]}$sep"
    done
    echo "]}"
} >"$out/course.json.tmp"
mv "$out/course.json.tmp" "$out/course.json"
