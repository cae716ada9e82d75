// Fuzzes the camera stack body's bit-stream read: the input is the stream's
// buffer. The read writes only inside the body, never past the stream's
// capacity into the bytes behind it, and always returns.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "guest/core/testing/fuzz_loads.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/script/flow/camera_stack_body.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kGuard = 64;

class CameraStackBodyWorld : public core::testing::HeapTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    const u32 capacity = static_cast<u32>(size);
    const u32 buffer = guards_.New(capacity);
    if (capacity) std::memcpy(g.Host(buffer), data, capacity);
    const u32 body = guards_.New(flow::camera_body::kSize);
    std::memset(g.Host(body), 0, flow::camera_body::kSize);
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = static_cast<s32>(capacity);
    flow::CameraStackBodyReadBits(g, body, stream);
    guards_.Check(body, flow::camera_body::kSize);
    guards_.Check(buffer, capacity);
    for (u32 i = 0; i < capacity; ++i) {
      if (g.Read<u8>(buffer + i) != data[i]) __builtin_trap();
    }
    if (g.Read<u8>(body + flow::camera_body::kReceivedMark) != 1) __builtin_trap();
  }

 private:
  core::testing::GuardedBlocks guards_{env, kGuard};
};

}  // namespace
}  // namespace corvale::guest::script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::script::CameraStackBodyWorld world;
  world.Run(data, size);
  return 0;
}
