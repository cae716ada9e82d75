/*
 * Runs a primitive processor against fake guest memory, registers and a write watch, and compares
 * the host draws it produces with a separately written model. A test writes guest indices and draw
 * registers, calls Process, then turns the result back into plain index values through one
 * decoder, whichever buffer holds them. Registers and services live as long as the test, so a
 * register set for one draw still holds for the next. The cache tests build on the same fixture
 * and tell a hit from a miss by the number of converted buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/registers.h"
#include "gpu/core/testing/host_primitive_processor.h"
#include "gpu/core/testing/recording_shared_memory.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

namespace reg = xenos::reg;
using testing::HostPrimitiveProcessor;
using testing::RecordingSharedMemory;
using Result = PrimitiveProcessor::ProcessingResult;
using IBType = PrimitiveProcessor::ProcessedIndexBufferType;
using P = PrimitiveType;

constexpr uint32_t kResetIndexRegister = 0x2103;
// Index values are masked to 24 bits or come from 16-bit storage, so this value cannot be mistaken
// for a real index.
constexpr uint32_t kMarker = 0xFFFFFFFF;  // a primitive restart in index lists
constexpr uint32_t kSourceDMA = 0;
constexpr uint32_t kSourceAuto = 2;

// What the host draws natively. A false value makes the processor convert fans, loops and quads to
// other types, or draw points and rectangles as expanded strips. Tests fill the fields by
// position, so reordering them would change the cases without a compile error: {true, false, true,
// true, true, true} lacks fans alone.
struct Caps {
  bool full32 = true, fans = true, loops = true, quads = true, points = true, rects = true;
};
// Conversions requested through the settings although the host may support the type. A conversion
// is expected when support is missing or when it is forced.
struct Force {
  bool fans = false, loops = false, quads = false;
};

// The host services, the shared memory and one processor per capability set.
class PrimitiveProcessorTest : public ::testing::Test {
 protected:
  // The settings are written before InitializeCommon because forced conversions already decide
  // what the built-in buffer contains. Each call replaces processor_, so a reference returned by
  // an earlier call no longer refers to a live object.
  HostPrimitiveProcessor& Make(Caps caps = {}, Force force = {}) {
    EXPECT_TRUE(settings_.force_convert_triangle_fans_to_lists.Set(force.fans));
    EXPECT_TRUE(settings_.force_convert_line_loops_to_strips.Set(force.loops));
    EXPECT_TRUE(settings_.force_convert_quad_lists_to_triangle_lists.Set(force.quads));
    processor_ = std::make_unique<HostPrimitiveProcessor>(regs_, settings_, memory_, watch_, shared_);
    EXPECT_TRUE(processor_->InitializeCommon(caps.full32, caps.fans, caps.loops, caps.quads, caps.points, caps.rects));
    return *processor_;
  }
  // The count occupies the upper 16 bits, so 65,535 is the largest that fits. An auto-indexed
  // triangle list (type 4) of 3 vertices gives 4 | 0x80 | 0x30000 = 0x00030084, and major mode 1
  // adds 0x100.
  void SetDraw(PrimitiveType type, uint32_t source, bool is32, uint32_t count, uint32_t major_mode = 0) {
    regs_.Set(reg::VGT_DRAW_INITIATOR,
              uint32_t(type) | source << 6 | major_mode << 8 | uint32_t(is32) << 11 | count << 16);
  }
  // The swap mode sits in the top two bits above the count. Four indices with mode 2 give
  // 0x80000004. The count is that of the buffer and may be smaller than the count drawn.
  void SetDMA(uint32_t base, uint32_t buffer_count, IndexEndian endian) {
    regs_.Set(reg::VGT_DMA_BASE, base);
    regs_.Set(reg::VGT_DMA_SIZE, buffer_count | uint32_t(endian) << 30);
  }
  // Writes the whole mode register, so bits other than the reset enable at bit 21 become zero.
  void SetReset(bool on, uint32_t value) {
    regs_.Set(reg::PA_SU_SC_MODE_CNTL, on ? 1u << 21 : 0);
    regs_.Set(kResetIndexRegister, value);
  }
  // Writes index values into guest memory in guest byte order.
  void WriteIndices(uint32_t base, const std::vector<uint32_t>& values, bool is32, IndexEndian endian) {
    // The data goes straight into memory without passing the write watch, so a cached conversion
    // of the same range is not dropped by it. Cache tests have to simulate the write separately.
    for (size_t i = 0; i < values.size(); ++i) {
      if (is32) {
        const uint32_t raw = SwapIndex32(values[i], endian);
        std::memcpy(memory_.data() + base + 4 * i, &raw, 4);
      } else {
        // Values wider than 16 bits lose their upper half here, so 0x12345 would be stored as
        // 0x2345.
        const uint16_t raw = SwapIndex16(uint16_t(values[i]), endian);
        std::memcpy(memory_.data() + base + 2 * i, &raw, 2);
      }
    }
  }
  // The host's view of a result's indices: values (24 bits for 32-bit
  // indices) and kMarker for restarts.
  std::vector<uint32_t> HostIndices(const Result& result) {
    // Decodes with the same swap functions that WriteIndices encodes with, as swapping twice
    // restores the value. The processor that produced the result must still be the current one,
    // since converted and built-in data are looked up through processor_.
    const uint8_t* data = nullptr;
    // The endianness is the vertex fetch's for guest and converted indices;
    // the built-in buffer is in host order.
    IndexEndian endian = result.host_index_endianness;
    switch (result.index_buffer_type) {
      case IBType::kGuestDMA:
        data = memory_.data() + result.guest_index_base;
        break;
      case IBType::kHostConverted:
        data = processor_->converted(result.host_index_buffer_handle).data;
        break;
      case IBType::kHostBuiltinForAuto:
      case IBType::kHostBuiltinForDMA:
        // For the built-in buffer the handle is a byte offset, because several index lists share
        // one allocation.
        data = processor_->builtin().data() + result.host_index_buffer_handle;
        endian = IndexEndian::kNone;
        break;
      default:
        // Draws without an index buffer have nothing to decode; their tests compare
        // host_draw_vertex_count instead.
        return {};
    }
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < result.host_draw_vertex_count; ++i) {
      if (result.host_index_format == PrimitiveProcessor::IndexFormat::kInt32) {
        uint32_t raw;
        std::memcpy(&raw, data + 4 * i, 4);
        // The restart test looks at the raw bits before any swap, which is sound because all ones
        // look the same in every byte order. With reset disabled, 0xFFFFFFFF is an ordinary index
        // and decodes to 0xFFFFFF.
        indices.push_back(result.host_primitive_reset_enabled && raw == 0xFFFFFFFF
                              ? kMarker
                              : SwapIndex32(raw, endian) & 0xFFFFFF);
      } else {
        uint16_t raw;
        std::memcpy(&raw, data + 2 * i, 2);
        indices.push_back(result.host_primitive_reset_enabled && raw == 0xFFFF
                              ? kMarker
                              : SwapIndex16(raw, endian));
      }
    }
    return indices;
  }

  // Declaration order matters: shared_ is built from memory_ and watch_, and processor_ comes last
  // so that it is destroyed while the services it was given still exist. Tests change registers
  // and settings after Make and expect the next draw to see them.
  XenosSettings settings_;
  xenos::RegisterFile regs_;
  app::testing::FakePhysicalMemory memory_{16 << 20};
  app::testing::FakeWriteWatch watch_;
  RecordingSharedMemory shared_{memory_, watch_};
  std::unique_ptr<HostPrimitiveProcessor> processor_;
};

// What a host must draw for a guest draw, written plainly from the rules.
struct Reference {
  bool ok = true;
  P host_type = P::kNone;
  uint32_t shader_type = 0;
  bool indexed = false;  // false: vertices 0 .. host_count - 1
  uint32_t host_count = 0;
  uint32_t closing_index = 0;
  std::vector<uint32_t> indices;
};

// Picks the host type first, then takes one of four routes: strips for expanded points and
// rectangles, unchanged draws, auto-indexed loops closed without an index buffer, and conversion
// run by run. For the auto source only the size of guest is used, not its values.
Reference ReferenceDraw(P type, uint32_t source, bool is32, bool reset_on, uint32_t reset_value, Caps caps,
                        Force force, const std::vector<uint32_t>& guest) {
  Reference ref;
  const bool fans = !caps.fans || force.fans, loops = !caps.loops || force.loops, quads = !caps.quads || force.quads;
  const uint32_t n = uint32_t(guest.size());
  switch (type) {
    case P::kPointList:
      ref.host_type = caps.points ? type : P::kTriangleStrip;
      ref.shader_type = caps.points ? 0 : 9;
      break;
    case P::kRectangleList:
      ref.host_type = caps.rects ? type : P::kTriangleStrip;
      ref.shader_type = caps.rects ? 0 : 10;
      break;
    case P::kTriangleFan:
      ref.host_type = fans ? P::kTriangleList : type;
      break;
    case P::kLineLoop:
      ref.host_type = loops ? P::kLineStrip : type;
      break;
    case P::kQuadList:
      ref.host_type = quads ? P::kTriangleList : type;
      break;
    default:
      ref.host_type = type;
  }
  if (ref.shader_type) {
    // Each point, or each three rectangle vertices, becomes a strip of four. Seven rectangle
    // vertices make two strips, 0 1 2 3, marker, 4 5 6 7, and the seventh vertex is dropped.
    const uint32_t strips = ref.shader_type == 9 ? n : n / 3;
    ref.indexed = true;
    for (uint32_t k = 0; k < strips; ++k) {
      if (k) ref.indices.push_back(kMarker);
      for (uint32_t v = 0; v < 4; ++v) ref.indices.push_back(4 * k + v);
    }
    return ref;
  }
  // The logical indices, with the runs between restarts.
  std::vector<uint32_t> logical(guest.size());
  // Guest indices count by their low 24 bits, so junk in the top byte of a 32-bit index must not
  // alter the draw.
  for (uint32_t i = 0; i < n; ++i) logical[i] = source == kSourceAuto ? i : guest[i] & 0xFFFFFF;
  const bool reset_type = type == P::kLineStrip || type == P::kTriangleFan || type == P::kTriangleStrip ||
                          type == P::kLineLoop;
  // Reset needs an index buffer and a strip, fan or loop type. A reset value above 0xFFFF cannot
  // match a 16-bit index, so it switches reset off for those draws instead of being truncated.
  const bool reset = source == kSourceDMA && reset_on && reset_type && (is32 || reset_value < 0x10000);
  if (ref.host_type == type) {
    if (source == kSourceAuto) {
      ref.host_count = n;
      return ref;
    }
    ref.indexed = true;
    // An unconverted draw keeps one entry per guest index, restarts included, so the count stays
    // the guest's.
    for (uint32_t v : logical) ref.indices.push_back(reset && v == (reset_value & 0xFFFFFF) ? kMarker : v);
    return ref;
  }
  if (source == kSourceAuto && type == P::kLineLoop) {
    // The loop is closed by drawing one vertex more, whose number is the closing index. Five
    // vertices give a count of 6 and a closing index of 5; fewer than two draw nothing and leave
    // both at 0.
    ref.host_count = n >= 2 ? n + 1 : 0;
    ref.closing_index = ref.host_count ? ref.host_count - 1 : 0;
    return ref;
  }
  ref.indexed = true;
  // Starts with one empty run, so a draw without restarts is a single run and neighbouring
  // restarts produce empty ones.
  std::vector<std::vector<uint32_t>> runs(1);
  for (uint32_t v : logical) {
    if (reset && v == (reset_value & 0xFFFFFF)) {
      runs.emplace_back();
    } else {
      runs.back().push_back(v);
    }
  }
  bool first = true;
  for (const auto& p : runs) {
    std::vector<uint32_t> out;
    if (type == P::kTriangleFan) {
      // The hub comes last in each triangle, so the fan 0 1 2 3 becomes 1 2 0, 2 3 0. Runs shorter
      // than three write nothing.
      for (size_t j = 2; j < p.size(); ++j) out.insert(out.end(), {p[j - 1], p[j], p[0]});
    } else if (type == P::kLineLoop) {
      if (p.size() >= 2) {
        out = p;
        out.push_back(p[0]);
      }
    } else if (type == P::kQuadList) {
      // A quad a b c d is split along a-c into a b c and a c d. One to three leftover vertices are
      // ignored.
      for (size_t q = 0; q + 4 <= p.size(); q += 4) out.insert(out.end(), {p[q], p[q + 1], p[q + 2], p[q], p[q + 2], p[q + 3]});
    }
    // Runs that draw nothing are skipped before the marker is added, so the output has no leading,
    // doubled or trailing marker. Triangle lists need no marker because their triangles are
    // independent.
    if (out.empty()) continue;
    if (!first && type == P::kLineLoop) ref.indices.push_back(kMarker);
    first = false;
    ref.indices.insert(ref.indices.end(), out.begin(), out.end());
  }
  return ref;
}

TEST_F(PrimitiveProcessorTest, EveryTypeSourceSizeSwapResetAndCapabilityMatchesTheReference) {
  const P types[] = {P::kPointList,     P::kLineList,      P::kLineStrip, P::kTriangleList, P::kTriangleFan,
                     P::kTriangleStrip, P::kRectangleList, P::kLineLoop,  P::kQuadList};
  struct Setup {
    Caps caps;
    Force force;
  };
  // In order: all native, all three conversions forced, nothing supported, and a mix where loops
  // are forced and only rectangles lack support.
  const Setup setups[] = {
      {{}, {}},
      {{}, {true, true, true}},
      {{false, false, false, false, false, false}, {}},
      {{true, true, true, true, true, false}, {false, true, false}},
  };
  // 0xFFFF is the 16-bit host restart value itself, 0x1234 has to be replaced by it, and 0x12345
  // lies outside the 16-bit range.
  const uint32_t resets[] = {kMarker, 0x1234, 0xFFFF, 0x12345};  // kMarker: reset off
  // The fixed seed makes the engine yield the same sequence on each run, so a failing case can be
  // repeated.
  std::mt19937 random(29);
  int cases = 0;
  for (const Setup& setup : setups) {
    HostPrimitiveProcessor& processor = Make(setup.caps, setup.force);
    for (P type : types) {
      for (uint32_t source : {kSourceDMA, kSourceAuto}) {
        for (bool is32 : {false, true}) {
          for (uint32_t endian = 0; endian < 4; ++endian) {
            for (uint32_t reset : resets) {
              if (source == kSourceAuto && (is32 || endian || reset != kMarker)) continue;
              // Counts from 37 to 44 include ones that are not multiples of 3 or 4, which
              // exercises leftover vertices. The base then moves by whole indices to vary the
              // data's alignment.
              const uint32_t count = 37 + random() % 8;
              const uint32_t base = 0x10000 + (is32 ? 4 : 2) * (random() % 8);
              // 16-bit indices take 8-in-16 for the 32-bit swaps.
              const auto guest_endian =
                  IndexEndian(is32 ? endian : endian == 2 ? 1 : endian == 3 ? 0 : endian);
              std::vector<uint32_t> guest(count);
              for (uint32_t& v : guest) {
                v = random() % 200;
                // About one index in six becomes a restart. With 16-bit indices and reset 0x12345
                // the stored value is 0x2345, which must stay an ordinary index. The top byte is
                // filled afterwards, so restarts too have to be recognised despite it.
                if (random() % 6 == 0 && reset != kMarker) v = reset & (is32 ? 0xFFFFFF : 0xFFFF);
                if (is32) v |= (random() & 0xFF) << 24;  // ignored by the GPU
              }
              WriteIndices(base, guest, is32, guest_endian);
              SetDraw(type, source, is32, count);
              // The register receives the unmapped swap mode, while 16-bit data was written with
              // mode 1 in place of 2 and 0 in place of 3. The processor therefore has to make that
              // mapping itself.
              SetDMA(base, count, IndexEndian(endian));
              // When reset is off the register holds 0, a value that can occur among the indices,
              // so honouring it by mistake would show up.
              SetReset(reset != kMarker, reset == kMarker ? 0 : reset);
              const std::string name =
                  fmt::format("type {} source {} is32 {} endian {} reset {:X} setup {}", uint32_t(type), source,
                              is32, endian, reset, &setup - setups);
              const Reference ref = ReferenceDraw(type, source, is32, reset != kMarker, reset, setup.caps,
                                                  setup.force, guest);
              Result result;
              ASSERT_TRUE(processor.Process(result)) << name;
              ++cases;
              EXPECT_EQ(result.guest_primitive_type, type) << name;
              EXPECT_EQ(result.host_primitive_type, ref.host_type) << name;
              EXPECT_EQ(result.host_vertex_shader_type, ref.shader_type) << name;
              EXPECT_EQ(result.guest_draw_vertex_count, count) << name;
              EXPECT_EQ(result.line_loop_closing_index, ref.closing_index) << name;
              if (!ref.indexed) {
                EXPECT_EQ(result.index_buffer_type, IBType::kNone) << name;
                EXPECT_EQ(result.host_draw_vertex_count, ref.host_count) << name;
              } else {
                EXPECT_NE(result.index_buffer_type, IBType::kNone) << name;
                EXPECT_EQ(HostIndices(result), ref.indices) << name;
              }
              if (result.index_buffer_type == IBType::kGuestDMA ||
                  result.index_buffer_type == IBType::kHostBuiltinForDMA) {
                // The base is checked separately because HostIndices reads only the built-in
                // buffer for such a draw and would not notice a wrong guest address.
                EXPECT_EQ(result.guest_index_base, base) << name;
              }
              if (result.index_buffer_type == IBType::kHostConverted) {
                const auto& converted = processor.converted(result.host_index_buffer_handle);
                EXPECT_EQ(converted.index_count, result.host_draw_vertex_count) << name;
                if (converted.coalign_for_simd) {
                  EXPECT_EQ(PrimitiveProcessor::GetSIMDCoalignmentOffset(converted.data, base), 0) << name;
                }
                // Without full 32-bit indices, 32-bit indices are masked to 24 bits.
                if (!setup.caps.full32 && result.host_index_format == PrimitiveProcessor::IndexFormat::kInt32 &&
                    result.host_index_endianness == IndexEndian::kNone) {
                  // Unswapped data can be compared directly: anything at or above 0x1000000 must
                  // be a restart.
                  for (uint32_t i = 0; i < converted.index_count; ++i) {
                    uint32_t raw;
                    std::memcpy(&raw, converted.data + 4 * i, 4);
                    EXPECT_TRUE(raw < 0x1000000 || raw == 0xFFFFFFFF) << name << " at " << i;
                  }
                }
              }
              ASSERT_TRUE(processor.GuardsIntact()) << name;
              // Ends the frame so that no conversion is carried into the next case, which may use
              // the same address and count with different data.
              processor.EndFrame();
            }
          }
        }
      }
    }
  }
  // Each type has 32 DMA cases (2 sizes, 4 swaps, 4 resets) and 1 auto case, so 4 setups of 9
  // types give 1188 draws. The bound catches a skip condition that swallows the sweep.
  EXPECT_GT(cases, 1000);
}

TEST_F(PrimitiveProcessorTest, CapabilityDecisionsAndTheBuiltinBufferLayout) {
  struct Case {
    Caps caps;
    Force force;
    // In bytes; 0 also means that the back end is not asked to create the buffer.
    uint64_t size;
    // Byte offset of the fan list, or all ones where no auto-indexed fan is drawn.
    uint64_t fan_offset;
  };
  // Sizes follow from 65,535 vertices. Fans take 65,533 triangles * 3 * 2 bytes = 393198, quads
  // 16,383 * 6 * 2 = 196596. Strips use 4-byte indices: rectangles (21,845 * 5 - 1) * 4 = 436896,
  // points (65,535 * 5 - 1) * 4 = 1310696. Without any support the longer point strips serve
  // rectangles too, and the fans start right after them.
  const Case cases[] = {
      {{}, {}, 0, ~0ull},
      {{true, false, true, true, true, true}, {}, 393198, 0},
      {{true, true, true, true, true, false}, {}, 436896, ~0ull},
      {{false, false, false, false, false, false}, {}, 1310696 + 393198 + 196596, 1310696},
      {{}, {true, false, true}, 393198 + 196596, 0},
  };
  for (const Case& c : cases) {
    HostPrimitiveProcessor& processor = Make(c.caps, c.force);
    EXPECT_EQ(processor.builtin().size(), c.size);
    EXPECT_EQ(processor.builtin_created(), c.size != 0);
    EXPECT_EQ(processor.IsConvertingTriangleFansToLists(), !c.caps.fans || c.force.fans);
    EXPECT_EQ(processor.IsConvertingLineLoopsToStrips(), !c.caps.loops || c.force.loops);
    EXPECT_EQ(processor.IsExpandingPointSpritesInVS(), !c.caps.points);
    if (c.fan_offset != ~0ull) {
      SetDraw(P::kTriangleFan, kSourceAuto, false, 5);
      Result result;
      ASSERT_TRUE(processor.Process(result));
      EXPECT_EQ(result.index_buffer_type, IBType::kHostBuiltinForAuto);
      EXPECT_EQ(result.host_index_buffer_handle, c.fan_offset);
      EXPECT_EQ(HostIndices(result), (std::vector<uint32_t>{1, 2, 0, 2, 3, 0, 3, 4, 0}));
    }
  }
  // The built-in buffer the back end cannot create fails initialisation.
  HostPrimitiveProcessor failing(regs_, settings_, memory_, watch_, shared_);
  // Has to be set before initialisation, and the capabilities below lack fans so that a built-in
  // buffer is needed at all.
  failing.fail_builtin = true;
  EXPECT_FALSE(failing.InitializeCommon(true, false, true, true, true, true));
}

// One processor handles the whole sequence and register values persist, so each step sets what it
// depends on and the order of steps matters. Messages are counted over the whole test: under 4 for
// draws that go ahead, under 5 for draws that fail.
TEST_F(PrimitiveProcessorTest, EdgeCases) {
  ::qel::testing::LogCapture log;
  HostPrimitiveProcessor& processor = Make({false, false, false, false, true, true});
  Result result;

  // Auto-indexed fans of 2 and of 65,535 vertices.
  SetDraw(P::kTriangleFan, kSourceAuto, false, 2);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_draw_vertex_count, 0u);
  SetDraw(P::kTriangleFan, kSourceAuto, false, 65535);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_draw_vertex_count, 65533u * 3);
  EXPECT_EQ(result.index_buffer_type, IBType::kHostBuiltinForAuto);

  // Line loops: an auto one of 1 vertex draws nothing; an indexed one of 4
  // becomes a strip of 5 ending with its first index.
  SetDraw(P::kLineLoop, kSourceAuto, false, 1);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_draw_vertex_count, 0u);
  WriteIndices(0x2000, {7, 8, 9, 10}, false, IndexEndian::kNone);
  SetDraw(P::kLineLoop, kSourceDMA, false, 4);
  SetDMA(0x2000, 4, IndexEndian::kNone);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_primitive_type, P::kLineStrip);
  EXPECT_EQ(HostIndices(result), (std::vector<uint32_t>{7, 8, 9, 10, 7}));

  // A 16-bit strip with reset 0x1234 that also holds 0xFFFF widens to 32 bits.
  WriteIndices(0x3000, {1, 2, 0x1234, 0xFFFF, 4, 5}, false, IndexEndian::k8In16);
  SetDraw(P::kTriangleStrip, kSourceDMA, false, 6);
  SetDMA(0x3000, 6, IndexEndian::k8In16);
  SetReset(true, 0x1234);
  ASSERT_TRUE(processor.Process(result));
  // In 16 bits the restart would have to be stored as 0xFFFF and the genuine index 0xFFFF would
  // then restart the strip as well.
  EXPECT_EQ(result.host_index_format, PrimitiveProcessor::IndexFormat::kInt32);
  EXPECT_TRUE(result.host_primitive_reset_enabled);
  EXPECT_EQ(HostIndices(result), (std::vector<uint32_t>{1, 2, kMarker, 0xFFFF, 4, 5}));
  const auto& widened = processor.converted(result.host_index_buffer_handle);
  uint32_t raw_reset;
  // Byte 8 is the third 32-bit index, where the guest had 0x1234.
  std::memcpy(&raw_reset, widened.data + 8, 4);
  EXPECT_EQ(raw_reset, 0xFFFFFFFFu);
  SetReset(false, 0);

  // Runs too short for their type write nothing: exactly the counted indices.
  WriteIndices(0x4000, {3, 0x77, 4, 5, 0x77, 6, 7, 8, 0x77}, false, IndexEndian::kNone);
  SetReset(true, 0x77);
  for (P type : {P::kLineLoop, P::kTriangleFan}) {
    SetDraw(type, kSourceDMA, false, 9);
    SetDMA(0x4000, 9, IndexEndian::kNone);
    ASSERT_TRUE(processor.Process(result));
    // The runs are 3, then 4 5, then 6 7 8, then an empty one after the final restart. Loops keep
    // the second and third; a fan needs three indices, so just the third yields a triangle.
    EXPECT_EQ(HostIndices(result), type == P::kLineLoop
                                       ? (std::vector<uint32_t>{4, 5, 4, kMarker, 6, 7, 8, 6})
                                       : (std::vector<uint32_t>{7, 8, 6}));
  }
  SetReset(false, 0);
  EXPECT_TRUE(processor.GuardsIntact());

  // More indices drawn than the buffer holds: clamped, with the warning.
  SetDraw(P::kLineList, kSourceDMA, false, 10);
  SetDMA(0x2000, 4, IndexEndian::kNone);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.guest_draw_vertex_count, 4u);
  EXPECT_EQ(log.Count(4, {"10 vertices attempted to be drawn with an index buffer only containing 4"}), 1);

  // An index buffer ending exactly at 512 MiB, and one index further.
  SetDraw(P::kLineList, kSourceDMA, false, 8);
  // 8 indices of 2 bytes starting at 0x1FFFFFF0 end at 0x20000000, which is still accepted. The
  // ninth makes it 18 bytes, the 0x12 in the message.
  SetDMA(SharedMemory::kBufferSize - 16, 8, IndexEndian::kNone);
  EXPECT_TRUE(processor.Process(result));
  SetDraw(P::kLineList, kSourceDMA, false, 9);
  SetDMA(SharedMemory::kBufferSize - 16, 9, IndexEndian::kNone);
  EXPECT_FALSE(processor.Process(result));
  EXPECT_EQ(log.Count(5, {"Index buffer at 0x1FFFFFF0, 0x12 bytes required, is out of the physical memory"}), 1);

  // Failures with their messages.
  struct Failure {
    P type;
    uint32_t source;
    uint32_t major_mode;
    uint32_t output_path;
    uint32_t tessellation_mode;
    const char* message;
  };
  // Rows with output path 1 reach the tessellation checks. In mode 2 a triangle patch needs a
  // buffer of 32-bit indices, so the auto source fails, and so does the DMA row because the loop
  // below draws with is32 false.
  const Failure failures[] = {
      {P(16), kSourceAuto, 0, 1, 0, "Unsupported tessellation mode 0 for primitive type 16"},
      {P::kTriangleList, kSourceAuto, 1, 1, 2, "Unsupported tessellation mode 2 for primitive type 4"},
      {P(7), kSourceAuto, 0, 0, 0, "Unsupported primitive type 7"},
      {P::kTriangleList, 1, 0, 0, 0, "Unsupported vertex index source 1"},
      {P::kTrianglePatch, kSourceAuto, 1, 1, 2, "but no index buffer is provided by the guest"},
      {P::kTrianglePatch, kSourceDMA, 1, 1, 2, "but 16-bit index buffer is provided by the guest"},
  };
  for (const Failure& f : failures) {
    SetDraw(f.type, f.source, false, 3, f.major_mode);
    SetDMA(0x2000, 4, IndexEndian::kNone);
    regs_.Set(reg::VGT_OUTPUT_PATH_CNTL, f.output_path);
    regs_.Set(reg::VGT_HOS_CNTL, f.tessellation_mode);
    EXPECT_FALSE(processor.Process(result)) << f.message;
    EXPECT_EQ(log.Count(5, {f.message}), 1) << f.message;
  }
  // Tessellated fans become triangle lists for the domain shader.
  SetDraw(P::kTriangleStrip, kSourceAuto, false, 5, 1);
  regs_.Set(reg::VGT_OUTPUT_PATH_CNTL, 1);
  regs_.Set(reg::VGT_HOS_CNTL, 1);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_vertex_shader_type, 3u);
  // A strip of 5 has 3 triangles. The middle one is written 2 1 3 and not 1 2 3, which keeps the
  // winding the same for all three.
  EXPECT_EQ(HostIndices(result), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  // Without this the line list that follows would still be set up as a tessellated draw.
  regs_.Set(reg::VGT_OUTPUT_PATH_CNTL, 0);

  // 32-bit swap modes on 16-bit indices are replaced, with the warning.
  SetDraw(P::kLineList, kSourceDMA, false, 4);
  SetDMA(0x2000, 4, IndexEndian::k8In32);
  ASSERT_TRUE(processor.Process(result));
  EXPECT_EQ(result.host_index_endianness, IndexEndian::k8In16);
  EXPECT_EQ(log.Count(4, {"32-bit endian swap mode 2 is used for 16-bit indices"}), 1);

  // A failed shared-memory request or converted-buffer request fails the draw.
  shared_.fail_uploads = true;
  SetDraw(P::kLineList, kSourceDMA, false, 4);
  // No earlier draw in this test used this address, so the request cannot be met by data that was
  // already uploaded.
  SetDMA(0x6000, 4, IndexEndian::kNone);
  EXPECT_FALSE(processor.Process(result));
  EXPECT_EQ(log.Count(5, {"Failed to request index buffer 0x00006000, 0x8 bytes needed"}), 1);
  // Restored first, so that the last failure can come from the converted buffer alone; an
  // auto-indexed strip reads no guest indices.
  shared_.fail_uploads = false;
  processor.fail_requests = true;
  SetDraw(P::kTriangleStrip, kSourceAuto, false, 5, 1);
  regs_.Set(reg::VGT_OUTPUT_PATH_CNTL, 1);
  EXPECT_FALSE(processor.Process(result));
}

TEST_F(PrimitiveProcessorTest, IndexCountsAndLineLoopCopy) {
  EXPECT_EQ(PrimitiveProcessor::GetTwoTriangleStripIndexCount(0), 0u);
  // Three strips of 4 indices with 2 restarts between them.
  EXPECT_EQ(PrimitiveProcessor::GetTwoTriangleStripIndexCount(3), 14u);
  EXPECT_EQ(PrimitiveProcessor::GetTriangleFanListIndexCount(2), 0u);
  EXPECT_EQ(PrimitiveProcessor::GetTriangleStripListIndexCount(4), 6u);
  EXPECT_EQ(PrimitiveProcessor::GetLineLoopStripIndexCount(1), 0u);
  EXPECT_EQ(PrimitiveProcessor::GetQuadListTriangleListIndexCount(7), 6u);
  // The nines show whether a loop of one vertex writes anything. The destination needs one element
  // more than the source for the closing index.
  uint16_t dst16[4] = {9, 9, 9, 9};
  const uint16_t src16[3] = {1, 2, 3};
  PrimitiveProcessor::LineLoopToStrip(dst16, src16, 1);
  EXPECT_EQ(dst16[0], 9);
  PrimitiveProcessor::LineLoopToStrip(dst16, src16, 3);
  EXPECT_EQ(std::vector<uint16_t>(dst16, dst16 + 4), (std::vector<uint16_t>{1, 2, 3, 1}));
  uint32_t dst32[3];
  const uint32_t src32[2] = {5, 6};
  PrimitiveProcessor::LineLoopToStrip(dst32, src32, 2);
  EXPECT_EQ(std::vector<uint32_t>(dst32, dst32 + 3), (std::vector<uint32_t>{5, 6, 5}));
}

// The converted index buffer cache.
class IndexCacheTest : public PrimitiveProcessorTest {
 protected:
  void SetUp() override {
    // Fans are the one unsupported type, so each fan drawn from guest memory needs a conversion
    // unless the cache has it.
    Make({true, false, true, true, true, true});
    SetReset(false, 0);
  }
  // A 16-bit fan of `count` indices at `base`, converted or found.
  Result DrawFan(uint32_t base, uint32_t count) {
    // The drawn count equals the buffer's count, so no clamping interferes with the cached range.
    SetDraw(P::kTriangleFan, kSourceDMA, false, count);
    SetDMA(base, count, IndexEndian::kNone);
    Result result{};
    EXPECT_TRUE(processor_->Process(result));
    return result;
  }
  void WriteFan(uint32_t base, uint32_t count) {
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = i;
    WriteIndices(base, values, false, IndexEndian::kNone);
  }
  // The processor's answer to a write (the shared memory answers first).
  PhysicalRange Write(uint32_t start, uint32_t length, bool exact) {
    // The listeners answer in order of registration. Until the processor has registered there is a
    // single answer, reported here as unrestricted, the same as when no entry is hit.
    auto answers = watch_.SimulateWrite({start, length}, exact);
    return answers.size() > 1 ? answers[1] : PhysicalRange::Unrestricted();
  }
};

TEST_F(IndexCacheTest, ConvertsOncePerFrameAndArmsTheWatch) {
  WriteFan(0x1000, 10);
  const Result first = DrawFan(0x1000, 10);
  EXPECT_EQ(processor_->converted_count(), 1u);
  EXPECT_EQ(watch_.listener_count(), 2u) << "listening from the first miss";
  // The watched range covers the index data exactly: 10 indices of 2 bytes.
  EXPECT_EQ(watch_.watched().back(), (PhysicalRange{0x1000, 20}));
  const Result second = DrawFan(0x1000, 10);
  EXPECT_EQ(processor_->converted_count(), 1u);
  EXPECT_EQ(second.host_index_buffer_handle, first.host_index_buffer_handle);
  EXPECT_EQ(HostIndices(second), HostIndices(first));
  processor_->EndFrame();
  DrawFan(0x1000, 10);
  EXPECT_EQ(processor_->converted_count(), 1u) << "converted again after the frame's end";

  // Below the minimum count nothing is cached.
  ASSERT_TRUE(settings_.primitive_processor_cache_min_indices.Set(100));
  WriteFan(0x8000, 99);
  DrawFan(0x8000, 99);
  DrawFan(0x8000, 99);
  // 99 indices are below the minimum, so both draws convert and the count goes from 1 to 3. At
  // exactly 100 the second draw is a hit, adding one conversion for two draws.
  EXPECT_EQ(processor_->converted_count(), 3u);
  WriteFan(0x8000, 100);
  DrawFan(0x8000, 100);
  DrawFan(0x8000, 100);
  EXPECT_EQ(processor_->converted_count(), 4u);
  processor_->ShutdownCommon();
  // The shared memory's own listener is the one that remains.
  EXPECT_EQ(watch_.listener_count(), 1u);
}

TEST_F(IndexCacheTest, WritesDropTheOverlappingEntries) {
  // Entries at 0x40000-0x40013, 0x40100-0x40113 and 0x50000-0x50013, all in
  // the bucket of 0x40000-0x7FFFF.
  for (uint32_t base : {0x40000u, 0x40100u, 0x50000u}) {
    WriteFan(base, 10);
    DrawFan(base, 10);
  }
  EXPECT_EQ(processor_->converted_count(), 3u);
  // An exact write is answered with just the written byte, yet the whole entry containing it is
  // dropped.
  EXPECT_EQ(Write(0x40105, 1, true), (PhysicalRange{0x40105, 1}));
  EXPECT_EQ(Write(0x40105, 1, true), PhysicalRange::Unrestricted()) << "gone already";
  DrawFan(0x40000, 10);
  DrawFan(0x50000, 10);
  EXPECT_EQ(processor_->converted_count(), 3u) << "the others stay";
  DrawFan(0x40100, 10);
  EXPECT_EQ(processor_->converted_count(), 4u);

  // The address lies in none of the entries, but an inexact write covers its whole bucket. All
  // three entries go, and redrawing them raises the count from 4 to 7.
  EXPECT_EQ(Write(0x40200, 1, false), (PhysicalRange{0x40000, 0x40000})) << "widened to 256 KiB";
  for (uint32_t base : {0x40000u, 0x40100u, 0x50000u}) DrawFan(base, 10);
  EXPECT_EQ(processor_->converted_count(), 7u);

  // Writes starting at 512 MiB or having no length touch nothing.
  EXPECT_EQ(Write(0x20000000, 4, false), PhysicalRange::Unrestricted());
  EXPECT_EQ(Write(0x1000, 0, false), PhysicalRange::Unrestricted());
  // A wrapping length is clamped to 512 MiB.
  EXPECT_EQ(Write(0x10000000, 0xF0000001, true), PhysicalRange::Unrestricted());
  // The three entries redrawn above lie in this range, so the answer is the written range cut off
  // at the end of memory.
  EXPECT_EQ(Write(0x30000, 0xFFFFFFFF, true), (PhysicalRange{0x30000, SharedMemory::kBufferSize - 0x30000}));
}

TEST_F(IndexCacheTest, ABufferAcrossTwoBucketsIsFoundFromEitherAndRemovedOnce) {
  const uint32_t boundary = PrimitiveProcessor::kCacheBucketSizeBytes * 3;
  const uint32_t base = boundary - 8;  // 20 bytes: 8 before, 12 after
  WriteFan(base, 10);
  WriteFan(0x1000, 10);
  // The writes hit the first bucket, the second, and both at once with 8 bytes around the
  // boundary. Whichever bucket leads to the entry, exactly one new conversion must follow.
  for (uint32_t written : {base, boundary + 4, boundary - 4}) {
    DrawFan(base, 10);
    DrawFan(0x1000, 10);
    const size_t before = processor_->converted_count();
    EXPECT_NE(Write(written, written == boundary - 4 ? 8 : 1, true), PhysicalRange::Unrestricted()) << written;
    DrawFan(base, 10);
    EXPECT_EQ(processor_->converted_count(), before + 1) << written;
    DrawFan(0x1000, 10);
    EXPECT_EQ(processor_->converted_count(), before + 1) << "the other entry is intact";
    processor_->EndFrame();
  }
}

TEST_F(IndexCacheTest, AWriteBetweenMissAndCommitMakesTheNextDrawConvertAgain) {
  WriteFan(0x9000, 12);
  // The conversion's buffer is requested after the watch is armed and the
  // guest data read; a guest thread writes the index buffer meanwhile.
  processor_->on_request = [&] {
    // Joining the thread guarantees that the write has finished before the conversion continues.
    // If the drawing thread held a lock here that the write listener needs, the test would hang.
    std::thread writer([&] { watch_.SimulateWrite({0x9004, 2}, false); });
    writer.join();
  };
  const Result stale = DrawFan(0x9000, 12);
  // Cleared so that the next conversion runs undisturbed and can be committed.
  processor_->on_request = nullptr;
  EXPECT_EQ(processor_->converted_count(), 1u);
  DrawFan(0x9000, 12);
  EXPECT_EQ(processor_->converted_count(), 2u) << "the stale conversion was not committed";
  DrawFan(0x9000, 12);
  EXPECT_EQ(processor_->converted_count(), 2u) << "the fresh one was";
  (void)stale;

  // A write elsewhere does not stop the commit.
  WriteFan(0xA0000, 12);
  processor_->on_request = [&] {
    // The written address is in a different bucket from the fan, and the exact flag keeps the
    // range from being widened.
    std::thread writer([&] { watch_.SimulateWrite({0x100000, 2}, true); });
    writer.join();
  };
  DrawFan(0xA0000, 12);
  processor_->on_request = nullptr;
  DrawFan(0xA0000, 12);
  // One conversion for the two draws: the first was committed and the second found it.
  EXPECT_EQ(processor_->converted_count(), 3u);
}

}  // namespace
}  // namespace qel::gpu
