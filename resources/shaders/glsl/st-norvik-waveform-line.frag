// Waveform line: the last moments of the music drawn as a line across the screen, its colour
// warming with the bass.
//
// The input picture is 512 x 2: row 0 (v = 0.25) the spectrum, row 1 (v = 0.75) the waveform,
// each texel the sample from -1 (0) to 1 (1), silence at the middle.

uniform float3 _iResolution;
uniform float _iTime;

#define iChannel0 textureMain

float4 st_main(VOut input) {
    float2 uv = float2(input.texcoord.x, 1.0 - input.texcoord.y);   // y up
    float height = max(_iResolution.y, 1.0);
    float wave = texture(iChannel0, float2(uv.x, 0.75)).r;
    // The line is about three pixels thick whatever the output's size.
    float away = abs(uv.y - wave) * height;
    float line = 1.0 - smoothstep(1.0, 3.0, away);
    float halo = 0.25 * exp(-away / 18.0);

    float bass = texture(iChannel0, float2(0.01, 0.25)).r;
    float3 cool = float3(0.2, 0.65, 1.0);
    float3 warm = float3(1.0, 0.8, 0.25);
    float3 colour = lerp(cool, warm, bass);
    float pulse = 0.85 + 0.15 * sin(_iTime * 2.0);
    return float4(colour * (line + halo) * pulse, 1.0);
}
