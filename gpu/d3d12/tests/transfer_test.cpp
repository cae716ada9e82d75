// Ownership transfers between color render targets on lavapipe: the cache's
// transfer pipelines move guest EDRAM samples from one host layout to another.
// Sources are filled so that their texels hold chosen guest words; every
// destination texel must then hold the guest words of the EDRAM sample it
// stands for, which a model of the sample mapping gives.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <string>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/draw_registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/noting_command_list.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::OpenList;
using Cache = D3D12RenderTargetCache;
using Target = Cache::D3D12RenderTarget;
using ColorFormat = xenos::ColorRenderTargetFormat;
using TileTransfer = RenderTargetCache::Transfer;

// Pitch in tiles of a 32-bit target. Two tiles of 80 pixels make a single-sampled target 160
// pixels wide. The render target keys take this number for 64-bit formats too; the doubling for
// those happens in Layout::tile_pitch().
constexpr uint32_t kPitch = 2;
// Drawn and read; sources are filled with two rows more, for the offsets.
constexpr uint32_t kTileRows = 2;
// A 64-bit destination sets this number: its two rows of 4 tiles span 8 tiles, which are four rows
// of a 32-bit source 2 tiles wide. A 32-bit destination that starts 2 tiles after its source reads
// the source's rows 1 and 2.
constexpr uint32_t kFilledTileRows = 4;

// The guest word of EDRAM unit column `x`, unit row `y` of absolute tile
// `tile`: distinct for every unit, all bits used.
uint32_t GuestWord(uint32_t tile, uint32_t x, uint32_t y) {
  // The odd multipliers spread tile, column and row over the word. The final xor with the value
  // shifted right by 15 carries high bits into low ones and can be undone, so that step merges no
  // two values. Unit (0, 0) of tile 0 gives 0.
  uint32_t v = tile * 0x9E3779B1u ^ (x * 0x85EBCA77u + y * 0xC2B2AE3Du);
  return v ^ (v >> 15);
}

// How a run of EDRAM tiles is seen as host pixels. A tile is 80 x 16 units of 32 bits; extra
// samples and 64-bit texels share those units among fewer pixels, and the sizes below follow from
// that. Fill, Transfer, Read and the expected values take their dimensions from here, so a change
// moves both the work and the check.
struct Layout {
  // A depth format when `depth`.
  ColorFormat format;
  // The base-two logarithm of the sample count, as the render target and pipeline keys take it: 0
  // is 1x, 1 is 2x, 2 is 4x.
  uint32_t msaa_samples;
  uint32_t base_tiles;
  bool depth = false;
  bool is_64bpp() const { return !depth && xenos::IsColorRenderTargetFormat64bpp(format); }
  // Samples of a 2x pixel lie one above the other, so 2x halves the height alone; 4x halves both
  // directions. A 64-bit format then halves the width once more. A 4x 64-bit tile is therefore 80
  // >> 1 >> 1 = 20 pixels wide and 8 high, a 2x 32-bit one 80 by 8.
  uint32_t pixel_width() const { return (msaa_samples >= 2 ? 40 : 80) >> (is_64bpp() ? 1 : 0); }
  uint32_t pixel_height() const { return msaa_samples ? 8 : 16; }
  // A 64-bit layout needs twice the tiles for the same pixels, which keeps the pixel width equal:
  // 40 * 4 and 80 * 2 are both 160.
  uint32_t tile_pitch() const { return kPitch * (is_64bpp() ? 2 : 1); }
  uint32_t width() const { return pixel_width() * tile_pitch(); }
  uint32_t height() const { return pixel_height() * kTileRows; }
  uint32_t words_per_texel() const { return is_64bpp() ? 2 : 1; }
};

// The guest words of host pixel (x, y), sample `sample` of a layout: its
// absolute tile, unit column and unit row (a 2x pair in two unit rows, upper
// sample 0 of the 4x texture that holds it; a 4x quad 2 x 2 units).
using WordOf = std::function<uint32_t(uint32_t tile, uint32_t x, uint32_t y)>;
void HostSampleWords(const Layout& layout, uint32_t x, uint32_t y, uint32_t sample, uint32_t* words,
                     const WordOf& word_of = GuestWord) {
  // Tiles run left to right and then down, counted from the base, and the mask wraps them at the
  // 2048 tiles of EDRAM. With base 2046 and a pitch of 2, pixel (0, 16) lies in tile 2046 + 2 =
  // 2048, which becomes tile 0.
  const uint32_t tile = (layout.base_tiles + y / layout.pixel_height() * layout.tile_pitch() + x / layout.pixel_width()) & 2047;
  uint32_t column = 0, row = 0;
  if (layout.msaa_samples == 1) {
    row = sample == 3 ? 1 : 0;
  } else if (layout.msaa_samples == 2) {
    column = sample & 1;
    row = sample >> 1;
  }
  // Column in samples inside the tile, then the unit row. A 64-bit sample takes two neighbouring
  // units, low word first. Pixel (41, 3) of a single-sampled 64-bit layout lies in the second
  // tile, at sample column 1 and row 3, so its words are units 2 and 3 of that row. Passing
  // another word_of changes what a unit holds without touching this mapping.
  const uint32_t sc = x % layout.pixel_width() * (layout.msaa_samples >= 2 ? 2 : 1) + column;
  const uint32_t uy = y % layout.pixel_height() * (layout.msaa_samples ? 2 : 1) + row;
  for (uint32_t i = 0; i < layout.words_per_texel(); ++i) {
    words[i] = word_of(tile, sc * layout.words_per_texel() + i, uy);
  }
}

// Drives the transfer pipelines by hand, without the cache's own tracking of who owns a tile. A
// test gets targets with Get, records Fill and one or more Transfer calls on one list, submits it,
// and calls Read, which opens and submits a list of its own. Fill and Read handle single-sampled
// targets, so multisampled layouts are tested as a stop between two transfers.
class D3D12TransferTest : public D3D12CommandProcessorTest {
 protected:
  // Dereferences the processor's cache without a null check, so the tests call it after
  // SetupContext has succeeded.
  Cache& cache() { return *processor_->GetRenderTargetCache(); }
  ID3D12Device* device() { return provider().GetDevice(); }

  Target* Get(const Layout& layout) {
    return static_cast<Target*>(cache().GetOrCreateRenderTarget(
        RenderTargetKey::Make(layout.base_tiles, kPitch, layout.msaa_samples, layout.depth, uint32_t(layout.format))));
  }

  // Records a barrier and updates the state kept in the target at the same moment. The kept state
  // thus runs ahead of the GPU, and lists that touch a target have to be submitted in the order
  // they were recorded. The early return matters because Direct3D 12 does not accept a transition
  // whose two states are equal.
  static void Transition(ID3D12GraphicsCommandList* list, Target& target, D3D12_RESOURCE_STATES state) {
    if (target.resource_state() == state) return;
    const D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(target.resource(), target.resource_state(), state);
    list->ResourceBarrier(1, &barrier);
    target.set_resource_state(state);
  }

