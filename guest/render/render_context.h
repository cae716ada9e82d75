#pragma once

// The per-frame render record, the camera view record and the scene
// renderer's globals, with the routines that set them up, present cleared
// frames, build camera projections and bring up the graphics device.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// A rectangle {x, y, width, height} of the render context.
struct ContextRect {
  be<s32> x;
  be<s32> y;
  be<s32> width;
  be<s32> height;
};
GUEST_SIZE(ContextRect, 16);

// The render context: one frame's record, placed on its producer's stack.
// The platform front end (its state cache, presets, clears, programs and
// texture sources) reads and writes the same record.
struct RenderContext {
  u8 pad0a[4];
  be<u16> layer_mask;  // the layers' kinds that draw requests may name
  u8 pad0[6];
  be<u32> current_view;  // the view being drawn
  u8 pad0b[8];
  be<u32> main_surface;
  be<u32> second_surface;  // the render texture drawn into
  u8 pad1[4];
  be<u32> buffer_a;  // heap block, freed through its owning heap
  u8 pad2[0x282C - 0x28];
  be<s32> layer_count;
  be<u32> layers[8];  // render layer records, 0 = empty slot
  be<u32> pending_calls;  // linked calls run before the next view
  u8 pad2b[4];
  be<u32> buffer_b;  // 16 bytes into a heap object
  u8 pad3[0x4708 - 0x285C];
  ContextRect own_viewport;    // the whole target: the default rectangle
  ContextRect viewport_cache;  // the viewport last sent to the library
  ContextRect scissor_cache;   // the scissor last sent to the library
  u8 pad4[0x4758 - 0x4738];
  be<u8> stencil_select;     // non-zero swaps front and back culling
  be<u8> depth_bias_enable;
  u8 pad5[2];
  be<float> depth_bias_a[2];
  be<float> depth_bias_b[2];
  u8 pad6[4];
  be<float> draw_matrix[16];  // 4x4: the current draw's combined matrix
  be<float> matrix_b[16];
  be<float> vmx_matrix[16];
  be<float> matrix_rows[16];  // five vec with the effect float's row below
  be<float> effect_float[4];  // vec: its first lane a per-effect float
  // The shader parameter block (18192..19379 with the two surfaces above):
  // each slot is read by the binding program's sources.
  be<float> cosine_param[4];
  be<float> point[4];      // lanes 0..2 a point
  be<float> direction[4];  // lanes 0..2 a direction
  be<float> scaled_vectors[2][4];  // each times lane 0 of effect_float
  be<float> plane[4];      // normal, distance
  be<u32> texture_object;  // handle of a texture object
  u8 pad7[12];
  be<float> vector_a[4];
  be<float> vector_b[4];
  be<float> matrix_c[16];  // row 0 also a vector of its own
  be<u32> matrix_slot_words[4];  // one per matrix below
  be<float> matrix_slots[4][16];
  be<float> texel_size[4];  // vec {1/width, 1/height, 0, 0}
  be<u32> register_array;  // registers, four per entry
  be<u32> register_entries;
  u8 pad8a[4];
  be<u32> extra_texture;  // platform texture, 0 = none
  be<float> colour[4];
  be<float> scalars[3];
  u8 pad8b[4];
  be<float> vector_c[4];
  be<u32> texture_holder;  // its first word: an array of texture objects
  u8 pad8c[28];
  be<float> vector_d[4];
  be<float> pass_scale[4];  // written by each material pass
  be<float> vector_e[4];
  be<float> vectors_f[3][4];
  be<float> time_vector[4];
  be<u32> linked_handle;
  u8 pad8d[12];
  be<float> screen_vector[4];
  be<float> vector_g[4];
  be<u8> depth_pair_select;  // non-zero: the view's own depth pair
  u8 pad9[15];
  be<float> vector_h[4];
  be<u32> vertex_program;
  be<u32> pixel_program;
  // The material pass last applied: material, override, pass, argument A.
  be<u32> applied_pass[4];
  u8 pad10[8];
  // The frame options O1-O7.
  be<u32> option_o1;  // also the composer the view list draws through, and
                      // the resource object of the binding program and the layers
  be<u32> option_o2;
  be<u32> option_o3;  // also the colour binding word of a view's pass
  be<u8> option_o4;  // also the last value the fill-mode routine was given
  // From here one byte per object kind (0..): non-zero = not submitted.
  u8 pad11[6];
  be<u8> option_o5;
  be<u8> option_o6;
  u8 pad12[3];
  be<u32> option_o7;
  u8 pad13[4];
};
GUEST_OFFSET(RenderContext, layer_mask, 4);
GUEST_OFFSET(RenderContext, current_view, 12);
GUEST_OFFSET(RenderContext, main_surface, 0x18);
GUEST_OFFSET(RenderContext, second_surface, 0x1C);
GUEST_OFFSET(RenderContext, buffer_a, 0x24);
GUEST_OFFSET(RenderContext, layer_count, 10284);
GUEST_OFFSET(RenderContext, layers, 10288);
GUEST_OFFSET(RenderContext, pending_calls, 0x2850);
GUEST_OFFSET(RenderContext, buffer_b, 0x2858);
GUEST_OFFSET(RenderContext, own_viewport, 0x4708);
GUEST_OFFSET(RenderContext, viewport_cache, 0x4718);
GUEST_OFFSET(RenderContext, scissor_cache, 0x4728);
GUEST_OFFSET(RenderContext, stencil_select, 0x4758);
GUEST_OFFSET(RenderContext, depth_bias_enable, 0x4759);
GUEST_OFFSET(RenderContext, depth_bias_a, 0x475C);
GUEST_OFFSET(RenderContext, depth_bias_b, 0x4764);
GUEST_OFFSET(RenderContext, draw_matrix, 0x4770);
GUEST_OFFSET(RenderContext, matrix_b, 0x47B0);
GUEST_OFFSET(RenderContext, vmx_matrix, 0x47F0);
GUEST_OFFSET(RenderContext, matrix_rows, 0x4830);
GUEST_OFFSET(RenderContext, effect_float, 0x4870);
GUEST_OFFSET(RenderContext, cosine_param, 18560);
GUEST_OFFSET(RenderContext, point, 18576);
GUEST_OFFSET(RenderContext, direction, 18592);
GUEST_OFFSET(RenderContext, scaled_vectors, 18608);
GUEST_OFFSET(RenderContext, plane, 18640);
GUEST_OFFSET(RenderContext, texture_object, 18656);
GUEST_OFFSET(RenderContext, vector_a, 18672);
GUEST_OFFSET(RenderContext, vector_b, 18688);
GUEST_OFFSET(RenderContext, matrix_c, 0x4910);
GUEST_OFFSET(RenderContext, matrix_slot_words, 0x4950);
GUEST_OFFSET(RenderContext, matrix_slots, 0x4960);
GUEST_OFFSET(RenderContext, texel_size, 0x4A60);
GUEST_OFFSET(RenderContext, register_array, 19056);
GUEST_OFFSET(RenderContext, register_entries, 19060);
GUEST_OFFSET(RenderContext, extra_texture, 19068);
GUEST_OFFSET(RenderContext, colour, 19072);
GUEST_OFFSET(RenderContext, scalars, 19088);
GUEST_OFFSET(RenderContext, vector_c, 19104);
GUEST_OFFSET(RenderContext, texture_holder, 19120);
GUEST_OFFSET(RenderContext, vector_d, 19152);
GUEST_OFFSET(RenderContext, pass_scale, 19168);
GUEST_OFFSET(RenderContext, vector_e, 19184);
GUEST_OFFSET(RenderContext, vectors_f, 19200);
GUEST_OFFSET(RenderContext, time_vector, 19248);
GUEST_OFFSET(RenderContext, linked_handle, 19264);
GUEST_OFFSET(RenderContext, screen_vector, 0x4B50);
GUEST_OFFSET(RenderContext, vector_g, 19296);
GUEST_OFFSET(RenderContext, depth_pair_select, 19312);
GUEST_OFFSET(RenderContext, vector_h, 19328);
GUEST_OFFSET(RenderContext, vertex_program, 0x4B90);
GUEST_OFFSET(RenderContext, pixel_program, 0x4B94);
GUEST_OFFSET(RenderContext, applied_pass, 19352);
GUEST_OFFSET(RenderContext, option_o1, 0x4BB0);
GUEST_OFFSET(RenderContext, option_o2, 0x4BB4);
GUEST_OFFSET(RenderContext, option_o3, 0x4BB8);
GUEST_OFFSET(RenderContext, option_o4, 0x4BBC);
GUEST_OFFSET(RenderContext, option_o5, 0x4BC3);
GUEST_OFFSET(RenderContext, option_o6, 0x4BC4);
GUEST_OFFSET(RenderContext, option_o7, 0x4BC8);
GUEST_SIZE(RenderContext, 19408);

