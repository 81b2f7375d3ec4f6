#!/bin/bash
# Makes the factory sampler bank: eight short sounds synthesised with sox, and the sampler.xml
# that puts them into the slots on the first run. Paths in the file are relative to the Samples
# folder. Run from the repository root; needs sox.
set -euo pipefail
out=resources/samples
mkdir -p "$out"
fmt=(-r 44100 -c 1 -b 16)

# Air horn: three detuned saw waves with a fast wobble, cut off hard.
sox -n "${fmt[@]}" "$out/horn.wav" synth 1.2 sawtooth 466 sawtooth 470 sawtooth 698 remix - \
    tremolo 18 30 fade q 0.01 1.2 0.08 gain -n -3
# Siren: a sine swept up and down twice.
sox -n "${fmt[@]}" "$out/siren.wav" synth 1.6 sine 600-1300 synth 1.6 sine fmod 0.5-0.5 \
    fade q 0.05 1.6 0.1 gain -n -4
# Laser: a square wave falling fast.
sox -n "${fmt[@]}" "$out/laser.wav" synth 0.35 square 2400-180 fade q 0.005 0.35 0.1 gain -n -6
# Kick: a sine falling from 150 Hz with a short decay.
sox -n "${fmt[@]}" "$out/kick.wav" synth 0.4 sine 150-45 fade q 0.002 0.4 0.35 gain -n -1
# Snare: noise and a 190 Hz body, band-limited.
sox -n "${fmt[@]}" "$out/snare.wav" synth 0.25 noise synth 0.25 sine mix 190 highpass 400 \
    fade q 0.001 0.25 0.22 gain -n -2
# Clap: three quick noise bursts.
sox -n "${fmt[@]}" "$out/clap_part.wav" synth 0.012 noise bandpass 1200 800 fade q 0.001 0.012 0.01
sox -n "${fmt[@]}" "$out/clap_tail.wav" synth 0.2 noise bandpass 1200 800 fade q 0.001 0.2 0.19
sox "$out/clap_part.wav" "$out/clap_part.wav" "$out/clap_part.wav" "$out/clap_tail.wav" "$out/clap.wav" gain -n -2
rm "$out/clap_part.wav" "$out/clap_tail.wav"
# Riser: noise swept up through a band-pass over two beats at 120 BPM.
sox -n "${fmt[@]}" "$out/riser.wav" synth 1.0 pinknoise synth 1.0 sine amod 0.5-8 \
    highpass 300 fade q 0.8 1.0 0.02 gain -n -4
# Beat loop: four beats at 120 BPM (exactly 88,200 frames), a kick on every beat and a hat between.
sox -n "${fmt[@]}" "$out/hat.wav" synth 0.05 noise highpass 7000 fade q 0.001 0.05 0.045 gain -n -10
sox "$out/kick.wav" "$out/kick_beat.wav" pad 0 0.1 trim 0 0.25
sox "$out/hat.wav" "$out/hat_beat.wav" pad 0 0.2 trim 0 0.25
sox "$out/kick_beat.wav" "$out/hat_beat.wav" "$out/kick_beat.wav" "$out/hat_beat.wav" \
    "$out/kick_beat.wav" "$out/hat_beat.wav" "$out/kick_beat.wav" "$out/hat_beat.wav" "$out/loop.wav" \
    trim 0 88200s
rm "$out/hat.wav" "$out/kick_beat.wav" "$out/hat_beat.wav"

# Slot, file, beats, auto-sync, loop.
{
    printf '\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\n<sampler version="2">\n'
    while read -r index file beats sync loop; do
        printf '<sample index="%s" file="%s" beats="%s" autosync="%s" loop="%s" pitch="0" volume="127" />\n' \
            "$index" "$file" "$beats" "$sync" "$loop"
    done <<'BANK'
1 horn.wav 0 0 0
2 siren.wav 0 0 0
3 laser.wav 0 0 0
4 riser.wav 2 0 0
5 kick.wav 0 0 0
6 snare.wav 0 0 0
7 clap.wav 0 0 0
8 loop.wav 4 1 1
BANK
    printf '</sampler>\n'
} > "$out/sampler.xml"
