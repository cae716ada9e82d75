#version 450
// One triangle over the whole viewport: (-1, -1), (3, -1), (-1, 3).
void main() {
  gl_Position = vec4(float((gl_VertexIndex >> 0) & 1) * 4.0 - 1.0, float((gl_VertexIndex >> 1) & 1) * 4.0 - 1.0,
                     0.0, 1.0);
}
