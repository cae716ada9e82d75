// Integer kernels over images of 32-bit pixels kept as a run of square
// faces: a 2x2 box downsample, the blend along two faces' shared edge and
// the average of three faces' pixels at a corner. Byte 0 of each written
// pixel is the fill byte; bytes 1-3 are the colour channels.
#include "guest/objects/objects_internal.h"

namespace corvale::guest::objects {

namespace {

constexpr u32 kPixel = 4;

u8 FillByte(u32 fill) { return static_cast<u8>((fill << 4) & 0xFF); }

s32 Step(s32 from, s32 to) { return (to > from) - (to < from); }

// Pixel (x, y) of face k.
u32 PixelAt(u32 image, u32 face_size, u32 width, u32 face, s32 x, s32 y) {
  return image + kPixel * face_size * face + kPixel * static_cast<u32>(x + y * static_cast<s32>(width));
}

}  // namespace

void DownsampleBox2x2(Guest& g, u32, u32 source, u32 destination, s32 width, u32 fill) {
  if (width <= 1) return;
  const s32 half = width / 2;
  const u8 fill_byte = FillByte(fill);
  const u32 row = kPixel * static_cast<u32>(width);
  u32 out = destination;
  for (s32 j = 0; j < half; ++j) {
    for (s32 i = 0; i < half; ++i) {
      const u32 top = source + row * static_cast<u32>(2 * j) + kPixel * static_cast<u32>(2 * i);
      g.Write<u8>(out, fill_byte);
      for (u32 c = 1; c < kPixel; ++c) {
        const u32 sum = g.Read<u8>(top + c) + g.Read<u8>(top + kPixel + c) + g.Read<u8>(top + row + c) +
                        g.Read<u8>(top + row + kPixel + c);
        g.Write<u8>(out + c, static_cast<u8>(sum >> 2));
      }
      out += kPixel;
    }
  }
}
GUEST_FUNCTION(0x820AB668, DownsampleBox2x2);

// Arguments past the eighth (face B and its two points) come from the
// caller's stack.
void BlendFaceEdge(Guest& g, u32, u32 image, u32 face_size, s32 width, u32 fill, u32 face_a, u32 start_a,
                   u32 end_a) {
  const u32 face_b = ReadStackArgument(g, 8), start_b = ReadStackArgument(g, 9), end_b = ReadStackArgument(g, 10);
  if (width <= 2) return;
  const s32 ax = g.Read<s32>(start_a), ay = g.Read<s32>(start_a + 4);
  const s32 bx = g.Read<s32>(start_b), by = g.Read<s32>(start_b + 4);
  const s32 sax = Step(ax, g.Read<s32>(end_a)), say = Step(ay, g.Read<s32>(end_a + 4));
  const s32 sbx = Step(bx, g.Read<s32>(end_b)), sby = Step(by, g.Read<s32>(end_b + 4));
  const u8 fill_byte = FillByte(fill);
  for (s32 k = 1; k <= width - 2; ++k) {
    const u32 a = PixelAt(image, face_size, static_cast<u32>(width), face_a, ax + k * sax, ay + k * say);
    const u32 b = PixelAt(image, face_size, static_cast<u32>(width), face_b, bx + k * sbx, by + k * sby);
    u8 blend[kPixel] = {fill_byte};
    for (u32 c = 1; c < kPixel; ++c) blend[c] = static_cast<u8>((g.Read<u8>(a + c) + g.Read<u8>(b + c)) >> 1);
    for (u32 c = 0; c < kPixel; ++c) {
      g.Write<u8>(a + c, blend[c]);
      g.Write<u8>(b + c, blend[c]);
    }
  }
}
GUEST_FUNCTION(0x820AB750, BlendFaceEdge);

void AverageFaceCorner(Guest& g, u32, u32 image, u32 face_size, s32 width, u32 fill, u32 face_p, u32 point_p,
                       u32 face_q) {
  const u32 point_q = ReadStackArgument(g, 8), face_r = ReadStackArgument(g, 9), point_r = ReadStackArgument(g, 10);
  const u32 faces[3] = {face_p, face_q, face_r};
  const u32 points[3] = {point_p, point_q, point_r};
  u32 pixels[3];
  for (u32 i = 0; i < 3; ++i) {
    pixels[i] = PixelAt(image, face_size, static_cast<u32>(width), faces[i], g.Read<s32>(points[i]),
                        g.Read<s32>(points[i] + 4));
  }
  u8 average[kPixel] = {FillByte(fill)};
  for (u32 c = 1; c < kPixel; ++c) {
    average[c] = static_cast<u8>((g.Read<u8>(pixels[0] + c) + g.Read<u8>(pixels[1] + c) + g.Read<u8>(pixels[2] + c)) / 3);
  }
  for (const u32 pixel : pixels) {
    for (u32 c = 0; c < kPixel; ++c) g.Write<u8>(pixel + c, average[c]);
  }
}
GUEST_FUNCTION(0x820AB8F0, AverageFaceCorner);

}  // namespace corvale::guest::objects