// A plane {a, b, c, d} of a view volume.
struct ViewPlane {
  be<float> a;
  be<float> b;
  be<float> c;
  be<float> d;
};
GUEST_SIZE(ViewPlane, 16);

// The camera view record.
struct CameraView {
  be<u32> flags;  // camera_view::kFlag... bits
  u8 pad0[4];
  ContextRect viewport;
  u8 pad1[8];
  ViewPlane local_volume[6];  // the near plane first, then the far plane
  ViewPlane world_volume[6];
  be<float> zoom_ratio;
  u8 pad2[12];
  be<float> world_matrix[16];
  be<float> projection[16];
  be<float> world_to_clip[16];
  be<float> third_matrix[16];
  be<s32> defaults_index;  // also the packed colour
  be<float> depth_near;
  be<float> depth_far;
  u8 pad3[20];
  be<float> default_vectors[4][4];  // +528, +544, +560, +576
  be<u32> cleared_a;
  be<float> depth_scale;
  be<u32> cleared_b;
  be<u32> cleared_c;
  be<u32> tracked_in;
  be<u32> tracked_object;
  be<u32> entry_block[48];  // eight u32, then eight 20-byte entries
  u8 pad5[912 - 808];       // a holder that embeds one at +16 goes on at +928
};
GUEST_OFFSET(CameraView, flags, 0);
GUEST_OFFSET(CameraView, viewport, 8);
GUEST_OFFSET(CameraView, viewport.width, 16);
GUEST_OFFSET(CameraView, viewport.height, 20);
GUEST_OFFSET(CameraView, local_volume, 32);
GUEST_OFFSET(CameraView, local_volume[0].d, 44);
GUEST_OFFSET(CameraView, local_volume[1].d, 60);
GUEST_OFFSET(CameraView, world_volume, 128);
GUEST_OFFSET(CameraView, zoom_ratio, 224);
GUEST_OFFSET(CameraView, world_matrix, 240);
GUEST_OFFSET(CameraView, projection, 304);
GUEST_OFFSET(CameraView, world_to_clip, 368);
GUEST_OFFSET(CameraView, third_matrix, 432);
GUEST_OFFSET(CameraView, defaults_index, 496);
GUEST_OFFSET(CameraView, depth_near, 500);
GUEST_OFFSET(CameraView, depth_far, 504);
GUEST_OFFSET(CameraView, default_vectors, 528);
GUEST_OFFSET(CameraView, cleared_a, 592);
GUEST_OFFSET(CameraView, depth_scale, 596);
GUEST_OFFSET(CameraView, cleared_b, 600);
GUEST_OFFSET(CameraView, cleared_c, 604);
GUEST_OFFSET(CameraView, tracked_in, 608);
GUEST_OFFSET(CameraView, tracked_object, 612);
GUEST_OFFSET(CameraView, entry_block, 616);
GUEST_SIZE(CameraView, 912);

// The camera view's flag bits.
namespace camera_view {
inline constexpr u32 kFlagPixelBox = 0x01;
inline constexpr u32 kFlagStale = 0x04;
inline constexpr u32 kFlagForcedOnce = 0x08;
inline constexpr u32 kFlagForcedLast = 0x20;
inline constexpr u32 kFlagDisplayPixels = 0x40;
}  // namespace camera_view

inline constexpr u32 kVolumeSize = 96;  // six 16-byte plane rows

// Camera settings record.
// The camera settings record.
struct CameraSettings {
  u8 pad0[16];
  be<u32> fast_interval;  // non-zero asks interval 1
  u8 pad1[28];
  be<u8> second_surface;
  u8 pad2[31];
  be<float> reference_angle;
  be<float> near;
  be<float> far;
};
GUEST_OFFSET(CameraSettings, fast_interval, 16);
GUEST_OFFSET(CameraSettings, second_surface, 48);
GUEST_OFFSET(CameraSettings, reference_angle, 80);
GUEST_OFFSET(CameraSettings, near, 84);
GUEST_OFFSET(CameraSettings, far, 88);

}  // namespace corvale::guest::render
