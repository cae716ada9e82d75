#version 450
// The vertex colour times the overlay texture.

layout(set = 0, binding = 0) uniform sampler2D overlay_texture;
layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 result;

void main() { result = color * textureLod(overlay_texture, texcoord, 0.0); }
