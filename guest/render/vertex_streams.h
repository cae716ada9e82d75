#pragma once

// Typed writers over a draw batch's first three stream pointers: positions
// (four floats a vertex), texture coordinates (two floats) and colours (one
// word). Each writer advances its own pointer; Store puts the three back
// into the batch for its submission.

#include "guest/kit/kit.h"
#include "guest/platform/dynamic_geometry.h"

namespace corvale::guest::render {

class VertexStreams {
 public:
  VertexStreams(Guest& g, u32 batch) : g_(g), batch_(batch) {
    const platform::DynamicDraw& draw = g.At(Ptr<platform::DynamicDraw>(batch));
    positions_ = draw.stream_pointers[0];
    coordinates_ = draw.stream_pointers[1];
    colours_ = draw.stream_pointers[2];
  }

  // x, y and z; the fourth word of the position is left as it was.
  void Position(float x, float y, float z) {
    g_.Write<float>(positions_, x);
    g_.Write<float>(positions_ + 4, y);
    g_.Write<float>(positions_ + 8, z);
    positions_ += 16;
  }
  // All four words, copied from a vector in guest memory.
  void PositionFrom(u32 vector) {
    for (u32 i = 0; i < 16; i += 4) g_.Write<u32>(positions_ + i, g_.Read<u32>(vector + i));
    positions_ += 16;
  }
  void Coordinates(float u, float v) {
    g_.Write<float>(coordinates_, u);
    g_.Write<float>(coordinates_ + 4, v);
    coordinates_ += 8;
  }
  void Colour(u32 colour) {
    g_.Write<u32>(colours_, colour);
    colours_ += 4;
  }

  void Store() {
    platform::DynamicDraw& draw = g_.At(Ptr<platform::DynamicDraw>(batch_));
    draw.stream_pointers[0] = positions_;
    draw.stream_pointers[1] = coordinates_;
    draw.stream_pointers[2] = colours_;
  }

 private:
  Guest& g_;
  u32 batch_;
  u32 positions_ = 0, coordinates_ = 0, colours_ = 0;
};

}  // namespace corvale::guest::render
