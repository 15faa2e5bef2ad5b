#version 330

// Drunk vision. The whole frame sways, ripples a little, and the red and
// blue channels drift apart from green. `strength` comes from the game:
// 0.00045 after the first drink up to 0.00135 when the batter is legless,
// so k below runs from 0.1 (barely there) to 1.0 (seeing double).
// The split stays small next to the ball so a pitch can still be followed.

in vec2 fragTexCoord;
in vec4 fragColor;

uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform float seconds;
uniform float strength;

out vec4 finalColor;

void main()
{
    float k = clamp((strength - 0.00035) / 0.001, 0.0, 1.0);
    vec2 texel = 1.0 / vec2(textureSize(texture0, 0));
    vec2 uv = fragTexCoord;
    float t = seconds;

    // Slow sway of the whole view (up to about 6 px) plus a finer ripple
    // that only shows once the batter is well gone.
    vec2 sway = vec2(sin(t * 0.83 + uv.y * 2.7), cos(t * 0.61 + uv.x * 2.1));
    vec2 ripple = vec2(sin(uv.y * 21.0 + t * 2.3), sin(uv.x * 17.0 - t * 1.9));
    uv += (sway * 6.0 * k + ripple * 2.5 * k * k) * texel;

    // Colour split: a direction that turns slowly, a length that breathes.
    // About 2 px at k = 0.1, 9 to 12 px at k = 1.
    float a = t * 0.47;
    vec2 dir = vec2(cos(a), 0.6 * sin(a * 1.3));
    float len = (1.0 + 11.0 * k) * (0.8 + 0.2 * sin(t * 1.7));
    vec2 off = dir * len * texel;

    float r = texture(texture0, uv + off).r;
    float g = texture(texture0, uv).g;
    float b = texture(texture0, uv - off).b;

    // A faint warm ghost of the picture, offset the other way, for a hint
    // of double vision at the top levels.
    vec3 ghost = texture(texture0, uv + vec2(off.y, -off.x) * 0.8).rgb;
    vec3 col = mix(vec3(r, g, b), ghost, 0.18 * k * k);

    finalColor = vec4(col * colDiffuse.rgb * fragColor.rgb, 1.0);
}
