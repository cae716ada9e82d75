// Lines drawn in their reading order: hand-worked lines, and, where the
// system has GNU FriBidi (libfribidi.so.0, loaded at run time), the order
// its implementation of the bidirectional algorithm gives for many lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/dialogs/reading_order.h"
#include "runtime/base/platform.h"

namespace corvale::launcher {
namespace {

TEST(ReadingOrder, LinesAreDrawnInTheOrderTheyAreRead) {
  struct Case {
    const char* what;
    std::string logical;
    std::string visual;
  };
  const Case cases[] = {
      {"no right-to-left letter", "/home/Zo\xC3\xAB/x (1).iso", "/home/Zo\xC3\xAB/x (1).iso"},
      // rtl-עברית-é-العربية, the é with its combining accent after the e.
      {"a path with Hebrew, Arabic and a combining mark",
       "rtl-\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA-e\xCC\x81-\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
       "rtl-\xD7\xAA\xD7\x99\xD7\xA8\xD7\x91\xD7\xA2-e\xCC\x81-\xD8\xA9\xD9\x8A\xD8\xA8\xD8\xB1\xD8\xB9\xD9\x84\xD8\xA7"},
      // A Hebrew line: its words from the right, digits left to right in it,
      // its brackets mirrored.
      {"a right-to-left line with digits and brackets", "\xD7\x90\xD7\x91 (12) \xD7\x92",
       "\xD7\x92 (12) \xD7\x91\xD7\x90"},
      // A mark stays after its letter when the letters turn round.
      {"Hebrew with a point", "\xD7\xA9\xD7\x81\xD7\x9C", "\xD7\x9C\xD7\xA9\xD7\x81"},
      {"a Latin word in a Hebrew line", "\xD7\x90 abc \xD7\x91", "\xD7\x91 abc \xD7\x90"},
      {"bytes that are no UTF-8 stay", "\xFF\xD7\x90\xD7\x91", "\xD7\x91\xD7\x90\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VisualOrder(c.logical), c.visual);
  }
}

#if !defined(_WIN32)

// GNU FriBidi's log2vis, from its library as the system has it.
class FriBidi {
 public:
  using Log2Vis = int (*)(const uint32_t* text, int length, uint32_t* direction, uint32_t* visual,
                          int* logical_to_visual, int* visual_to_logical, uint8_t* levels);
  FriBidi() {
    if (library_.Load("libfribidi.so.0")) log2vis_ = reinterpret_cast<Log2Vis>(library_.GetRawSymbol("fribidi_log2vis"));
  }
  bool Works() const { return log2vis_ != nullptr; }
  // The characters' places in visual order, for a line whose direction is
  // its first strong letter's.
  std::vector<size_t> VisualPositions(const std::vector<uint32_t>& text) const {
    constexpr uint32_t kDirectionFromTheText = 0x40;  // FRIBIDI_PAR_ON
    uint32_t direction = kDirectionFromTheText;
    std::vector<uint32_t> visual(text.size());
    std::vector<int> to_logical(text.size());
    log2vis_(text.data(), static_cast<int>(text.size()), &direction, visual.data(), nullptr, to_logical.data(), nullptr);
    return std::vector<size_t>(to_logical.begin(), to_logical.end());
  }

 private:
  qel::platform::DynamicLibrary library_;
  Log2Vis log2vis_ = nullptr;
};

std::string Utf8(const std::vector<uint32_t>& text) {
  std::string out;
  for (const uint32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Lines of letters, digits, marks, spaces and punctuation of the kinds paths
// and the dialogs' texts hold, in both directions, ordered as FriBidi orders
// them. A mark comes only after a letter: after a bracket FriBidi 1.0 no
// longer pairs that bracket as the algorithm does.
TEST(ReadingOrder, OrdersLinesAsGnuFriBidiDoes) {
  const FriBidi fribidi;
  if (!fribidi.Works()) GTEST_SKIP() << "libfribidi.so.0 is not on this system";
  const std::vector<uint32_t> letters = {'a', 'Z', 0xE9, 0x05D0, 0x05E9, 0x05EA, 0x0627, 0x0644, 0x0639, 0x0410, 0x4E2D};
  const std::vector<uint32_t> others = {'0', '7', ' ', '-', '/', '.', ',', ':', '(', ')', '[', ']', '+',
                                        '%', '#', '_', '!', 0x0661, 0x0663, 0x06F5, 0x00A0};
  const std::vector<uint32_t> marks = {0x0301, 0x05B8, 0x064E};
  std::mt19937 random(271);
  for (int line = 0; line < 20000; ++line) {
    std::vector<uint32_t> text(1 + random() % 14);
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t pick = random() % 8;
      const bool after_letter = i > 0 && std::find(letters.begin(), letters.end(), text[i - 1]) != letters.end();
      text[i] = pick == 0 && after_letter ? marks[random() % marks.size()]
                : pick < 4               ? letters[random() % letters.size()]
                                         : others[random() % others.size()];
    }
    const std::string utf8 = Utf8(text);
    std::string codes;
    for (const uint32_t c : text) codes += fmt::format(" {:04X}", c);
    ASSERT_EQ(VisualPositions(utf8), fribidi.VisualPositions(text)) << codes;
  }
}

#endif

}  // namespace
}  // namespace corvale::launcher