  // Copies between a single-sampled target's first rows and a buffer of its
  // footprint; returns the footprint.
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT Footprint(Target& target, uint32_t height, uint64_t* size) {
    // Shortens the description to the wanted rows, so that the buffer covers those alone and not
    // the target's full height. The width stays the target's own, which may exceed the layout's;
    // rows in the buffer are padded to the pitch that Direct3D 12 requires.
    D3D12_RESOURCE_DESC desc = target.resource()->GetDesc();
    desc.Height = height;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    device()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, size);
    return footprint;
  }

  // Fills a single-sampled target with the guest words of its layout.
  bool Fill(ID3D12GraphicsCommandList* list, Target& target, const Layout& layout,
            std::vector<ComPtr<ID3D12Resource>>& keep, const WordOf& word_of = GuestWord) {
    uint64_t size = 0;
    // Four tile rows of 16 pixels, 64 rows in total, though the destinations are drawn and read
    // over fewer.
    const uint32_t height = layout.pixel_height() * kFilledTileRows;
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = Footprint(target, height, &size);
    ComPtr<ID3D12Resource> upload = CreateBuffer(size, D3D12_HEAP_TYPE_UPLOAD);
    if (!upload) return false;
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return false;
    for (uint32_t y = 0; y < height; ++y) {
      // Rows start at multiples of the footprint's row pitch, which is usually more than width
      // times texel size. Inside a row, texel x starts at word x, or at word 2x for a 64-bit
      // format, where HostSampleWords writes both words.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mapping) + y * footprint.Footprint.RowPitch);
      for (uint32_t x = 0; x < layout.width(); ++x) {
        HostSampleWords(layout, x, y, 0, row + x * layout.words_per_texel(), word_of);
      }
    }
    upload->Unmap(0, nullptr);
    Transition(list, target, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = target.resource();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = upload.Get();
    source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    source.PlacedFootprint = footprint;
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    // A command list holds no reference to the resources it names. The upload buffer therefore has
    // to live until the GPU has finished, and the caller's vector keeps it until after
    // SubmitAndWait.
    keep.push_back(upload);
    return true;
  }

  // Records the transfer of every tile of `dest` from `source` with one
  // triangle over the destination's first tile rows.
  bool Transfer(ID3D12GraphicsCommandList* list, Target& source, const Layout& source_layout, Target& dest,
                const Layout& dest_layout, std::vector<ComPtr<ID3D12Resource>>& keep,
                std::vector<ComPtr<ID3D12DescriptorHeap>>& keep_heaps) {
    // The key takes destination samples and format, source samples, host depth samples, source
    // format, whether host depth comes from the EDRAM buffer's copy, and the kind. No host depth
    // takes part here, hence 0 and false.
    const auto key = Cache::TransferPipelineKey::Make(
        dest_layout.msaa_samples, uint32_t(dest_layout.format), source_layout.msaa_samples, 0,
        uint32_t(source_layout.format), false,
        source_layout.depth ? Cache::TransferKind::kDepthIntoColor : Cache::TransferKind::kColorIntoColor);
    const ComPtr<ID3D12PipelineState>* pipelines = cache().GetTransferPipelines(key);
    // A gtest ASSERT cannot be used in a function that returns a value, so the failure is noted
    // here and false makes the caller's ASSERT stop the test.
    EXPECT_NE(pipelines, nullptr);
    if (!pipelines) return false;
    ComPtr<ID3D12DescriptorHeap> heap;
    const D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2,
                                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (FAILED(device()->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, heap.ReleaseAndGetVoidAddress()))) {
      return false;
    }
    const uint32_t view_size = device()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // Descriptor tables can point only into a shader-visible heap, so the target's own view is
    // copied into the new one. A depth source has its stencil as a second view, placed one
    // increment further on; with a color source the heap's second slot stays unused.
    device()->CopyDescriptorsSimple(1, heap->GetCPUDescriptorHandleForHeapStart(),
                                    source.descriptor_srv().GetCPUHandle(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    if (source_layout.depth) {
      device()->CopyDescriptorsSimple(1, {heap->GetCPUDescriptorHandleForHeapStart().ptr + view_size},
                                      source.descriptor_srv_stencil().GetCPUHandle(),
                                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    }
    // Half of a square twice the size of the view. Its edges on the left and top follow the
    // viewport's, and its long side passes through the opposite corner, so one triangle reaches
    // every pixel and the scissor alone sets the area that is drawn.
    const float triangle[] = {-1.0f, 1.0f, 3.0f, 1.0f, -1.0f, -3.0f};
    ComPtr<ID3D12Resource> vertices = CreateBuffer(sizeof(triangle), D3D12_HEAP_TYPE_UPLOAD);
    void* mapping = nullptr;
    if (!vertices || FAILED(vertices->Map(0, nullptr, &mapping))) return false;
    std::memcpy(mapping, triangle, sizeof(triangle));
    vertices->Unmap(0, nullptr);

    Transition(list, source, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    Transition(list, dest, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // The integer view is taken where the target has one, as the shader then writes guest words as
    // plain bits. Through a float view, words that happen to be NaN patterns need not survive
    // unchanged.
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv =
        dest.descriptor_draw_integer() ? dest.descriptor_draw_integer().GetCPUHandle()
                                       : dest.descriptor_draw().GetCPUHandle();
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    const D3D12_VIEWPORT viewport = {0.0f, 0.0f, 8192.0f, 8192.0f, 0.0f, 1.0f};
    // Cuts the 8192-pixel viewport down to the destination's two tile rows: 160 x 32 pixels when
    // single-sampled, 80 x 16 at 4x. The viewport keeps one size whatever the target, so positions
    // map to pixels alike for all layouts.
    const D3D12_RECT scissor = {0, 0, LONG(dest_layout.width()), LONG(dest_layout.height())};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    // Layout 0: the color source, the address; layout 2: depth, stencil,
    // the address.
    const uint32_t layout = cache().GetTransferBindingLayout(key);
    EXPECT_EQ(layout, source_layout.depth ? 2u : 0u);
    list->SetGraphicsRootSignature(cache().GetTransferRootSignature(layout));
    const D3D12_GPU_DESCRIPTOR_HANDLE views = heap->GetGPUDescriptorHandleForHeapStart();
    list->SetGraphicsRootDescriptorTable(0, views);
    if (source_layout.depth) list->SetGraphicsRootDescriptorTable(1, {views.ptr + view_size});
    // Destination pitch in bits 0-9, source pitch in bits 10-19, and the tile offset from source
    // to destination as 12 bits of two's complement. From base 2046 to base 0 the offset is -2046,
    // stored as 0x802, which gives 0x80200802 with both pitches 2. Modulo 2048 the offset is 2,
    // and source tile 2046 + 2 is indeed tile 0.
    const uint32_t address = dest_layout.tile_pitch() | source_layout.tile_pitch() << 10 |
                             ((dest_layout.base_tiles - source_layout.base_tiles) & 0xFFF) << 20;
    // The address constant comes after the tables, so its root parameter is 1 behind a single
    // table and 2 when stencil has a table too.
    list->SetGraphicsRoot32BitConstant(source_layout.depth ? 2 : 1, address, 0);
    list->SetPipelineState(pipelines[0].Get());
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Three vertices of two floats: 24 bytes with a stride of 8.
    const D3D12_VERTEX_BUFFER_VIEW view = {vertices->GetGPUVirtualAddress(), sizeof(triangle), 8};
    list->IASetVertexBuffers(0, 1, &view);
    list->DrawInstanced(3, 1, 0, 0);
    // The heap and the vertex buffer are used when the list executes, not when it is recorded, so
    // both outlive this call.
    keep_heaps.push_back(heap);
    keep.push_back(vertices);
    return true;
  }

  // Reads a single-sampled target's first tile rows back as words.
  std::vector<uint32_t> Read(Target& target, const Layout& layout) {
    // Uses a list of its own, so the list that wrote the target has to be submitted first;
    // otherwise the copy would run before the drawing. An empty result means that a step failed,
    // and callers test for that before they index the words.
    OpenList open = OpenCommandList();
    if (!open.list) return {};
    uint64_t size = 0;
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = Footprint(target, layout.height(), &size);
    ComPtr<ID3D12Resource> readback = CreateBuffer(size, D3D12_HEAP_TYPE_READBACK);
    if (!readback) return {};
    Transition(open.list.Get(), target, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = readback.Get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = target.resource();
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // The footprint spans the target's whole width, and the box keeps the copy to the layout's
    // part of it.
    const D3D12_BOX box = {0, 0, 0, layout.width(), layout.height(), 1};
    open.list->CopyTextureRegion(&destination, 0, 0, 0, &source, &box);
    if (!SubmitAndWait(open.list.Get())) return {};
    std::vector<uint32_t> words(size_t(layout.width()) * layout.height() * layout.words_per_texel());
    void* mapping = nullptr;
    const D3D12_RANGE range = {0, size_t(size)};
    if (FAILED(readback->Map(0, &range, &mapping))) return {};
    // Drops the row padding. Word i of pixel (x, y) is then at (y * width + x) * words_per_texel +
    // i, the index that the comparisons use.
    const size_t row_bytes = size_t(layout.width()) * layout.words_per_texel() * 4;
    for (uint32_t y = 0; y < layout.height(); ++y) {
      std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + y * row_bytes,
                  static_cast<const uint8_t*>(mapping) + y * footprint.Footprint.RowPitch, row_bytes);
    }
    readback->Unmap(0, nullptr);
    return words;
  }
};

// The depth and stencil of 8 x 8 pixel blocks of a depth source. Unorm
// depths stay below 2^22, where float products with 2^24 - 1 are exact to a
// quarter and every rounding of the clear and of the shader agrees; block 0
// holds all 24 ones (exactly 1.0).
uint32_t DepthBlockWord(uint32_t block_x, uint32_t block_y, bool float24) {
  if (!block_x && !block_y) return 0xFFFFFF5A;
  const uint32_t word = GuestWord(block_x, block_y, 7);
  // Depth is the upper 24 bits of the word and stencil the low 8. Clearing the top two bits leaves
  // a depth of at most 0x3FFFFF, below 2^22, with the stencil untouched. Float depths are kept
  // whole.
  return float24 ? word : word & 0x3FFFFFFF;
}

// The guest word a depth layout holds at unit (x, y) of absolute tile `tile`,
// single-sampled: its host pixel's block.
uint32_t DepthWord(const Layout& layout, uint32_t tile, uint32_t x, uint32_t y) {
  // Goes back from an EDRAM unit to the host pixel, then to its 8 x 8 block. With base 900 and a
  // pitch of 2, unit (8, 0) of tile 901 has relative tile 1, pixel (88, 0) and block (11, 0). The
  // constants 80 and 16 hold for a single-sampled 32-bit layout, and depth layouts here are of
  // that kind.
  const uint32_t relative = (tile - layout.base_tiles) & 2047;
  return DepthBlockWord((relative % layout.tile_pitch() * 80 + x) / 8, (relative / layout.tile_pitch() * 16 + y) / 8,
                        layout.format == ColorFormat(xenos::DepthRenderTargetFormat::kD24FS8));
}

// One path through the transfers: source to destination, or source to middle to destination when
// `through` is set. The outer layouts stay single-sampled for Fill and Read.
struct TransferCase {
  Layout source;
  // An optional multisampled layout the source goes through first.
  bool through;
  Layout middle;
  Layout dest;
};

TEST_F(D3D12TransferTest, ColorTransfersGiveEveryDestinationSampleItsGuestWords) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  using F = ColorFormat;
  const TransferCase cases[] = {
      // The same layout one tile further on: a plain copy.
      {{F::k_8_8_8_8, 0, 0}, false, {}, {F::k_8_8_8_8, 0, 2}},
      // Packed into words and unpacked: 8-bit channels into one 32-bit word.
      {{F::k_8_8_8_8, 0, 100}, false, {}, {F::k_32_FLOAT, 0, 100}},
      // A 64-bit source: even units from its low word, odd from its high.
      {{F::k_16_16_16_16, 0, 200}, false, {}, {F::k_8_8_8_8, 0, 200}},
      // Two 32-bit units into one 64-bit sample.
      {{F::k_2_10_10_10, 0, 300}, false, {}, {F::k_32_32_FLOAT, 0, 300}},
      {{F::k_16_16, 0, 400}, false, {}, {F::k_16_16_16_16_FLOAT, 0, 400}},
      // A negative tile offset wraps modulo 2048.
      {{F::k_8_8_8_8, 0, 2046}, false, {}, {F::k_16_16, 0, 0}},
      // Through 4x and through 2x held as 4x (samples 0 and 3).
      {{F::k_8_8_8_8, 0, 500}, true, {F::k_8_8_8_8, 2, 500}, {F::k_8_8_8_8, 0, 500}},
      {{F::k_32_FLOAT, 0, 600}, true, {F::k_16_16_16_16, 2, 600}, {F::k_8_8_8_8, 0, 600}},
      {{F::k_8_8_8_8, 0, 700}, true, {F::k_32_FLOAT, 1, 700}, {F::k_2_10_10_10, 0, 700}},
  };
  // The expected words come from the destination's layout alone. Since Fill wrote GuestWord by
  // absolute tile and unit, a correct transfer keeps the word of each EDRAM unit, whatever
  // formats, sample counts or base tiles lie between.
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << xenos::GetColorRenderTargetFormatName(c.source.format) << " -> "
                                      << (c.through ? xenos::GetColorRenderTargetFormatName(c.middle.format) : "")
                                      << (c.through ? (" " + std::to_string(1u << c.middle.msaa_samples) + "x -> ") : "")
                                      << xenos::GetColorRenderTargetFormatName(c.dest.format) << " at "
                                      << c.dest.base_tiles);
    Target* source = Get(c.source);
    Target* middle = c.through ? Get(c.middle) : nullptr;
    Target* dest = Get(c.dest);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dest, nullptr);
    ASSERT_TRUE(!c.through || middle);
    OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    // Declared inside the loop body and before the submission, so uploads and heaps are released
    // after SubmitAndWait has returned.
    std::vector<ComPtr<ID3D12Resource>> keep_resources;
    std::vector<ComPtr<ID3D12DescriptorHeap>> keep_heaps;
    ASSERT_TRUE(Fill(open.list.Get(), *source, c.source, keep_resources));
    if (c.through) {
      ASSERT_TRUE(Transfer(open.list.Get(), *source, c.source, *middle, c.middle, keep_resources, keep_heaps));
      // This call moves the middle target from render target to shader resource. That barrier
      // makes the second draw wait for what the first one wrote, so both can share a list.
      ASSERT_TRUE(Transfer(open.list.Get(), *middle, c.middle, *dest, c.dest, keep_resources, keep_heaps));
    } else {
      ASSERT_TRUE(Transfer(open.list.Get(), *source, c.source, *dest, c.dest, keep_resources, keep_heaps));
    }
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
    const std::vector<uint32_t> words = Read(*dest, c.dest);
    ASSERT_FALSE(words.empty());
    // The count goes up for every wrong word, but just the first four are printed, so a broken
    // shader does not flood the log with thousands of pixels.
    size_t mismatches = 0;
    for (uint32_t y = 0; y < c.dest.height(); ++y) {
      for (uint32_t x = 0; x < c.dest.width(); ++x) {
        uint32_t expected[2];
        HostSampleWords(c.dest, x, y, 0, expected);
        for (uint32_t i = 0; i < c.dest.words_per_texel(); ++i) {
          const uint32_t got = words[(size_t(y) * c.dest.width() + x) * c.dest.words_per_texel() + i];
          if (got != expected[i] && ++mismatches <= 4) {
            ADD_FAILURE() << "pixel " << x << "," << y << " word " << i << ": " << std::hex << got << " expected "
                          << expected[i];
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST_F(D3D12TransferTest, DepthIntoColorGivesGuestDepthAboveStencilWithTheHalvesOfEachTileSwapped) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  using F = ColorFormat;
  // Layout has one format field for both kinds, so depth formats are cast to the color type and
  // `depth` says how to read the number.
  const F d24s8 = F(xenos::DepthRenderTargetFormat::kD24S8);
  const F d24fs8 = F(xenos::DepthRenderTargetFormat::kD24FS8);
  const Layout cases[][2] = {
      {{d24s8, 0, 800, true}, {F::k_32_FLOAT, 0, 800}},
      {{d24fs8, 0, 900, true}, {F::k_8_8_8_8, 0, 901}},
      {{d24s8, 0, 1000, true}, {F::k_32_32_FLOAT, 0, 1000}},
  };
  for (const auto& c : cases) {
    const Layout& source_layout = c[0];
    const Layout& dest_layout = c[1];
    const bool float24 = source_layout.format == d24fs8;
    SCOPED_TRACE(::testing::Message() << (float24 ? "kD24FS8" : "kD24S8") << " -> "
                                      << xenos::GetColorRenderTargetFormatName(dest_layout.format));
    Target* source = Get(source_layout);
    Target* dest = Get(dest_layout);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dest, nullptr);
    OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    // Each block cleared to its depth and stencil; 20e4 values are held at
    // half on the host.
    Transition(open.list.Get(), *source, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    // 64 rows and 160 columns of source pixels give 8 by 20 blocks, so 160 clears, each with its
    // own rectangle. Clears set depth and stencil in one call, where a copy would need a separate
    // plane for either.
    for (uint32_t by = 0; by < 16 * kFilledTileRows / 8; ++by) {
      for (uint32_t bx = 0; bx < source_layout.width() / 8; ++bx) {
        const uint32_t word = DepthBlockWord(bx, by, float24);
        // Turns the guest depth into the number the host target holds. A 24-bit unorm depth is
        // divided by 2^24 - 1; a float one is decoded and halved, which fits its range up to 2
        // into the host's 0 to 1.
        const float depth = float24 ? xenos::DecodeDepthFloat24(word >> 8) * 0.5f : float(word >> 8) / 16777215.0f;
        const D3D12_RECT rect = {LONG(bx * 8), LONG(by * 8), LONG(bx * 8 + 8), LONG(by * 8 + 8)};
        open.list->ClearDepthStencilView(source->descriptor_draw().GetCPUHandle(),
                                         D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, depth,
                                         uint8_t(word & 0xFF), 1, &rect);
      }
    }
    std::vector<ComPtr<ID3D12Resource>> keep_resources;
    std::vector<ComPtr<ID3D12DescriptorHeap>> keep_heaps;
    ASSERT_TRUE(Transfer(open.list.Get(), *source, source_layout, *dest, dest_layout, keep_resources, keep_heaps));
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
    const std::vector<uint32_t> words = Read(*dest, dest_layout);
    ASSERT_FALSE(words.empty());
    // A depth layout keeps the two 40-unit halves of a tile in the opposite order from color. The
    // color word expected at column 0 comes from depth column 40, and that at column 40 from depth
    // column 0. The swap works on units inside a tile, so a 64-bit destination goes through it as
    // well, word by word.
    const WordOf swapped = [&](uint32_t tile, uint32_t x, uint32_t y) {
      return DepthWord(source_layout, tile, x < 40 ? x + 40 : x - 40, y);
    };
    size_t mismatches = 0;
    for (uint32_t y = 0; y < dest_layout.height(); ++y) {
      for (uint32_t x = 0; x < dest_layout.width(); ++x) {
        uint32_t expected[2];
        HostSampleWords(dest_layout, x, y, 0, expected, swapped);
        for (uint32_t i = 0; i < dest_layout.words_per_texel(); ++i) {
          const uint32_t got = words[(size_t(y) * dest_layout.width() + x) * dest_layout.words_per_texel() + i];
          if (got != expected[i] && ++mismatches <= 4) {
            ADD_FAILURE() << "pixel " << x << "," << y << " word " << i << ": " << std::hex << got << " expected "
                          << expected[i];
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST_F(D3D12TransferTest, GeneratedColorShadersPassTheOracleAndAFailedKeyIsTriedOnce) {
  ASSERT_TRUE(SetupContext());
  const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};
  // Pairs of source and destination sample codes: 1x to 1x, 4x to 1x, 1x to 2x, and 2x to 4x.
  const uint32_t samples[][2] = {{0, 0}, {2, 0}, {0, 1}, {1, 2}};
  // Every shader is built first, and the oracle takes them all in one run
  // (two programs started for each of some 300 shaders took 45 s under wine).
  std::vector<std::string> cases;
  std::vector<std::vector<uint8_t>> containers;
  std::vector<uint32_t> code;
  // An ASSERT in a lambda leaves the lambda alone. A shader that cannot be built therefore adds
  // neither a container nor a name, the two vectors keep matching indices, and the loops go on.
  // The bytes are copied because the next build reuses `code`.
  const auto build = [&](std::string what, const Cache::TransferPipelineKey& key) {
    ASSERT_TRUE(cache().BuildTransferPixelShader(key, code)) << what;
    const auto* bytes = reinterpret_cast<const uint8_t*>(code.data());
    containers.emplace_back(bytes, bytes + code.size() * 4);
    cases.push_back(std::move(what));
  };
  // Single-sampled, 12 x 12 = 144 shaders. Each of the three multisampled pairs adds 12 + 11 = 23,
  // as format 15 into itself counts once, which makes 69. With the 2 x 12 x 4 = 96 depth sources
  // below, the oracle gets 309 containers.
  for (uint32_t source : formats) {
    for (uint32_t dest : formats) {
      for (const auto& pair : samples) {
        // Every pair single-sampled; multisampled, each source into its own
        // format and into k_32_32_FLOAT.
        if ((pair[0] || pair[1]) && dest != source && dest != 15) continue;
        build(fmt::format("{} {} -> {} {}", source, pair[0], dest, pair[1]),
              Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], 0, source, false,
                                               Cache::TransferKind::kColorIntoColor));
      }
    }
  }
  for (uint32_t source : {0u, 1u}) {
    for (uint32_t dest : formats) {
      for (const auto& pair : samples) {
        build(fmt::format("depth {} {} -> {} {}", source, pair[0], dest, pair[1]),
              Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], 0, source, false,
                                               Cache::TransferKind::kDepthIntoColor));
      }
    }
  }
  // One answer per container, in the order given, and an empty string means accepted. The size is
  // checked first so that cases[i] names the shader that answer i is about.
  const std::vector<std::string> said = testing::CheckDXBCContainers(containers);
  ASSERT_EQ(said.size(), cases.size());
  for (size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i], "") << cases[i];

  // A key whose pipeline cannot be made (a destination format without a
  // host format): no pipeline, one message, no second attempt.
  qel::testing::LogCapture log;
  const auto depth_key = Cache::TransferPipelineKey::Make(0, 9, 0, 0, 0, false, Cache::TransferKind::kColorIntoColor);
  EXPECT_EQ(cache().GetTransferPipelines(depth_key), nullptr);
  // The failure itself is remembered: the second request returns null again without a second
  // message in the log.
  EXPECT_EQ(cache().GetTransferPipelines(depth_key), nullptr);
  const std::string message = Cache::GetTransferPipelineFailureMessage(depth_key);
  EXPECT_EQ(log.Count(log::kError, {message}), 1);
  // A made pipeline is the same slot on every request.
  const auto color_key = Cache::TransferPipelineKey::Make(0, 0, 2, 0, 5, false, Cache::TransferKind::kColorIntoColor);
  const ComPtr<ID3D12PipelineState>* pipeline = cache().GetTransferPipelines(color_key);
  ASSERT_NE(pipeline, nullptr);
  EXPECT_NE(pipeline->Get(), nullptr);
  // Compares addresses and not just contents, so it also shows that the second request made no new
  // entry.
  EXPECT_EQ(cache().GetTransferPipelines(color_key), pipeline);
}

// Covers the way depth targets are filled when a pixel shader cannot write stencil: one pass for
// depth and one for each stencil bit. The shaders go through the oracle one at a time, and then a
// few keys are made into real pipelines on the device.
TEST_F(D3D12TransferTest, GeneratedDepthAndStencilBitShadersPassTheOracle) {
  ASSERT_TRUE(SetupContext());
  if (cache().UsesStencilReferenceOutput()) {
    GTEST_SKIP() << "the device writes the stencil reference from pixel shaders (wine's Direct3D 12 on lavapipe "
                    "does): stencil then goes in one pass, and the test is about the passes of its eight bits";
  }
  const uint32_t color_formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};
  const uint32_t samples[][2] = {{0, 0}, {2, 0}, {0, 1}, {1, 2}};
  std::vector<uint32_t> code;
  // `pair` points at two sample codes, source first, while the key wants the destination first;
  // hence pair[1] before pair[0].
  const auto check = [&](Cache::TransferKind kind, uint32_t source, uint32_t dest, const uint32_t* pair) {
    SCOPED_TRACE(::testing::Message() << "kind " << uint32_t(kind) << " " << source << " " << pair[0] << " -> "
                                      << dest << " " << pair[1]);
    const auto key = Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], 0, source, false, kind);
    ASSERT_TRUE(cache().BuildTransferPixelShader(key, code));
    EXPECT_EQ(testing::CheckDXBCContainer({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4}), "");
  };
  // Two depth formats and four sample pairs, with a depth and a stencil-bit shader for each of 12
  // color and 2 depth sources: 8 x 28 = 224 shaders.
  for (uint32_t dest : {0u, 1u}) {
    for (const auto& pair : samples) {
      for (uint32_t source : color_formats) {
        check(Cache::TransferKind::kColorIntoDepth, source, dest, pair);
        check(Cache::TransferKind::kColorIntoStencilBit, source, dest, pair);
      }
      for (uint32_t source : {0u, 1u}) {
        check(Cache::TransferKind::kDepthIntoDepth, source, dest, pair);
        check(Cache::TransferKind::kDepthIntoStencilBit, source, dest, pair);
      }
    }
  }
  // Host depth from a texture of each sample count, and from the EDRAM
  // buffer's copy (declared and reflected as unsigned words).
  for (uint32_t dest : {0u, 1u}) {
    for (const auto& pair : samples) {
      // Values 0 to 2 are the sample codes of a host depth texture. Value 3 stands for the copy in
      // the EDRAM buffer, whose key holds sample code 0 and the copy flag instead.
      for (uint32_t host = 0; host < 4; ++host) {
        const bool copy = host == 3;
        const uint32_t host_samples = copy ? 0 : host;
        for (uint32_t source : color_formats) {
          SCOPED_TRACE(::testing::Message() << "host depth " << host);
          const auto key = Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], host_samples, source, copy,
                                                            Cache::TransferKind::kColorAndHostDepthIntoDepth);
          ASSERT_TRUE(cache().BuildTransferPixelShader(key, code));
          EXPECT_EQ(testing::CheckDXBCContainer({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4}),
                    "");
        }
        for (uint32_t source : {0u, 1u}) {
          SCOPED_TRACE(::testing::Message() << "host depth " << host << " depth source " << source);
          const auto key = Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], host_samples, source, copy,
                                                            Cache::TransferKind::kDepthAndHostDepthIntoDepth);
          ASSERT_TRUE(cache().BuildTransferPixelShader(key, code));
          EXPECT_EQ(testing::CheckDXBCContainer({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4}),
                    "");
        }
      }
    }
  }
  // vkd3d takes the host depth shaders, the EDRAM copy's among them.
  for (const bool copy : {false, true}) {
    const auto key = Cache::TransferPipelineKey::Make(0, 1, 0, copy ? 0 : 2, 0, copy,
                                                      Cache::TransferKind::kColorAndHostDepthIntoDepth);
    EXPECT_NE(cache().GetTransferPipelines(key), nullptr) << copy;
    const auto depth_key = Cache::TransferPipelineKey::Make(0, 0, 0, copy ? 0 : 1, 1, copy,
                                                            Cache::TransferKind::kDepthAndHostDepthIntoDepth);
    EXPECT_NE(cache().GetTransferPipelines(depth_key), nullptr) << copy;
  }
  // Stencil bits make eight pipelines on the device.
  const auto bit_key = Cache::TransferPipelineKey::Make(2, 0, 0, 0, 15, false, Cache::TransferKind::kColorIntoStencilBit);
  const ComPtr<ID3D12PipelineState>* pipelines = cache().GetTransferPipelines(bit_key);
  ASSERT_NE(pipelines, nullptr);
  // A stencil-bit key returns the first of eight neighbouring slots, one per bit; for the other
  // kinds the tests look at slot 0.
  for (uint32_t bit = 0; bit < 8; ++bit) EXPECT_NE(pipelines[bit].Get(), nullptr) << bit;
}

