#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guest/core/objects.h"
#include "guest/input/controller.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::testing {

// A guest world with the title constants the input code reads, an input
// configuration and the stick and element range tables.
class InputTest : public guest::testing::GuestTest {
 protected:
  InputTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 100);
    env.PutTitle<float>(0x82001A3C, 255.0f);  // a digital control's full scale
    configuration = env.Alloc(256);
    g.Write<u32>(guest::core::title::kCameraSettings, configuration);
    g.Write<float>(configuration + offsetof(InputConfiguration, cursor_speed), 0.5f);
    g.Write<s32>(guest::core::title::kFrameWidth, 640);
    g.Write<s32>(guest::core::title::kFrameHeight, 480);
    g.Write<u32>(guest::input::title::kDoublePressInterval, 30);
    g.Write<s32>(guest::input::title::kRepeatDelay, 1000);
    g.Write<s32>(guest::input::title::kRepeatInterval, 1000);
  }

  // A live object of `size` bytes behind `handle`.
  u32 MakeObject(u32 size, u32 handle) {
    const u32 object = env.Alloc(size < 128 ? 128 : size);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }

  // A counted array with `count` words (the header word before the data).
  u32 CountedArray(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  u32 FloatArray(const std::vector<float>& values) {
    std::vector<u32> words;
    for (float v : values) words.push_back(std::bit_cast<u32>(v));
    return CountedArray(words);
  }

  u32 configuration = 0;
};

}  // namespace corvale::guest::input::testing
