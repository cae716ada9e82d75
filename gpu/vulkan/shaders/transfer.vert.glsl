#version 450
// Ownership transfer rectangles: positions already in clip space.

layout(location = 0) in vec2 xe_position;

out gl_PerVertex {
  vec4 gl_Position;
};

void main() { gl_Position = vec4(xe_position, 0.0, 1.0); }
