#version 100

// Generated from tools/gen/shader/chroma.fs for the browser build (WebGL 1).
#ifdef GL_FRAGMENT_PRECISION_HIGH
// The clock runs for minutes: keep its sines smooth where the GPU can.
precision highp float;
#else
precision mediump float;
#endif

// Drunk vision. `strength` comes from the game: 0.00045 after the first
// drink up to 0.00135 when the batter is legless, so k below runs from 0.1
// to 1.0. The drink is carried by slow movement, not by a broken picture:
// the view wobbles and breathes, a soft blurred ghost drifts beside it, the
// edges darken, and the red and blue channels part by only 1 px at the first
// drink and 3 px at the last, so the ball, the batter and the HUD numbers
// stay readable all the way.
//
// The generator also writes a WebGL 1 twin of this file for the browser
// build: it swaps the declarations and texture calls, and replaces the
// frame-size lookup below with the fixed 1280 x 960 frame.

varying vec2 fragTexCoord;
varying vec4 fragColor;

uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform float seconds;
uniform float strength;

// The frame at uv, held to its edges: the frame texture repeats, and a
// look past the top must not pick up the controls line from the bottom.
vec3 at(vec2 uv, vec2 texel)
{
    return texture2D(texture0, clamp(uv, texel * 0.5, 1.0 - texel * 0.5)).rgb;
}

// A blurred look at the frame: five taps in a small cross.
vec3 soft(vec2 uv, vec2 texel, float spread)
{
    vec3 c = at(uv, texel) * 0.4;
    c += at(uv + vec2(spread, 0.0) * texel, texel) * 0.15;
    c += at(uv - vec2(spread, 0.0) * texel, texel) * 0.15;
    c += at(uv + vec2(0.0, spread) * texel, texel) * 0.15;
    c += at(uv - vec2(0.0, spread) * texel, texel) * 0.15;
    return c;
}

void main()
{
    float k = clamp((strength - 0.00035) / 0.001, 0.0, 1.0);
    vec2 texel = vec2(1.0 / 1280.0, 1.0 / 960.0);
    vec2 uv = fragTexCoord;
    float t = seconds;

    // Breathing: the view swells and settles about once every four seconds.
    float breath = sin(t * 1.55);
    uv = 0.5 + (uv - 0.5) * (1.0 - 0.006 * k * (0.5 + 0.5 * breath));

    // Slow wobble of the whole view, up to about 10 px at the top level, and
    // a long-wave ripple on top once the batter is well gone.
    vec2 sway = vec2(sin(t * 0.83 + uv.y * 2.7), cos(t * 0.61 + uv.x * 2.1));
    vec2 ripple = vec2(sin(uv.y * 9.0 + t * 1.3), sin(uv.x * 7.0 - t * 1.1));
    uv += (sway * 10.0 * k + ripple * 3.0 * k * k) * texel;

    // Colour split: a slowly turning direction, 1 px at k = 0.1, 3 px at k = 1.
    float a = t * 0.37;
    vec2 dir = vec2(cos(a), 0.5 * sin(a * 1.3));
    float len = (0.78 + 2.2 * k) * (0.9 + 0.1 * breath);
    vec2 off = dir * len * texel;
    float r = at(uv + off, texel).r;
    float g = at(uv, texel).g;
    float b = at(uv - off, texel).b;
    vec3 col = vec3(r, g, b);

    // Double vision: a soft, blurred ghost that drifts out and back, up to
    // about 18 px away, never strong enough to hide what is in front.
    vec2 drift = vec2(sin(t * 0.71), cos(t * 0.53)) * (3.0 + 15.0 * k) * (0.6 + 0.4 * breath);
    vec3 ghost = soft(uv + drift * texel, texel, 1.5 + 2.5 * k);
    col = mix(col, ghost, 0.06 + 0.30 * k);

    // The edges of the view darken, a little more on each breath in.
    vec2 e = (fragTexCoord - 0.5) * vec2(1.0, 0.8);
    float edge = smoothstep(0.25, 0.72, length(e));
    col *= 1.0 - edge * k * (0.5 + 0.1 * breath);

    gl_FragColor = vec4(col * colDiffuse.rgb * fragColor.rgb, 1.0);
}
