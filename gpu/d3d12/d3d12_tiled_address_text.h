#pragma once

// DXBC assembly text built line by line, and the guest's tiled addresses in
// it, shared by the shaders generated as text (texture loads, resolve
// copies).

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qel::gpu::d3d12 {

class ShaderText {
 public:
  template <typename... Args>
  void operator()(fmt::format_string<Args...> format, Args&&... args) {
    text_ += fmt::format(format, std::forward<Args>(args)...);
    text_ += '\n';
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// The byte address of block (x, y[, z]) of blocks of 2^b bytes in the 2D- or
// 3D-tiled layout into `out`, from scalar operands (the pitch in blocks and,
// for 3D, the height of a slice in block rows), with r1 as temporaries
// (`out` and the operands are none of them).
void EmitTiled2DAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y, uint32_t b,
                        std::string_view pitch);
void EmitTiled3DAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y,
                        std::string_view z, uint32_t b, std::string_view pitch, std::string_view z_stride);

}  // namespace qel::gpu::d3d12