// The program lines of a container's disassembly (from the version line on),
// without lines holding `drop`, and without the chunks after it.
std::string ProgramLines(const std::string& text, std::string_view drop) {
  std::string out;
  // Without the version line `at` is npos, the loop does not start and the result is empty.
  // Otherwise lines are taken until one begins with a dot, which opens the listing of the next
  // chunk.
  size_t at = text.find("ps_5_1");
  while (at < text.size() && text.compare(at, 1, ".") != 0) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text, and `at` then passes the size and
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find(drop) == std::string::npos) out += line + "\n";
    at = end + 1;
  }
  return out;
}

// Devices whose pixel shaders write the stencil reference transfer depth and
// stencil in one pass. lavapipe has no such export and this vkd3d's compiler
// does not know the oStencilRef register (it aborts on it), so the shaders
// are shown through their disassembly: the depth pass of the same key plus
// the guest stencil written.
TEST_F(D3D12TransferTest, StencilReferenceShadersWriteTheGuestStencilAfterTheDepth) {
  ASSERT_TRUE(SetupContext());
  const uint32_t color_formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};
  const uint32_t samples[][2] = {{0, 0}, {2, 0}, {0, 1}, {1, 2}};
  std::vector<uint32_t> code;
  // Sets the flag before the build because the generated code depends on it. The flag stays as the
  // last call left it, so later steps set it again where it matters. If the container cannot be
  // read, the text stays empty and the searches in the caller fail too.
  const auto disassemble = [&](Cache::TransferPipelineKey key, bool stencil_reference) {
    cache().SetStencilReferenceOutputForTesting(stencil_reference);
    std::string text;
    EXPECT_TRUE(cache().BuildTransferPixelShader(key, code));
    // The whole container reads back, checksum included.
    Expected<std::string> read = DisassembleDXBC({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4});
    EXPECT_TRUE(read.has_value());
    if (read) text = *read;
    return text;
  };
  const auto check = [&](Cache::TransferPipelineKey key) {
    SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << key.value);
    // The same key is built twice with nothing but the flag changed, so a difference between the
    // two texts comes from the stencil output.
    const std::string without = disassemble(key, false);
    const std::string with = disassemble(key, true);
    EXPECT_EQ(without.find("StencilRef"), std::string::npos);
    EXPECT_EQ(without.find(".sfi0"), std::string::npos);
    EXPECT_NE(with.find(".element \"SV_Depth\" index=0 sv=0 type=3 reg=0xFFFFFFFF mask=0x1 rw=0xE\n"
                        ".element \"SV_StencilRef\" index=0 sv=0 type=1 reg=0xFFFFFFFF mask=0x1 rw=0xE\n"),
              std::string::npos);
    EXPECT_NE(with.find("dcl_output oDepth\ndcl_output oStencilRef\n"), std::string::npos);
    EXPECT_NE(with.find(".sfi0 0x0000000000000200\n"), std::string::npos);
    const Cache::TransferKind kind = key.kind();
    const bool depth_source =
        kind == Cache::TransferKind::kDepthIntoDepth || kind == Cache::TransferKind::kDepthAndHostDepthIntoDepth;
    // A depth source whose format equals the destination's is copied without conversion, so its
    // stencil is at hand in r2.y. From format 1 into format 0 the value goes through a packed
    // guest word instead, and the stencil is its low byte, masked with 255.
    const bool as_fetched = depth_source && key.source_format() == key.dest_format();
    // The stencil is the last thing written: the guest word's low byte (for a
    // depth source the stencil texture's value packed into it), or the
    // stencil texture's value itself where the depth is copied as fetched.
    const std::string last = as_fetched ? "mov oStencilRef, r2.y\nret\n" : "and oStencilRef, r3.y, l(255)\nret\n";
    // Searching for both moves and the return as one string fixes the order as well: depth, then
    // stencil, then the end of the shader.
    EXPECT_NE(with.find("mov oDepth, r2.x\n" + last), std::string::npos);
    if (!depth_source) {
      // Color sources: nothing else changes.
      EXPECT_EQ(ProgramLines(with, "oStencilRef"), ProgramLines(without, "oStencilRef"));
    } else {
      // Depth sources bind and read the stencil texture (t2, range 1), the
      // host depth moving to range 2.
      EXPECT_EQ(without.find("xe_transfer_stencil"), std::string::npos);
      EXPECT_NE(with.find(".rdef_binding \"xe_transfer_stencil\""), std::string::npos);
      EXPECT_NE(with.find("T1[2:2]"), std::string::npos);
      // The host depth stays in register t3 in both shaders, but ranges are numbered without gaps.
      // The stencil texture takes range 1 when it is bound, and the host depth moves from T1 to
      // T2.
      if (key.kind() == Cache::TransferKind::kDepthAndHostDepthIntoDepth) {
        EXPECT_NE(with.find("T2[3:3]"), std::string::npos);
        EXPECT_NE(without.find("T1[3:3]"), std::string::npos);
      }
    }
  };
  // For each of the 8 pairs of destination format and sample counts: 12 color sources, 2 depth
  // sources and 4 x 5 with host depth, 34 keys in all. That is 272 keys, each built with and
  // without the stencil output.
  for (uint32_t dest : {0u, 1u}) {
    for (const auto& pair : samples) {
      for (uint32_t source : color_formats) {
        check(Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], 0, source, false,
                                               Cache::TransferKind::kColorIntoDepth));
      }
      for (uint32_t source : {0u, 1u}) {
        check(Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], 0, source, false,
                                               Cache::TransferKind::kDepthIntoDepth));
      }
      // Host depth from a texture of each sample count and from the copy.
      for (uint32_t host = 0; host < 4; ++host) {
        const bool copy = host == 3;
        for (uint32_t source : {0u, 5u, 15u}) {
          check(Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], copy ? 0 : host, source, copy,
                                                 Cache::TransferKind::kColorAndHostDepthIntoDepth));
        }
        for (uint32_t source : {0u, 1u}) {
          check(Cache::TransferPipelineKey::Make(pair[1], dest, pair[0], copy ? 0 : host, source, copy,
                                                 Cache::TransferKind::kDepthAndHostDepthIntoDepth));
        }
      }
    }
  }
  // Stencil-bit shaders write nothing either way.
  const auto bit_key = Cache::TransferPipelineKey::Make(0, 0, 0, 0, 0, false, Cache::TransferKind::kColorIntoStencilBit);
  EXPECT_EQ(disassemble(bit_key, true), disassemble(bit_key, false));
  // The pipelines' layouts and stencil state follow (depth sources bind the
  // stencil: layouts 2 and 7).
  cache().SetStencilReferenceOutputForTesting(true);
  const Cache::TransferPipelineKey keys[] = {
      Cache::TransferPipelineKey::Make(0, 0, 0, 0, 0, false, Cache::TransferKind::kColorIntoDepth),
      Cache::TransferPipelineKey::Make(2, 1, 2, 0, 0, false, Cache::TransferKind::kDepthIntoDepth),
      Cache::TransferPipelineKey::Make(0, 1, 0, 2, 6, false, Cache::TransferKind::kColorAndHostDepthIntoDepth),
      Cache::TransferPipelineKey::Make(0, 0, 0, 0, 1, true, Cache::TransferKind::kDepthAndHostDepthIntoDepth),
  };
  // What each binds, in order: a color source; depth with its stencil; a color source with host
  // depth; depth, stencil and host depth.
  const uint32_t layouts[] = {0, 2, 5, 7};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "kind " << uint32_t(keys[i].kind()));
    EXPECT_EQ(cache().GetTransferBindingLayout(keys[i]), layouts[i]);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
    // Fills in the description without creating a pipeline from it, as the compiler here cannot
    // take a shader with oStencilRef. The full write mask shows that the one pass writes the eight
    // stencil bits together.
    cache().FillTransferPipelineDescription(keys[i], 0, desc);
    EXPECT_TRUE(desc.DepthStencilState.StencilEnable);
    EXPECT_EQ(desc.DepthStencilState.StencilWriteMask, 0xFF);
  }
  // Puts the flag back so that the cache does not keep generating stencil outputs.
  cache().SetStencilReferenceOutputForTesting(false);
}

