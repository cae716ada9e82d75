// The root parameters of a draw: the five constant buffers uploaded when out
// of date, the guest memory views, and the shaders' textures and samplers as
// descriptor tables (bindful) or as indices into the global heaps (bindless).

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_texture_cache_samplers.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// Brings the root parameters of a draw up to date while redoing only what has changed. Two bit
// masks carry the state: constant_buffers_up_to_date_ marks buffers that still match their source,
// and graphics_root_up_to_date_ marks parameters the command list already holds. UpdateBindings
// clears bits of the first where it finds changes, and UploadConstantBuffer or the index writing
// refills those buffers. A refill or a new descriptor table then clears a bit of the second, and
// the last step records just the parameters whose bit is clear. ResetFrameBindingState makes the
// bindful path start over with new tables.
constexpr uint32_t kFloatConstantsVertex = 0x4000;
// A map of four 64-bit words covers 256 constants of four registers each, so the vertex constants
// span 0x4000 to 0x43FF and the pixel constants run from here up to the fetch constants at 0x4800.
constexpr uint32_t kFloatConstantsPixel = 0x4400;
constexpr uint32_t kBoolLoopConstants = 0x4900;
// Sizes are in bytes while the starts are register numbers: 160 bytes are the 40 registers 0x4900
// to 0x4927.
constexpr uint32_t kBoolLoopConstantsSize = 160;
constexpr uint32_t kFetchConstants = 0x4800;
constexpr uint32_t kFetchConstantsSize = 768;

// Root parameters both layouts share; the rest differ.
constexpr uint32_t kRootFetch = 0, kRootFloatVertex = 1, kRootFloatPixel = 2;
// These numbers must match the parameter order of the root signatures. In the bindful layout up to
// four optional tables follow from index 6, numbered in UpdateBindings when the signature changes.
constexpr uint32_t kBindfulRootSystem = 3, kBindfulRootBoolLoop = 4, kBindfulRootSharedMemory = 5;
constexpr uint32_t kBindlessRootIndicesPixel = 3, kBindlessRootIndicesVertex = 4, kBindlessRootSystem = 5,
                   kBindlessRootBoolLoop = 6, kBindlessRootSharedMemory = 7, kBindlessRootSamplerHeap = 8,
                   kBindlessRootViewHeap = 9;

// The result sizes the packed buffer at 16 bytes per constant, so it has to be taken from the same
// map that UploadConstantBuffer then packs.
uint32_t CountFloatConstants(const std::array<uint64_t, 4>& map) {
  uint32_t count = 0;
  for (uint64_t word : map) count += uint32_t(std::popcount(word));
  return count;
}

}  // namespace

void D3D12CommandProcessor::ResetFrameBindingState() {
  // An empty optional differs from both true and false, so the next draw sets the shared memory
  // table whichever access it needs.
  shared_memory_uav_mode_.reset();
  // With an invalid index remembered, the page of the next successful request is bound to differ,
  // and that makes UpdateBindings write full tables instead of adding to an old page.
  view_page_ = D3D12DescriptorHeapPool::kHeapIndexInvalid;
  sampler_page_ = D3D12DescriptorHeapPool::kHeapIndexInvalid;
  for (StageBindings& stage : stage_bindings_) {
    stage.textures_written = false;
    stage.samplers_written = false;
  }
}

