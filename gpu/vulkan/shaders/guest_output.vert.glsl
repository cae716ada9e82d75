#version 450
// The output rectangle of a paint effect as a four-vertex strip: corners
// top-left, top-right, bottom-left, bottom-right.

layout(push_constant) uniform VertexConstants {
  vec2 rect_offset;  // normalised device coordinates
  vec2 rect_size;
} vc;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(vc.rect_offset + vc.rect_size * corner, 0.0, 1.0);
}