// A render target cache over the test's own registers, so that draws can be
// described to its Update.
class D3D12TransferUpdateTest : public D3D12TransferTest {
 protected:
  // `own_edram_views`: the cache binds copies of its own EDRAM views rather
  // than the bindless system views, which are the processor's cache's.
  bool MakeCache(bool own_edram_views = false, uint32_t scale_x = 1, uint32_t scale_y = 1) {
    // The shortest vertex shader that assembles, a lone end of execution. Update wants an analyzed
    // shader with each draw; no guest draw is run with it, as the tests look at the transfers.
    auto words = gpu::testing::AssembleUcode(gpu::testing::UcodeText().Cf("      exece").Build(),
                                             xenos::ShaderType::kVertex);
    if (!words) return false;
    shader_ = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words->data(), words->size(),
                                       std::endian::native);
    string::StringBuffer buffer;
    shader_->AnalyzeUcode(buffer);
    namespace reg = xenos::reg;
    // Clipping on, a viewport over the first 32 rows of a 160-pixel pitch.
    registers_.Set(reg::PA_SU_VTX_CNTL, 1);
    // Both scissors are opened to 8191, so that the viewport and the pitch decide how many tiles a
    // draw covers.
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    // Turns on the vertical viewport scale and offset set next. A scale of 16 around 15 ends at
    // row 31, so a draw reaches two tile rows of 16, which at a pitch of 2 are tiles 0 to 3.
    registers_.Set(reg::PA_CL_VTE_CNTL, (1u << 2) | (1u << 3));
    registers_.Set(draw_reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(16.0f));
    registers_.Set(draw_reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(15.0f));
    // The pitch in pixels, 160, with the remaining fields zero, so draws are single-sampled like
    // the layouts in these tests.
    registers_.Set(reg::RB_SURFACE_INFO, 80 * kPitch);
    // Built over registers_, which Draw changes later on, and over the running processor, whose
    // submissions the new cache records into. A cache made earlier has to be shut down first, as
    // the dump test does between its cases.
    own_ = std::make_unique<Cache>(registers_, processor_->GetXenosSettings(), memory_, scale_x, scale_y, *processor_,
                                   processor_->IsBindless() && !own_edram_views);
    return own_->Initialize();
  }
  void TearDown() override {
    // The open submission still names this cache's targets.
    if (processor_ && processor_->IsSubmissionOpen()) EndAndWait();
    // Null when the test was skipped or failed before MakeCache, or has already dropped its cache.
    // The cache goes before the base TearDown, because it was built on the processor that the
    // fixture holds.
    if (own_) own_->Shutdown();
    own_.reset();
    D3D12TransferTest::TearDown();
  }
  // A draw into color 0 at base 0 in `format`.
  bool Draw(ColorFormat format) {
    // The format sits at bit 16 and the base tile in the low bits, so this places color 0 at tile
    // 0. Changing the format over the same tiles is what makes Update transfer them from the
    // previous target.
    registers_.Set(xenos::reg::RB_COLOR_INFO, uint32_t(format) << 16);
    return own_->Update(true, 0, 0xF, *shader_);
  }
  // The counterpart of Get for this fixture's cache: a layout that a draw has already used returns
  // the target that the draw made.
  Target* Own(const Layout& layout) {
    return static_cast<Target*>(own_->GetOrCreateRenderTarget(
        RenderTargetKey::Make(layout.base_tiles, kPitch, layout.msaa_samples, layout.depth, uint32_t(layout.format))));
  }
  // The deferred command list's clears and draws.
  std::vector<std::string> ClearsAndDraws() {
    // Replays the deferred list into a recorder instead of a real command list. Everything
    // recorded since the submission began is seen, and the list stays as it is for the real
    // submission, so this is called before EndAndWait. Copies, barriers and state changes are
    // filtered out.
    testing::NotingCommandList noting(false);
    processor_->GetDeferredCommandList().Execute(&noting, nullptr);
    std::vector<std::string> calls;
    for (const std::string& call : noting.calls) {
      if (call.starts_with("Clear") || call.starts_with("DrawInstanced") || call.starts_with("Dispatch")) {
        calls.push_back(call);
      }
    }
    return calls;
  }
  bool EndAndWait(bool is_swap = false) {
    if (!processor_->EndSubmission(is_swap)) return false;
    // Ending a submission moves the current number on, so the one just closed is the current
    // number minus one. Waiting for it lets the test use lists of its own on the same targets
    // afterwards. With is_swap the frame ends too.
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);
    return true;
  }

  xenos::RegisterFile registers_;
  std::unique_ptr<Shader> shader_;
  // Declared last and so destroyed first, while the registers and the shader it was used with
  // still exist.
  std::unique_ptr<Cache> own_;
};