// Fills a new buffer from one of three sources, tried in this order: a block of memory, the float
// constants picked by a map, or consecutive registers. For the last, size must be a multiple of 4.
bool D3D12CommandProcessor::UploadConstantBuffer(uint32_t which, uint32_t size, const void* data,
                                                 const std::array<uint64_t, 4>* float_map, uint32_t first_register,
                                                 uint32_t root_parameter) {
  D3D12_GPU_VIRTUAL_ADDRESS address = 0;
  // D3D12 requires constant buffer addresses to be multiples of 256. A failed request returns
  // before any flag changes, so the buffer stays out of date and a later call tries again.
  uint8_t* mapping = constant_upload_pool_->Request(frame_current_, size, 256, nullptr, nullptr, &address);
  if (!mapping) return false;
  const xenos::RegisterFile& regs = registers();
  if (data) {
    std::memcpy(mapping, data, size);
  } else if (float_map) {
    // With an empty map the loop below writes nothing, and the 16 bytes the caller still asks for
    // would otherwise hold leftovers.
    std::memset(mapping, 0, size);
    uint32_t* out = reinterpret_cast<uint32_t*>(mapping);
    for (uint32_t word = 0; word < 4; ++word) {
      // Used constants are packed in ascending order without gaps, lowest set bit first. Bit 3 of
      // word 1 is constant 67, read from registers 268 to 271 after first_register. The buffer
      // needs 16 bytes for each set bit.
      for (uint64_t bits = (*float_map)[word]; bits; bits &= bits - 1) {
        const uint32_t constant = word * 64 + uint32_t(std::countr_zero(bits));
        for (uint32_t i = 0; i < 4; ++i) *out++ = regs.Get(first_register + 4 * constant + i);
      }
    }
  } else {
    uint32_t* out = reinterpret_cast<uint32_t*>(mapping);
    for (uint32_t i = 0; i < size / 4; ++i) out[i] = regs.Get(first_register + i);
  }
  // The same number selects the address slot and the flag bit, so it must agree with the
  // kConstantBuffer flag the caller tested. The root bit is cleared because the data now lives at
  // a new address.
  constant_buffer_addresses_[which] = address;
  constant_buffers_up_to_date_ |= uint8_t(1u << which);
  graphics_root_up_to_date_ &= ~(1u << root_parameter);
  return true;
}

