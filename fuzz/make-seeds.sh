#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets, one folder per target: small valid files written by
# the program's own writers (fuzz_seed_writer), audio made with sox and ffmpeg, and every
# regression input.
#   fuzz/make-seeds.sh <build folder> [output folder]    (default <build folder>/fuzz/seeds)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: make-seeds.sh <build folder> [output folder]}
out=${2:-$build/fuzz/seeds}

rm -rf "$out"
mkdir -p "$out"
"$build/fuzz/fuzz_seed_writer" "$out"

# A few hundred milliseconds of tone at low rates keep every file to a few kilobytes.
audio="$out/decoder"
mkdir -p "$audio"
sox -n -r 8000 -c 1 -b 16 "$audio/mono16.wav" synth 0.1 sine 440
sox -n -r 11025 -c 2 -b 24 "$audio/stereo24.wav" synth 0.05 sine 440 sine 660
sox -n -r 8000 -c 2 -e floating-point -b 32 "$audio/float.wav" synth 0.05 sine 300
sox -n -r 8000 -c 1 -b 8 "$audio/unsigned8.aiff" synth 0.1 square 200
sox -n -r 8000 -c 1 -b 16 "$audio/mono.flac" synth 0.2 sine 440
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" \
  -c:a libmp3lame -b:a 16k "$audio/mono.mp3"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2" -ac 2 \
  -c:a aac -b:a 24k "$audio/stereo.m4a"

# The default skin we ship, as the loader's richest valid input.
mkdir -p "$out/skin_xml"
cp "$here/../resources/skins/NorvikDecks.xml" "$out/skin_xml/"

for folder in "$here"/regressions/*/; do
  target=$(basename "$folder")
  mkdir -p "$out/$target"
  cp "$folder"* "$out/$target/" 2>/dev/null || true
done
echo "$out"
