// Spectrum bars: the music's spectrum as a row of bars rising from the bottom of the screen,
// green at the foot and warm at the top, with a soft glow above each bar.
//
// The input picture is 512 x 2: row 0 (v = 0.25) the spectrum from 0 to about 11 kHz, each
// texel its level from -72 dB (0) to -24 dB (1); row 1 (v = 0.75) the waveform.

uniform float3 _iResolution;
uniform float _iTime;

#define iChannel0 textureMain

const float barCount = 48.0;

// Bar b reads further up the spectrum the further right it stands, squared, so that the bass
// and the voice get most of the bars and the treble the few on the right.
float barLevel(float bar) {
    float position = (bar + 0.5) / barCount;
    return texture(iChannel0, float2(position * position * 0.8, 0.25)).r;
}

float4 st_main(VOut input) {
    float2 uv = float2(input.texcoord.x, 1.0 - input.texcoord.y);   // y up
    float bar = floor(uv.x * barCount);
    float across = frac(uv.x * barCount);
    float inside = step(0.12, across) * step(across, 0.88);
    float level = barLevel(bar);

    float3 foot = float3(0.05, 0.85, 0.55);
    float3 top = float3(1.0, 0.3, 0.45);
    // The colours drift slowly with time so a quiet passage still moves a little.
    float drift = 0.5 + 0.5 * sin(_iTime * 0.3 + bar * 0.15);
    float3 colour = lerp(foot, top, saturate(uv.y + 0.15 * drift));

    float lit = inside * step(uv.y, level);
    float glow = inside * (1.0 - lit) * 0.3 * exp(-14.0 * max(uv.y - level, 0.0));
    return float4(colour * (lit + glow), 1.0);
}
