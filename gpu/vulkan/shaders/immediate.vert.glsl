#version 450
// Overlay vertices: positions in coordinate-space units from the top left.

layout(push_constant) uniform Constants {
  vec2 coordinate_space_size_inv;
} pc;

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 color;
layout(location = 0) out vec2 out_texcoord;
layout(location = 1) out vec4 out_color;

void main() {
  gl_Position = vec4(position * pc.coordinate_space_size_inv * 2.0 - 1.0, 0.0, 1.0);
  out_texcoord = texcoord;
  out_color = color;
}