TEST_F(D3D12TransferUpdateTest, UpdateTransfersTheTilesADrawTakesOverAndAClearRectangleCutsTheDrawsOut) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(MakeCache());
  const Layout source_layout = {ColorFormat::k_8_8_8_8, 0, 0};
  const Layout dest_layout = {ColorFormat::k_32_FLOAT, 0, 0};
  // Expects the guest words of the destination's layout, except inside the given rectangles, where
  // the raw word 4096 of the clear is expected. Rectangles exclude their right and bottom edges:
  // one at x 40 with width 80 ends at column 119.
  const auto compare = [&](const std::vector<uint32_t>& words, const TileTransfer::Rectangle* cleared,
                           uint32_t cleared_count) {
    ASSERT_FALSE(words.empty());
    size_t mismatches = 0;
    for (uint32_t y = 0; y < dest_layout.height(); ++y) {
      for (uint32_t x = 0; x < dest_layout.width(); ++x) {
        uint32_t expected;
        HostSampleWords(dest_layout, x, y, 0, &expected);
        for (uint32_t i = 0; i < cleared_count; ++i) {
          const TileTransfer::Rectangle& r = cleared[i];
          if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) expected = 4096;
        }
        const uint32_t got = words[size_t(y) * dest_layout.width() + x];
        if (got != expected && ++mismatches <= 4) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " expected " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  };

  // A draw in k_8_8_8_8 makes the source; it is filled with guest words.
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(Draw(ColorFormat::k_8_8_8_8));
  Target* source = Own(source_layout);
  ASSERT_NE(source, nullptr);
  // The submission is closed before Fill runs on a list of its own. The target's tracked state
  // then matches what the GPU has already done.
  ASSERT_TRUE(EndAndWait());
  {
    OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    std::vector<ComPtr<ID3D12Resource>> keep;
    ASSERT_TRUE(Fill(open.list.Get(), *source, source_layout, keep));
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
  }

  // A draw in k_32_FLOAT over the same tiles: Update records the transfer,
  // and the new target holds the guest words of every sample.
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(Draw(ColorFormat::k_32_FLOAT));
  Target* dest = Own(dest_layout);
  ASSERT_NE(dest, nullptr);
  // Color 0 is at index 1 of the bound targets.
  ASSERT_EQ(own_->GetLastUpdateBoundTargets()[1], dest);
  const std::vector<std::string> update_calls = ClearsAndDraws();
  // One draw and no clear: the four tiles form a single area, and the transfer is the only thing
  // that Update draws.
  ASSERT_EQ(update_calls.size(), 1u);
  EXPECT_TRUE(update_calls[0].starts_with("DrawInstanced "));
  ASSERT_TRUE(EndAndWait());
  compare(Read(*dest, dest_layout), nullptr, 0);

  // The transfer again after the target is zeroed, with a clear rectangle
  // in its middle: four rectangles around it are drawn, then it is cleared.
  ASSERT_TRUE(processor_->BeginSubmission());
  const TileTransfer::Rectangle everything = {0, 0, dest_layout.width(), dest_layout.height()};
  // Wipes the words that the first transfer left, so a second transfer that did nothing would be
  // noticed.
  own_->RecordResolveClear(*dest, 0, everything);
  // Tiles from 0 up to but not including 4, with the old target as source and no host depth.
  // Ownership is not consulted here: the list of transfers is passed in directly.
  const std::vector<TileTransfer> transfers = {TileTransfer(0, 2 * kPitch, source, nullptr)};
  RenderTarget* const targets[1] = {dest};
  const uint64_t clear_value = 4096;
  // The first rectangle covers columns 40 to 119 and rows 8 to 23 of 160 x 32, which leaves a
  // strip above, below, left and right. Four rectangles of two triangles are the 24 vertices
  // expected below. The second one is exactly tile 0.
  const TileTransfer::Rectangle cleared[2] = {{40, 8, 80, 16}, {0, 0, 80, 16}};
  own_->PerformTransfersAndResolveClears(1, targets, &transfers, &clear_value, &cleared[0]);
  // Fully inside the clear rectangle: the clear alone.
  const std::vector<TileTransfer> inside = {TileTransfer(0, 1, source, nullptr)};
  own_->PerformTransfersAndResolveClears(1, targets, &inside, &clear_value, &cleared[1]);
  // In order: the zeroing, the four strips, the clear of the middle, and the clear of tile 0,
  // whose transfer would be overwritten in full and so is not drawn.
  EXPECT_EQ(ClearsAndDraws(), (std::vector<std::string>{"ClearRenderTargetView", "DrawInstanced 24",
                                                        "ClearRenderTargetView", "ClearRenderTargetView"}));
  ASSERT_TRUE(EndAndWait());
  compare(Read(*dest, dest_layout), cleared, 2);
}