// Stage 0 is the vertex shader and stage 1 the pixel shader throughout; pixel_shader may be null.
// A false return comes before the final step records its parameters, but buffers uploaded by then
// keep their flags and aren't uploaded again by the next call.
bool D3D12CommandProcessor::UpdateBindings(const D3D12Shader& vertex_shader, const D3D12Shader* pixel_shader,
                                           ID3D12RootSignature* root_signature, bool shared_memory_is_uav) {
  ID3D12Device* device = GetDevice();
  const D3D12Provider& provider = GetProvider();
  const uint32_t view_size = provider.GetDescriptorSizeView();
  const uint32_t sampler_size = provider.GetDescriptorSizeSampler();
  const D3D12Shader* shaders[2] = {&vertex_shader, pixel_shader};
  // A missing shader, or one whose bindings aren't published, yields an empty list. A nonzero
  // count therefore proves that shaders[stage] isn't null, which later steps rely on when they
  // dereference it.
  auto texture_list = [&](uint32_t stage) -> std::span<const DXBCShader::TextureBinding> {
    const D3D12Shader* shader = shaders[stage];
    if (!shader || !shader->bindings_published()) return {};
    return shader->texture_binding_list();
  };
  auto sampler_list = [&](uint32_t stage) -> std::span<const DXBCShader::SamplerBinding> {
    const D3D12Shader* shader = shaders[stage];
    if (!shader || !shader->bindings_published()) return {};
    return shader->sampler_binding_list();
  };
  const uint32_t texture_count[2] = {uint32_t(texture_list(0).size()), uint32_t(texture_list(1).size())};
  const uint32_t sampler_count[2] = {uint32_t(sampler_list(0).size()), uint32_t(sampler_list(1).size())};

  // 1. The root signature; bindful tables follow the shared memory table in
  // the order pixel textures, pixel samplers, vertex textures, vertex samplers.
  if (root_signature != bound_graphics_root_signature_) {
    BindGraphicsRootSignature(root_signature);
    if (!bindless_) {
      // Absent tables take no number. With pixel textures, no pixel samplers and both vertex
      // kinds, the result is 6, -1, 7 and 8. The numbers stay valid for as long as this signature
      // is bound.
      int32_t next = kBindfulRootSharedMemory + 1;
      root_texture_parameter_[1] = texture_count[1] ? next++ : -1;
      root_sampler_parameter_[1] = sampler_count[1] ? next++ : -1;
      root_texture_parameter_[0] = texture_count[0] ? next++ : -1;
      root_sampler_parameter_[0] = sampler_count[0] ? next++ : -1;
    }
  }

  // 2. Float constant maps of the bound shaders.
  std::array<uint64_t, 4>* maps[2] = {&float_constant_map_vertex_, &float_constant_map_pixel_};
  for (uint32_t stage = 0; stage < 2; ++stage) {
    std::array<uint64_t, 4> map{};
    if (shaders[stage]) {
      std::copy_n(shaders[stage]->GetConstantRegisterMap().float_constants_used, 4, map.begin());
    }
    // The packing depends on the map, so a different map makes the buffer wrong even if no
    // register changed. An empty map is stored but forces no upload, as such a shader reads no
    // constants; going back to a nonempty map then counts as a change.
    if (map != *maps[stage]) {
      *maps[stage] = map;
      if (CountFloatConstants(map)) {
        constant_buffers_up_to_date_ &= uint8_t(~(stage ? kConstantBufferFloatPixel : kConstantBufferFloatVertex));
      }
    }
  }

  // 3. Uploads.
  const uint32_t root_system = bindless_ ? kBindlessRootSystem : kBindfulRootSystem;
  const uint32_t root_bool_loop = bindless_ ? kBindlessRootBoolLoop : kBindfulRootBoolLoop;
  if (!(constant_buffers_up_to_date_ & kConstantBufferSystem) &&
      !UploadConstantBuffer(0, sizeof(SystemConstants), &system_constants_, nullptr, 0, root_system)) {
    return false;
  }
  for (uint32_t stage = 0; stage < 2; ++stage) {
    const uint8_t bit = stage ? kConstantBufferFloatPixel : kConstantBufferFloatVertex;
    if (constant_buffers_up_to_date_ & bit) continue;
    // Three used constants need 48 bytes. A stage that uses none still gets 16, so that its root
    // parameter has a real buffer to point to.
    const uint32_t size = 16 * std::max(1u, CountFloatConstants(*maps[stage]));
    if (!UploadConstantBuffer(1 + stage, size, nullptr, maps[stage],
                              stage ? kFloatConstantsPixel : kFloatConstantsVertex,
                              stage ? kRootFloatPixel : kRootFloatVertex)) {
      return false;
    }
  }
  if (!(constant_buffers_up_to_date_ & kConstantBufferBoolLoop) &&
      !UploadConstantBuffer(3, kBoolLoopConstantsSize, nullptr, nullptr, kBoolLoopConstants, root_bool_loop)) {
    return false;
  }
  if (!(constant_buffers_up_to_date_ & kConstantBufferFetch) &&
      !UploadConstantBuffer(4, kFetchConstantsSize, nullptr, nullptr, kFetchConstants, kRootFetch)) {
    return false;
  }

  // 4. The shared memory table by the draw's access.
  const uint32_t root_shared_memory = bindless_ ? kBindlessRootSharedMemory : kBindfulRootSharedMemory;
  if (shared_memory_uav_mode_ != shared_memory_is_uav) {
    shared_memory_uav_mode_ = shared_memory_is_uav;
    graphics_root_up_to_date_ &= ~(1u << root_shared_memory);
  }

  // 5. Sampler keys.
  bool samplers_stale[2] = {};
  for (uint32_t stage = 0; stage < 2; ++stage) {
    StageBindings& bindings = stage_bindings_[stage];
    const auto samplers = sampler_list(stage);
    if (samplers.empty()) continue;
    // Keys are compared by position, which means something only within one layout. A new layout is
    // stale even when the keys happen to match.
    if (shaders[stage]->GetSamplerBindingLayoutUserUID() != bindings.sampler_layout_uid) {
      bindings.sampler_layout_uid = shaders[stage]->GetSamplerBindingLayoutUserUID();
      samplers_stale[stage] = true;
    }
    // After this the key count equals sampler_count for the stage, which the heap index loop and
    // the bindful table writes both depend on.
    bindings.sampler_keys.resize(samplers.size());
    for (size_t i = 0; i < samplers.size(); ++i) {
      const DXBCShader::SamplerBinding& binding = samplers[i];
      // The key is worked out anew for each draw, because the same shader can meet different
      // sampler state.
      const SamplerKey key = texture_cache_->GetSamplerKey(
          binding.fetch_constant,
          D3D12SamplerFilters{binding.mag_filter, binding.min_filter, binding.mip_filter, binding.aniso_filter});
      if (key.value != bindings.sampler_keys[i].value) {
        bindings.sampler_keys[i] = key;
        samplers_stale[stage] = true;
      }
    }
  }
  // Keeps the order of the shader's binding list, so entry i here and entry i of texture_list
  // describe the same texture.
  auto shader_texture_bindings = [&](uint32_t stage) {
    std::vector<D3D12TextureCache::ShaderTextureBinding> out;
    for (const DXBCShader::TextureBinding& binding : texture_list(stage)) {
      out.push_back({binding.fetch_constant, xenos::DataDimension(binding.dimension), binding.is_signed});
    }
    return out;
  };
  const std::vector<D3D12TextureCache::ShaderTextureBinding> textures[2] = {shader_texture_bindings(0),
                                                                            shader_texture_bindings(1)};
  // The layout and size checks come first so that the cache never compares keys of another layout
  // or reads past the stored array. It dereferences the shader, so callers test texture_count
  // beforehand.
  auto texture_keys_current = [&](uint32_t stage) {
    const StageBindings& bindings = stage_bindings_[stage];
    return shaders[stage]->GetTextureBindingLayoutUserUID() == bindings.texture_layout_uid &&
           bindings.texture_keys.size() == textures[stage].size() &&
           texture_cache_->AreActiveTextureSRVKeysUpToDate(bindings.texture_keys.data(), textures[stage].data(),
                                                           textures[stage].size());
  };
  // Records what the descriptors were written from, for texture_keys_current to compare on a later
  // draw. Calling it without having written them would make stale descriptors look current.
  auto keep_texture_keys = [&](uint32_t stage) {
    StageBindings& bindings = stage_bindings_[stage];
    bindings.texture_layout_uid = shaders[stage]->GetTextureBindingLayoutUserUID();
    bindings.texture_keys.resize(textures[stage].size());
    texture_cache_->WriteActiveTextureSRVKeys(bindings.texture_keys.data(), textures[stage].data(),
                                              textures[stage].size());
  };

  if (bindless_) {
    uint8_t indices_bit[2] = {kConstantBufferIndicesVertex, kConstantBufferIndicesPixel};
    for (uint32_t stage = 0; stage < 2; ++stage) {
      if (!shaders[stage]) continue;
      // Textures and samplers of a stage share one index buffer, so a change in either means
      // writing it all again.
      if (samplers_stale[stage]) constant_buffers_up_to_date_ &= uint8_t(~indices_bit[stage]);
      if (texture_count[stage] && (constant_buffers_up_to_date_ & indices_bit[stage]) && !texture_keys_current(stage)) {
        constant_buffers_up_to_date_ &= uint8_t(~indices_bit[stage]);
      }
    }
    // Sampler heap indices, the vertex stage first; a full heap is retired
    // once per draw and both stages start again in a fresh one.
    bool overflowed = false;
    // The header has no increment: a stage is passed only once all its samplers have an index, and
    // a heap change sends the loop back to stage 0.
    for (uint32_t stage = 0; stage < 2;) {
      StageBindings& bindings = stage_bindings_[stage];
      if (!sampler_count[stage] || (constant_buffers_up_to_date_ & indices_bit[stage])) {
        ++stage;
        continue;
      }
      bool full = false;
      bindings.sampler_heap_indices.resize(sampler_count[stage]);
      for (uint32_t i = 0; i < sampler_count[stage]; ++i) {
        const SamplerKey key = bindings.sampler_keys[i];
        // Equal keys share one descriptor, within a draw and across draws, so the heap fills only
        // with distinct samplers.
        auto it = bindless_sampler_map_.find(key.value);
        if (it != bindless_sampler_map_.end()) {
          bindings.sampler_heap_indices[i] = it->second;
          continue;
        }
        if (sampler_bindless_heap_allocated_ >= kSamplerHeapSize) {
          full = true;
          break;
        }
        const uint32_t index = sampler_bindless_heap_allocated_++;
        texture_cache_->WriteSampler(key, {sampler_bindless_heap_cpu_start_.ptr + size_t{index} * sampler_size});
        bindless_sampler_map_.emplace(key.value, index);
        bindings.sampler_heap_indices[i] = index;
      }
      if (!full) {
        ++stage;
        continue;
      }
      // A second overflow in the same call means that even an empty heap was too small. Without
      // this check the loop would swap heaps forever.
      if (overflowed) return false;  // more distinct samplers than one heap holds
      overflowed = true;
      // Both stages are invalidated because indices into the old heap mean nothing in the new one,
      // including those of a stage that was already finished or current.
      constant_buffers_up_to_date_ &= uint8_t(~(kConstantBufferIndicesVertex | kConstantBufferIndicesPixel));
      ComPtr<ID3D12DescriptorHeap> heap;
      // Heaps are queued with the submission that was current when they were retired, so the front
      // is the oldest. If the GPU hasn't completed that one, none behind it can be reused either.
      if (!retired_sampler_heaps_.empty() && retired_sampler_heaps_.front().second <= submission_completed_) {
        heap = std::move(retired_sampler_heaps_.front().first);
        retired_sampler_heaps_.pop_front();
      } else {
        const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerHeapSize,
                                                 D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
        // The replacement is obtained before the old heap is given up, so a failure here leaves
        // the current heap and its map in place.
        if (FAILED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, heap.ReleaseAndGetVoidAddress()))) {
          QEL_LOG(g_log, log::kError,
                  "Failed to create a new bindless sampler descriptor heap "
                  "after an overflow of the previous one");
          return false;
        }
      }
      // Commands already recorded may still refer to the old heap, so it is kept alive and can't
      // be overwritten until its submission completes.
      retired_sampler_heaps_.emplace_back(std::move(sampler_bindless_heap_), submission_current_);
      sampler_bindless_heap_ = std::move(heap);
      sampler_bindless_heap_cpu_start_ = sampler_bindless_heap_->GetCPUDescriptorHandleForHeapStart();
      sampler_bindless_heap_gpu_start_ = sampler_bindless_heap_->GetGPUDescriptorHandleForHeapStart();
      sampler_bindless_heap_allocated_ = 0;
      bindless_sampler_map_.clear();
      // SetDescriptorHeaps replaces the whole set, so the unchanged view heap has to be passed
      // along.
      deferred_command_list_.SetDescriptorHeaps(view_bindless_heap_.Get(), sampler_bindless_heap_.Get());
      graphics_root_up_to_date_ &= ~(1u << kBindlessRootSamplerHeap);
      stage = 0;
    }
    // Descriptor indices of each out-of-date stage.
    for (uint32_t stage = 0; stage < 2; ++stage) {
      if (!shaders[stage] || (constant_buffers_up_to_date_ & indices_bit[stage])) continue;
      // One 32-bit index per texture and sampler, and at least one word so that the request is
      // never empty.
      const uint32_t words = std::max(1u, texture_count[stage] + sampler_count[stage]);
      D3D12_GPU_VIRTUAL_ADDRESS address = 0;
      uint8_t* mapping = constant_upload_pool_->Request(frame_current_, 4 * words, 256, nullptr, nullptr, &address);
      if (!mapping) return false;
      uint32_t* out = reinterpret_cast<uint32_t*>(mapping);
      // A slot that no binding fills reads 0 instead of leftover upload memory.
      std::fill_n(out, words, 0u);
      const auto texture_bindings = texture_list(stage);
      for (size_t i = 0; i < texture_bindings.size(); ++i) {
        // Slots come from the shader's binding data, and one beyond the buffer would write outside
        // the allocation.
        if (texture_bindings[i].descriptor_slot >= words) continue;
        // The stored index counts from the kSystemViewNullTexture2DArray view: a texture five
        // descriptors after it is stored as 5.
        out[texture_bindings[i].descriptor_slot] =
            texture_cache_->GetActiveTextureBindlessSRVIndex(textures[stage][i]) -
            uint32_t(kSystemViewNullTexture2DArray);
      }
      if (texture_count[stage]) keep_texture_keys(stage);
      const auto sampler_bindings = sampler_list(stage);
      for (size_t i = 0; i < sampler_bindings.size(); ++i) {
        if (sampler_bindings[i].descriptor_slot >= words) continue;
        out[sampler_bindings[i].descriptor_slot] = stage_bindings_[stage].sampler_heap_indices[i];
      }
      indices_addresses_[stage] = address;
      constant_buffers_up_to_date_ |= indices_bit[stage];
      graphics_root_up_to_date_ &= ~(1u << (stage ? kBindlessRootIndicesPixel : kBindlessRootIndicesVertex));
    }
  } else {
    bool write_textures[2], write_samplers[2];
    for (uint32_t stage = 0; stage < 2; ++stage) {
      StageBindings& bindings = stage_bindings_[stage];
      // A table is reused only if it was written since the last reset and its keys still match.
      // The written flag is tested first, which saves the key comparison.
      write_textures[stage] = texture_count[stage] && !(bindings.textures_written && texture_keys_current(stage));
      if (samplers_stale[stage]) bindings.samplers_written = false;
      write_samplers[stage] = sampler_count[stage] && !bindings.samplers_written;
    }
    // One raw SRV and one raw UAV of the shared memory, plus the EDRAM view when rasterizer
    // ordered views are used.
    const uint32_t shared_memory_views = rasterizer_ordered_views_ ? 3 : 2;
    uint32_t view_start = 0;
    // Two sizes are passed: what suffices if view_page_ can be continued, and what a new page
    // needs. With 4 vertex and 2 pixel textures, only the pixel ones changed and no ordered views,
    // these are 2 and 4 + 2 + 2 * 2 = 10.
    const uint32_t partial = (write_textures[0] ? texture_count[0] : 0) + (write_textures[1] ? texture_count[1] : 0);
    const uint64_t view_page = view_heap_pool_->Request(
        frame_current_, view_page_, partial, texture_count[0] + texture_count[1] + 2 * shared_memory_views, view_start);
    if (view_page == D3D12DescriptorHeapPool::kHeapIndexInvalid) {
      QEL_LOG(g_log, log::kError, "Failed to allocate view descriptors");
      return false;
    }
    if (view_heap_pool_->GetLastRequestHeap() != view_heap_bound_) {
      view_heap_bound_ = view_heap_pool_->GetLastRequestHeap();
      // Both heaps go into every call, since setting one alone would unbind the other.
      deferred_command_list_.SetDescriptorHeaps(view_heap_bound_, sampler_heap_bound_);
    }
    uint32_t sampler_start = 0;
    uint64_t sampler_page = D3D12DescriptorHeapPool::kHeapIndexInvalid;
    if (sampler_count[0] || sampler_count[1]) {
      const uint32_t sampler_partial =
          (write_samplers[0] ? sampler_count[0] : 0) + (write_samplers[1] ? sampler_count[1] : 0);
      sampler_page = sampler_heap_pool_->Request(frame_current_, sampler_page_, sampler_partial,
                                                 sampler_count[0] + sampler_count[1], sampler_start);
      if (sampler_page == D3D12DescriptorHeapPool::kHeapIndexInvalid) {
        QEL_LOG(g_log, log::kError, "Failed to allocate sampler descriptors");
        return false;
      }
      if (sampler_heap_pool_->GetLastRequestHeap() != sampler_heap_bound_) {
        sampler_heap_bound_ = sampler_heap_pool_->GetLastRequestHeap();
        deferred_command_list_.SetDescriptorHeaps(view_heap_bound_, sampler_heap_bound_);
      }
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE view_cpu = view_heap_pool_->GetLastRequestHeapCPUStart();
    const D3D12_GPU_DESCRIPTOR_HANDLE view_gpu = view_heap_pool_->GetLastRequestHeapGPUStart();
    auto view_cpu_at = [&](uint32_t index) {
      return D3D12_CPU_DESCRIPTOR_HANDLE{view_cpu.ptr + size_t{index} * view_size};
    };
    auto view_gpu_at = [&](uint32_t index) {
      return D3D12_GPU_DESCRIPTOR_HANDLE{view_gpu.ptr + uint64_t{index} * view_size};
    };
    uint32_t view_next = view_start;
    if (view_page != view_page_) {
      // A new page holds none of the earlier tables.
      write_textures[0] = texture_count[0] != 0;
      write_textures[1] = texture_count[1] != 0;
      // Writes a read table (mode 0) and a write table (mode 1) with the same layout, the view of
      // the unused kind being null. D3D12 doesn't allow a buffer to be in a read state and the UAV
      // state at once, so a draw uses one or the other, and switching just selects the other
      // table.
      for (uint32_t mode = 0; mode < 2; ++mode) {
        shared_memory_tables_[mode] = view_gpu_at(view_next);
        if (mode) {
          CreateBufferRawSRV(device, view_cpu_at(view_next++), nullptr, 0);
          shared_memory_->WriteRawUAV(view_cpu_at(view_next++));
        } else {
          shared_memory_->WriteRawSRV(view_cpu_at(view_next++));
          CreateBufferRawUAV(device, view_cpu_at(view_next++), nullptr, 0);
        }
        if (rasterizer_ordered_views_) {
          render_target_cache_->WriteEdramUintPow2UAVDescriptor(view_cpu_at(view_next++), 2);
        }
      }
      graphics_root_up_to_date_ &= ~(1u << kBindfulRootSharedMemory);
    }
    for (uint32_t stage = 0; stage < 2; ++stage) {
      if (!write_textures[stage]) continue;
      StageBindings& bindings = stage_bindings_[stage];
      // The table start is taken before the loop moves view_next. The descriptors then follow
      // contiguously in binding order, which is how the shader finds them.
      bindings.texture_table = view_gpu_at(view_next);
      for (const D3D12TextureCache::ShaderTextureBinding& binding : textures[stage]) {
        texture_cache_->WriteActiveTextureBindfulSRV(binding, view_cpu_at(view_next++));
      }
      keep_texture_keys(stage);
      bindings.textures_written = true;
      graphics_root_up_to_date_ &= ~(1u << root_texture_parameter_[stage]);
    }
    // Remembered for the next draw, whose request can then continue in this page with only the
    // changed tables.
    view_page_ = view_page;
    // The page is invalid here only when neither stage has samplers; sampler_page_ then keeps its
    // value for a later draw.
    if (sampler_page != D3D12DescriptorHeapPool::kHeapIndexInvalid) {
      if (sampler_page != sampler_page_) {
        write_samplers[0] = sampler_count[0] != 0;
        write_samplers[1] = sampler_count[1] != 0;
      }
      const D3D12_CPU_DESCRIPTOR_HANDLE sampler_cpu = sampler_heap_pool_->GetLastRequestHeapCPUStart();
      const D3D12_GPU_DESCRIPTOR_HANDLE sampler_gpu = sampler_heap_pool_->GetLastRequestHeapGPUStart();
      uint32_t sampler_next = sampler_start;
      for (uint32_t stage = 0; stage < 2; ++stage) {
        if (!write_samplers[stage]) continue;
        StageBindings& bindings = stage_bindings_[stage];
        bindings.sampler_table = {sampler_gpu.ptr + uint64_t{sampler_next} * sampler_size};
        for (const SamplerKey& key : bindings.sampler_keys) {
          texture_cache_->WriteSampler(key, {sampler_cpu.ptr + size_t{sampler_next++} * sampler_size});
        }
        bindings.samplers_written = true;
        // The shift needs a parameter number that isn't -1, which holds because the stage has
        // samplers and got its number when the signature was bound.
        graphics_root_up_to_date_ &= ~(1u << root_sampler_parameter_[stage]);
      }
      sampler_page_ = sampler_page;
    }
  }

  // 8. The root parameters that changed.
  auto cbv = [&](uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    // Skips parameters the command list already has. Anything above that moved a buffer or table
    // must have cleared the bit, or the draw would go on using the old address.
    if (graphics_root_up_to_date_ & (1u << parameter)) return;
    deferred_command_list_.D3DSetGraphicsRootConstantBufferView(parameter, address);
    graphics_root_up_to_date_ |= 1u << parameter;
  };
  auto table = [&](uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
    if (graphics_root_up_to_date_ & (1u << parameter)) return;
    deferred_command_list_.D3DSetGraphicsRootDescriptorTable(parameter, handle);
    graphics_root_up_to_date_ |= 1u << parameter;
  };
  // The address slots follow the upload order, not the root order: 0 system, 1 and 2 float
  // constants, 3 bool and loop constants, 4 fetch constants.
  cbv(kRootFetch, constant_buffer_addresses_[4]);
  cbv(kRootFloatVertex, constant_buffer_addresses_[1]);
  cbv(kRootFloatPixel, constant_buffer_addresses_[2]);
  cbv(root_system, constant_buffer_addresses_[0]);
  cbv(root_bool_loop, constant_buffer_addresses_[3]);
  if (bindless_) {
    // Without a pixel shader its parameter still gets a valid buffer: the
    // vertex shader's serves.
    cbv(kBindlessRootIndicesPixel, indices_addresses_[shaders[1] ? 1 : 0]);
    cbv(kBindlessRootIndicesVertex, indices_addresses_[0]);
    // System views 0-1 read, 2-3 write.
    table(kBindlessRootSharedMemory,
          {view_bindless_heap_gpu_start_.ptr + uint64_t{view_size} * (shared_memory_is_uav ? 2 : 0)});
    // Both heaps are bound from their first descriptor, as the shaders select entries by index.
    // These two parameters change only when the heap or the root signature does.
    table(kBindlessRootSamplerHeap, sampler_bindless_heap_gpu_start_);
    table(kBindlessRootViewHeap, view_bindless_heap_gpu_start_);
  } else {
    table(kBindfulRootSharedMemory, shared_memory_tables_[shared_memory_is_uav ? 1 : 0]);
    for (uint32_t stage = 0; stage < 2; ++stage) {
      // Negative marks a table the current root signature doesn't have.
      if (root_texture_parameter_[stage] >= 0) {
        table(uint32_t(root_texture_parameter_[stage]), stage_bindings_[stage].texture_table);
      }
      if (root_sampler_parameter_[stage] >= 0) {
        table(uint32_t(root_sampler_parameter_[stage]), stage_bindings_[stage].sampler_table);
      }
    }
  }
  return true;
}

}  // namespace qel::gpu::d3d12
