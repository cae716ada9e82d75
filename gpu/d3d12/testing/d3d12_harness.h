#pragma once

// Runs DXBC containers on a Direct3D 12 device over lavapipe (vkd3d, on
// Windows the system's Direct3D 12, which under wine is vkd3d too): one
// compute dispatch, or one draw into float render targets, with a root
// signature of root constants and root buffer views, and reads the results
// back. The interface keeps the Direct3D 12 headers to the implementation.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/base/error.h"

namespace qel::gpu::d3d12::testing {

// A texture of RGBA 32-bit floats for a descriptor table.
struct TextureData {
  enum class Kind { k2DArray, k3D, kCube };
  Kind kind = Kind::k2DArray;
  uint32_t width = 1;
  uint32_t height = 1;
  // Layers of a 2D array, depth of a 3D texture; a cube has 6 faces.
  uint32_t depth = 1;
  uint32_t mip_levels = 1;
  // Every level in turn (layers or slices in order, rows, texels of four
  // floats).
  std::vector<float> texels;
  // When not 0: a shader resource view made by the caller on the harness's
  // device (the `ptr` of its CPU descriptor handle), copied into the table in
  // place of a texture of `texels`; its resource is in a shader resource
  // state.
  size_t view = 0;
};

// A sampler for a descriptor table.
struct SamplerData {
  bool linear = false;
  bool mip_linear = false;
  // 1 wrap, 3 clamp, 4 border (D3D12_TEXTURE_ADDRESS_MODE).
  uint32_t address = 3;
  float border[4] = {};
};

// One root parameter, visible to every stage.
struct RootParameter {
  // kTypedUnorderedAccess: a descriptor table of one R32_UINT buffer view of
  // `data`, read back like kUnorderedAccess. kTypedShaderResource: a
  // descriptor table of one read-only typed buffer view of `data`. Both with
  // `typed_components` 32-bit unsigned components an element (1, 2 or 4).
  enum class Type {
    kConstants,
    kConstantBuffer,
    kShaderResource,
    kUnorderedAccess,
    kTextures,
    kSamplers,
    kTypedUnorderedAccess,
    kTypedShaderResource
  };
  Type type = Type::kConstants;
  uint32_t shader_register = 0;
  uint32_t space = 0;
  // The constants, or the buffer's contents (a raw buffer view; an
  // unordered access buffer is read back after the work).
  std::vector<uint32_t> data;
  // kTextures and kSamplers: a descriptor table of these from
  // `shader_register` on, unbounded with `unbounded`.
  std::vector<TextureData> textures = {};
  std::vector<SamplerData> samplers = {};
  bool unbounded = false;
  uint32_t typed_components = 1;
};

// What a draw assembles: a primitive topology (a D3D_PRIMITIVE_TOPOLOGY
// value: 1 point list, 4 triangle list, 10 line list with adjacency, 33-64
// patch lists of 1-32 control points, which take a hull and a domain shader)
// and an optional geometry shader.
struct DrawPrimitives {
  uint32_t topology = 4;
  std::span<const uint8_t> geometry_shader = {};
  std::span<const uint8_t> hull_shader = {};
  std::span<const uint8_t> domain_shader = {};
};

class D3D12Harness {
 public:
  // A device on lavapipe; fails when vkd3d or lavapipe is missing.
  static Expected<std::unique_ptr<D3D12Harness>> Create();
  // A harness on the caller's device (an ID3D12Device*, referenced while the
  // harness lives), which draws with the caller's views.
  static Expected<std::unique_ptr<D3D12Harness>> CreateOnDevice(void* device);
  ~D3D12Harness();

  // One dispatch of the compute shader; the contents of every unordered
  // access buffer afterwards, in parameter order.
  Expected<std::vector<std::vector<uint32_t>>> Dispatch(std::span<const uint8_t> compute_shader,
                                                        std::span<const RootParameter> parameters, uint32_t groups_x,
                                                        uint32_t groups_y = 1, uint32_t groups_z = 1);

  // One draw of `vertex_count` vertices as a triangle list without vertex
  // buffers into `target_count` RGBA 32-bit float render targets of the size
  // given, cleared to 0; the texels of each target, row by row, four floats
  // each.
  // With `depth`, the draw also has a 32-bit float depth buffer cleared to
  // 1.0, written with every fragment (the comparison always passes), whose
  // values are returned there row by row. With `sample_count` above 1 the
  // targets are multisampled (without a depth buffer) and read back resolved:
  // the average of their samples. With `unordered_access`, the contents of
  // every unordered access buffer afterwards, in parameter order.
  Expected<std::vector<std::vector<float>>> Draw(std::span<const uint8_t> vertex_shader,
                                                 std::span<const uint8_t> pixel_shader,
                                                 std::span<const RootParameter> parameters, uint32_t vertex_count,
                                                 uint32_t width, uint32_t height, uint32_t target_count = 1,
                                                 std::vector<float>* depth = nullptr, uint32_t sample_count = 1,
                                                 std::vector<std::vector<uint32_t>>* unordered_access = nullptr,
                                                 const DrawPrimitives& primitives = {});

 private:
  struct Device;
  explicit D3D12Harness(std::unique_ptr<Device> device);
  std::unique_ptr<Device> device_;
};

}  // namespace qel::gpu::d3d12::testing