TEST_F(D3D12TransferUpdateTest, WithoutDescriptorsTheDrawGoesOnAndTheLossIsLoggedOncePerFrame) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(MakeCache());
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(Draw(ColorFormat::k_8_8_8_8));
  Target* source = Own({ColorFormat::k_8_8_8_8, 0, 0});
  ASSERT_NE(source, nullptr);
  // Takes descriptors one at a time until none is left. The loop also stops after one more than
  // the heap's size, so an allocator that does not run out cannot hang the test; in that case the
  // result is false and the caller's ASSERT fails.
  const auto exhaust = [&] {
    D3D12CommandProcessor::DescriptorHandles handles;
    uint32_t taken = 0;
    while (taken <= D3D12CommandProcessor::kViewBindlessHeapSize && processor_->AllocateOneUseViewDescriptors(1, &handles)) {
      ++taken;
    }
    return taken <= D3D12CommandProcessor::kViewBindlessHeapSize;
  };
  if (!processor_->IsBindless()) GTEST_SKIP() << "the bindful heaps are replaced rather than exhausted";
  ASSERT_TRUE(exhaust());
  qel::testing::LogCapture log;
  // Two draws that take the tiles over, in one frame: both go on, nothing
  // is drawn, one message.
  ASSERT_TRUE(Draw(ColorFormat::k_32_FLOAT));
  // The first draw took the tiles over although its transfer was dropped, so this one needs a
  // transfer again and meets the same shortage.
  ASSERT_TRUE(Draw(ColorFormat::k_16_16));
  EXPECT_EQ(ClearsAndDraws(), std::vector<std::string>{});
  const std::string_view message =
      "D3D12RenderTargetCache: No descriptors for render target ownership transfers and clears, some are dropped "
      "this frame";
  EXPECT_EQ(log.Count(log::kWarning, {message}), 1);
  // A new frame logs it again.
  ASSERT_TRUE(EndAndWait(true));
  ASSERT_TRUE(processor_->BeginSubmission());
  // Takes whatever the finished submission may have given back. If nothing came back, the first
  // request fails at once and the helper still returns true.
  ASSERT_TRUE(exhaust());
  ASSERT_TRUE(Draw(ColorFormat::k_8_8_8_8));
  // The capture has run since before the first frame, so the count is the total: one message for
  // each of the two frames.
  EXPECT_EQ(log.Count(log::kWarning, {message}), 2);
}

TEST_F(D3D12TransferUpdateTest, ADepthTargetThatIsItsOwnHostDepthSourceStoresItFirstAndDrawsFromTheCopy) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(MakeCache());
  ASSERT_TRUE(processor_->BeginSubmission());
  Target* color = Own({ColorFormat::k_8_8_8_8, 0, 0});
  Target* depth = Own({ColorFormat(xenos::DepthRenderTargetFormat::kD24S8), 0, 0, true});
  ASSERT_NE(color, nullptr);
  ASSERT_NE(depth, nullptr);
  // The submission is still open when the test is skipped here; TearDown closes it before the
  // cache goes.
  if (own_->UsesStencilReferenceOutput()) {
    GTEST_SKIP() << "the device writes the stencil reference from pixel shaders (wine's Direct3D 12 on lavapipe "
                    "does): stencil then goes in one pass, and the test is about the passes of its eight bits";
  }
  qel::testing::LogCapture log;
  // The depth target is both the destination and the source of host depth. It cannot be read as a
  // texture while it is being written as a depth buffer, so its old contents have to be stored
  // elsewhere first.
  const std::vector<TileTransfer> transfers = {TileTransfer(0, 2 * kPitch, color, depth)};
  RenderTarget* const targets[1] = {depth};
  own_->PerformTransfersAndResolveClears(1, targets, &transfers);
  // The host depth store over the one rectangle, then the stencil of the
  // bit passes cleared, the depth pass reading the stored copy and the
  // eight bits drawn, without a failure.
  const std::vector<std::string> calls = ClearsAndDraws();
  // One dispatch for the store, one stencil clear, one depth pass and eight stencil bits: 1 + 1 +
  // 1 + 8 = 11. Each draw has 6 vertices, the two triangles of the single rectangle.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_TRUE(calls[0].starts_with("Dispatch ")) << calls[0];
  EXPECT_EQ(calls[1], "ClearDepthStencilView");
  for (size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(calls[i], "DrawInstanced 6");
  // The store wrote to the EDRAM buffer and the depth pass read from it, so the buffer is left in
  // the state for reading.
  EXPECT_EQ(own_->GetEdramBufferState(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The keys of the two kinds of pipeline used above, needed to rebuild the exact failure
  // messages. The copy flag is set in the first, as its host depth comes from the buffer.
  const auto host_key = Cache::TransferPipelineKey::Make(0, 0, 0, 0, 0, true, Cache::TransferKind::kColorAndHostDepthIntoDepth);
  const auto bit_key = Cache::TransferPipelineKey::Make(0, 0, 0, 0, 0, false, Cache::TransferKind::kColorIntoStencilBit);
  EXPECT_EQ(log.Count(log::kError, {Cache::GetTransferPipelineFailureMessage(host_key)}), 0);
  EXPECT_EQ(log.Count(log::kError, {Cache::GetTransferPipelineFailureMessage(bit_key)}), 0);
  ASSERT_TRUE(EndAndWait());
}

TEST_F(D3D12TransferUpdateTest, ColorThroughDepthAndStencilBitsAndBackKeepsEveryGuestWord) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(MakeCache());
  if (own_->UsesStencilReferenceOutput()) {
    GTEST_SKIP() << "the device writes the stencil reference from pixel shaders (wine's Direct3D 12 on lavapipe "
                    "does): stencil then goes in one pass, and the test is about the passes of its eight bits";
  }
  for (const auto format : {xenos::DepthRenderTargetFormat::kD24S8, xenos::DepthRenderTargetFormat::kD24FS8}) {
    const bool float24 = format == xenos::DepthRenderTargetFormat::kD24FS8;
    SCOPED_TRACE(float24 ? "kD24FS8" : "kD24S8");
    // Unorm depths below 2^22 (see DepthBlockWord); tile 0's first unit all
    // ones (d24 0xFFFFFF is exactly 1.0).
    const WordOf word_of = [&](uint32_t tile, uint32_t x, uint32_t y) {
      // Covers the largest depth in the kD24S8 round. The kD24FS8 round starts at tile 8, so it
      // does not reach this branch.
      if (!tile && !x && !y) return 0xFFFFFF80u;
      const uint32_t word = GuestWord(tile, x, y);
      return float24 ? word : word & 0x3FFFFFFF;
    };
    // Fill writes four rows of two tiles, tiles 0 to 7 in the first round. The second starts at
    // tile 8, so it has its own targets and leaves the first round's alone.
    const uint32_t base = float24 ? 8 : 0;
    const Layout source_layout = {ColorFormat::k_32_FLOAT, 0, base};
    const Layout depth_layout = {ColorFormat(format), 0, base, true};
    const Layout dest_layout = {ColorFormat::k_8_8_8_8, 0, base};
    ASSERT_TRUE(processor_->BeginSubmission());
    Target* source = Own(source_layout);
    Target* depth = Own(depth_layout);
    Target* dest = Own(dest_layout);
    ASSERT_TRUE(source && depth && dest);
    ASSERT_TRUE(EndAndWait());
    {
      OpenList open = OpenCommandList();
      ASSERT_TRUE(open.list);
      std::vector<ComPtr<ID3D12Resource>> keep;
      ASSERT_TRUE(Fill(open.list.Get(), *source, source_layout, keep, word_of));
      ASSERT_TRUE(SubmitAndWait(open.list.Get()));
    }
    qel::testing::LogCapture log;
    ASSERT_TRUE(processor_->BeginSubmission());
    const std::vector<TileTransfer> into_depth = {TileTransfer(base, base + 2 * kPitch, source, nullptr)};
    const std::vector<TileTransfer> into_color = {TileTransfer(base, base + 2 * kPitch, depth, nullptr)};
    RenderTarget* const depth_targets[1] = {depth};
    RenderTarget* const color_targets[1] = {dest};
    // The two calls record into one submission, and their order matters: the second reads the
    // depth target that the first has just written.
    own_->PerformTransfersAndResolveClears(1, depth_targets, &into_depth);
    own_->PerformTransfersAndResolveClears(1, color_targets, &into_color);
    // The depth pass, eight stencil bits after one stencil clear, then the
    // transfer back.
    std::vector<std::string> expected_calls = {"ClearDepthStencilView"};
    // One depth pass, eight stencil bits and the transfer back to color make ten draws.
    for (uint32_t i = 0; i < 10; ++i) expected_calls.push_back("DrawInstanced 6");
    EXPECT_EQ(ClearsAndDraws(), expected_calls);
    ASSERT_TRUE(EndAndWait());
    EXPECT_EQ(log.Count(log::kError, {"D3D12RenderTargetCache"}), 0);
    const std::vector<uint32_t> words = Read(*dest, dest_layout);
    ASSERT_FALSE(words.empty());
    size_t mismatches = 0;
    for (uint32_t y = 0; y < dest_layout.height(); ++y) {
      for (uint32_t x = 0; x < dest_layout.width(); ++x) {
        uint32_t expected;
        // No swapped halves here, unlike in the test from depth into color: going into depth swaps
        // the halves of a tile, and coming back swaps them again.
        HostSampleWords(dest_layout, x, y, 0, &expected, word_of);
        const uint32_t got = words[size_t(y) * dest_layout.width() + x];
        if (got != expected && ++mismatches <= 4) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " expected " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST_F(D3D12TransferUpdateTest, HostDepthThatConvertsToTheGuestDepthKeepsItsPrecision) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(MakeCache(true));
  // kD24FS8 host depth is a float at half range: one step above the 20e4
  // value still converts to it, whether rounded or truncated.
  const uint32_t kept_d24 = 0x5A5A5A;
  const float decoded = xenos::DecodeDepthFloat24(kept_d24) * 0.5f;
  // The next float above the decoded value. A 20e4 depth has 20 mantissa bits and a float 23, so
  // this step is an eighth of the guest format's step and is lost again on conversion.
  const float host = std::nextafter(decoded, 1.0f);
  // Even 8-unit columns hold the kept guest depth, the others other depths.
  const WordOf word_of = [&](uint32_t tile, uint32_t x, uint32_t y) {
    const uint32_t word = GuestWord(tile, x, y);
    // Columns 0 to 7, 16 to 23 and so on get the kept depth; the others get a depth from the hash.
    // The stencil byte comes from the hash in both, so the words still differ from unit to unit.
    return (x / 8) % 2 ? word : (kept_d24 << 8 | (word & 0xFF));
  };
  const Layout source_layout = {ColorFormat::k_32_FLOAT, 0, 0};
  const Layout depth_layout = {ColorFormat(xenos::DepthRenderTargetFormat::kD24FS8), 0, 0, true};
  ASSERT_TRUE(processor_->BeginSubmission());
  Target* source = Own(source_layout);
  Target* depth = Own(depth_layout);
  ASSERT_TRUE(source && depth);
  ASSERT_TRUE(EndAndWait());
  {
    OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    std::vector<ComPtr<ID3D12Resource>> keep;
    ASSERT_TRUE(Fill(open.list.Get(), *source, source_layout, keep, word_of));
    Transition(open.list.Get(), *depth, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    // No rectangles are given, so the whole target holds the finer depth. Whether a pixel may keep
    // it depends then on the guest word from the color source alone.
    open.list->ClearDepthStencilView(depth->descriptor_draw().GetCPUHandle(), D3D12_CLEAR_FLAG_DEPTH, host, 0, 0,
                                     nullptr);
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
  }
  qel::testing::LogCapture log;
  // The target is its own host depth source: its depth goes to the EDRAM
  // buffer and comes back where the guest depth is the same; a second call
  // stores the result.
  ASSERT_TRUE(processor_->BeginSubmission());
  const std::vector<TileTransfer> transfers = {TileTransfer(0, 2 * kPitch, source, depth)};
  RenderTarget* const targets[1] = {depth};
  own_->PerformTransfersAndResolveClears(1, targets, &transfers);
  // The first call stores the old depth, the uniform clear value, and then draws the result into
  // the target. The second call stores that result before it draws, and this is what the test
  // reads back. After a single call the buffer would still hold the clear value.
  own_->PerformTransfersAndResolveClears(1, targets, &transfers);
  ASSERT_TRUE(EndAndWait());
  EXPECT_EQ(log.Count(log::kError, {"D3D12RenderTargetCache"}), 0);

  // Four tiles of 80 x 16 = 1280 words, 5120 words in total.
  const uint32_t words = 2 * kPitch * 1280;
  ComPtr<ID3D12Resource> readback = CreateBuffer(words * 4, D3D12_HEAP_TYPE_READBACK);
  ASSERT_TRUE(readback);
  {
    OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {own_->GetEdramBuffer(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                          own_->GetEdramBufferState(), D3D12_RESOURCE_STATE_COPY_SOURCE};
    open.list->ResourceBarrier(1, &barrier);
    open.list->CopyBufferRegion(readback.Get(), 0, own_->GetEdramBuffer(), 0, words * 4);
    // The same barrier with its states exchanged returns the buffer to the state that the cache
    // still believes it to be in. Left in the copy state, it would not match the cache's next
    // barrier.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    open.list->ResourceBarrier(1, &barrier);
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
  }
  void* mapping = nullptr;
  const D3D12_RANGE range = {0, size_t(words) * 4};
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, &range, &mapping)));
  const auto* edram = static_cast<const uint32_t*>(mapping);
  size_t mismatches = 0, kept = 0;
  for (uint32_t y = 0; y < depth_layout.height(); ++y) {
    for (uint32_t x = 0; x < depth_layout.width(); ++x) {
      const uint32_t tile = y / 16 * kPitch + x / 80;
      const uint32_t ux = x % 80, uy = y % 16;
      // Depth keeps the halves of each tile in the other order.
      const uint32_t word = word_of(tile, ux < 40 ? ux + 40 : ux - 40, uy);
      // The swap of halves moves the pattern by 40 units, which is five columns of 8. Pixels 0 to
      // 7 look at units 40 to 47, column 5, so they expect an ordinary depth, and pixels 8 to 15
      // at column 6 expect the kept one.
      const bool same = word >> 8 == kept_d24;
      kept += same;
      const float expected = same ? host : xenos::DecodeDepthFloat24(word >> 8) * 0.5f;
      // The stored copy follows host pixel order, so the index uses the pixel's own column and not
      // the swapped one.
      const uint32_t got = edram[tile * 1280 + uy * 80 + ux];
      // Compared as bits, because the kept value differs from the plain conversion by one step of
      // a float.
      if (got != std::bit_cast<uint32_t>(expected) && ++mismatches <= 4) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " expected "
                      << std::bit_cast<uint32_t>(expected);
      }
    }
  }
  readback->Unmap(0, nullptr);
  EXPECT_EQ(mismatches, 0u);
  // Guards against a pattern in which no pixel had the kept depth, when the loop above would pass
  // without testing the point.
  EXPECT_GT(kept, 0u);
}

// Dumps of host render targets into the EDRAM buffer before resolves.

// The EDRAM words of tiles [first, first + count) (wrapping at 2048).
std::vector<uint32_t> ReadEdram(Cache& cache, uint32_t first_tile, uint32_t count,
                                ID3D12Device* device, ID3D12CommandQueue* queue,
                                const std::function<ComPtr<ID3D12Resource>(uint64_t)>& readback_buffer) {
  // A share of the actual buffer, so a cache with a resolution scale gives larger tiles. At 2x3 a
  // tile has 160 x 48 words, 30720 bytes.
  const uint64_t tile_bytes = cache.GetEdramBufferSize() / 2048;
  // The buffer is made by the caller, since this is a free function and CreateBuffer belongs to
  // the fixture.
  ComPtr<ID3D12Resource> readback = readback_buffer(tile_bytes * count);
  if (!readback) return {};
  testing::OpenList open = testing::OpenCommandList(device);
  if (!open.list) return {};
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {cache.GetEdramBuffer(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, cache.GetEdramBufferState(),
                        D3D12_RESOURCE_STATE_COPY_SOURCE};
  open.list->ResourceBarrier(1, &barrier);
  // Copies tile by tile, so a range that crosses the end needs no special case: from tile 2046
  // with a count of 4, the tiles are 2046, 2047, 0 and 1, and they lie one after another in the
  // result.
  for (uint32_t i = 0; i < count; ++i) {
    open.list->CopyBufferRegion(readback.Get(), i * tile_bytes, cache.GetEdramBuffer(),
                                ((first_tile + i) & 2047) * tile_bytes, tile_bytes);
  }
  // Restores the state that the cache has on record, as it was not told of this list.
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  open.list->ResourceBarrier(1, &barrier);
  if (!testing::SubmitAndWait(device, queue, open.list.Get())) return {};
  std::vector<uint32_t> words(tile_bytes * count / 4);
  void* mapping = nullptr;
  const D3D12_RANGE range = {0, size_t(tile_bytes * count)};
  if (FAILED(readback->Map(0, &range, &mapping))) return {};
  std::memcpy(words.data(), mapping, tile_bytes * count);
  readback->Unmap(0, nullptr);
  return words;
}

TEST_F(D3D12TransferTest, GeneratedDumpShadersPassTheOracleAndAFailedKeyIsCachedOnce) {
  ASSERT_TRUE(SetupContext());
  std::vector<uint32_t> code;
  const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};
  // Three sample codes with 12 color and 2 depth formats give 42 keys, each checked by the oracle
  // and then made into a pipeline.
  for (uint32_t samples = 0; samples < 3; ++samples) {
    for (uint32_t format : formats) {
      SCOPED_TRACE(::testing::Message() << "color " << format << " " << samples);
      // Sample code in bits 0-1, format from bit 2. The depth flag below is bit 6, so a 4x depth
      // key of format 1 is 2 | 4 | 64 = 70.
      const Cache::DumpPipelineKey key = {samples | format << 2};
      ASSERT_TRUE(cache().BuildDumpShader(key, code));
      EXPECT_EQ(testing::CheckDXBCContainer({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4}), "");
      EXPECT_NE(cache().GetOrCreateDumpPipeline(key), nullptr);
    }
    for (uint32_t format : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << "depth " << format << " " << samples);
      const Cache::DumpPipelineKey key = {samples | format << 2 | 1u << 6};
      ASSERT_TRUE(cache().BuildDumpShader(key, code));
      EXPECT_EQ(testing::CheckDXBCContainer({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4}), "");
      EXPECT_NE(cache().GetOrCreateDumpPipeline(key), nullptr);
    }
  }
  // The key of a render target key: samples, format, depth.
  EXPECT_EQ(Cache::DumpPipelineKey::FromRenderTarget(RenderTargetKey::Make(5, 2, 2, true, 1)).value, 2u | 4u | 64u);
  EXPECT_EQ(Cache::GetDumpPipelineName({1 | 5 << 2}), "RT Dump k_16_16_16_16 2xMSAA");
  // A format without render targets: no pipeline, one message, cached.
  qel::testing::LogCapture log;
  const size_t cached = cache().GetDumpPipelineCacheSize();
  const Cache::DumpPipelineKey failing = {9 << 2};
  EXPECT_EQ(cache().GetOrCreateDumpPipeline(failing), nullptr);
  EXPECT_EQ(cache().GetOrCreateDumpPipeline(failing), nullptr);
  // The null result takes one cache entry, and the second request finds it, so the cache grows by
  // one and the message appears once.
  EXPECT_EQ(cache().GetDumpPipelineCacheSize(), cached + 1);
  const std::string message =
      std::string("D3D12RenderTargetCache: Failed to create a render target dumping pipeline for 1-sample render "
                  "targets with format ") +
      xenos::GetColorRenderTargetFormatName(ColorFormat(9));
  EXPECT_EQ(log.Count(log::kError, {message}), 1);
  // Direct host resolves borrow the copy pipeline of bits 32-39.
  EXPECT_EQ(cache().GetDirectHostResolvePipeline(uint64_t{6} << 32 | 14 << 2), cache().GetResolveCopyPipeline(6));
  // Index 9 has no copy pipeline, and the answer is null rather than a pipeline of another index.
  EXPECT_EQ(cache().GetDirectHostResolvePipeline(uint64_t{9} << 32), nullptr);
}

// One dump: a color format, the first tile and the resolution scale of the cache that is made for
// it.
struct DumpCase {
  const char* name;
  ColorFormat format;
  uint32_t base_tiles;
  uint32_t scale_x, scale_y;
};

TEST_F(D3D12TransferUpdateTest, DumpsStoreEveryHostSampleAtItsEdramElementWrappingAt2048Tiles) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  const DumpCase cases[] = {
      {"k_32_FLOAT", ColorFormat::k_32_FLOAT, 0, 1, 1},
      {"k_32_32_FLOAT", ColorFormat::k_32_32_FLOAT, 4, 1, 1},
      {"k_16_16 across the wrap", ColorFormat::k_16_16, 2046, 1, 1},
      {"k_32_FLOAT at 2x3", ColorFormat::k_32_FLOAT, 2, 2, 3},
  };
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each case, as the scale is fixed when it is made. It uses its own EDRAM
    // views, since the buffer that the dump writes is this cache's and not the processor's.
    ASSERT_TRUE(MakeCache(true, c.scale_x, c.scale_y));
    const bool is_64bpp = xenos::IsColorRenderTargetFormat64bpp(c.format);
    // Tiles per row, twice as many for a 64-bit format. The key below still takes the 32-bit
    // pitch, as in Get.
    const uint32_t pitch = kPitch * (is_64bpp ? 2 : 1);
    const uint32_t words_per_pixel = is_64bpp ? 2 : 1;
    // Elements (and host pixels) per tile row, rows per tile.
    const uint32_t width = (is_64bpp ? 40 : 80) * c.scale_x, height = 16 * c.scale_y;
    const RenderTargetKey key = RenderTargetKey::Make(c.base_tiles, kPitch, 0, false, uint32_t(c.format));
    auto* target = static_cast<Target*>(own_->GetOrCreateRenderTarget(key));
    ASSERT_NE(target, nullptr);
    // The host pixels hold the guest words of their EDRAM elements.
    {
      OpenList open = OpenCommandList();
      ASSERT_TRUE(open.list);
      uint64_t size = 0;
      const D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = Footprint(*target, height * kTileRows, &size);
      ComPtr<ID3D12Resource> upload = CreateBuffer(size, D3D12_HEAP_TYPE_UPLOAD);
      ASSERT_TRUE(upload);
      void* mapping = nullptr;
      ASSERT_TRUE(SUCCEEDED(upload->Map(0, nullptr, &mapping)));
      // Fill is not used because Layout knows nothing of a resolution scale. Here width and height
      // are those of a scaled tile: at 2x3, with base 2, pixel (161, 49) is in tile 2 + 2 + 1 = 5,
      // at column 1 and row 1.
      for (uint32_t y = 0; y < height * kTileRows; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mapping) + y * footprint.Footprint.RowPitch);
        for (uint32_t x = 0; x < width * pitch; ++x) {
          const uint32_t tile = (c.base_tiles + y / height * pitch + x / width) & 2047;
          for (uint32_t i = 0; i < words_per_pixel; ++i) {
            row[x * words_per_pixel + i] = GuestWord(tile, x % width * words_per_pixel + i, y % height);
          }
        }
      }
      upload->Unmap(0, nullptr);
      Transition(open.list.Get(), *target, D3D12_RESOURCE_STATE_COPY_DEST);
      D3D12_TEXTURE_COPY_LOCATION destination = {};
      destination.pResource = target->resource();
      destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      D3D12_TEXTURE_COPY_LOCATION source = {};
      source.pResource = upload.Get();
      source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      source.PlacedFootprint = footprint;
      open.list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
      ASSERT_TRUE(SubmitAndWait(open.list.Get()));
    }
    ASSERT_TRUE(processor_->BeginSubmission());
    // The target was filled without a draw, so its tiles are handed to it here for the dump to
    // find. The start is counted from the key's base tile, which is why it is 0 in the case at
    // 2046 too.
    own_->ChangeOwnership(key, 0, pitch * kTileRows, nullptr);
    ASSERT_TRUE(own_->DumpRenderTargets(c.base_tiles, pitch, kTileRows, pitch));
    ASSERT_TRUE(EndAndWait());
    const std::vector<uint32_t> words = ReadEdram(
        *own_, c.base_tiles, pitch * kTileRows, device(), queue(),
        [this](uint64_t size) { return CreateBuffer(size, D3D12_HEAP_TYPE_READBACK); });
    // Also catches a failed readback, which returns no words. An unscaled case has 80 x 16 x 4 =
    // 5120 words, or twice that in the 64-bit one.
    ASSERT_EQ(words.size(), size_t(width) * height * words_per_pixel * pitch * kTileRows);
    uint32_t mismatches = 0;
    for (uint32_t t = 0; t < pitch * kTileRows; ++t) {
      const uint32_t tile = (c.base_tiles + t) & 2047;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width * words_per_pixel; ++x) {
          // The readback is ordered by tile and then by row inside the tile, not by rows of the
          // image, so the index starts from the tile's position in the range. The expected word
          // uses the wrapped absolute tile.
          const uint32_t got = words[(size_t(t) * height + y) * width * words_per_pixel + x];
          if (got != GuestWord(tile, x, y) && mismatches++ < 4) {
            ADD_FAILURE() << "tile " << tile << " (" << x << ", " << y << "): " << std::hex << got;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
    // Shut down here and not left to TearDown, because the next case assigns a new cache to own_.
    own_->Shutdown();
    own_.reset();
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
