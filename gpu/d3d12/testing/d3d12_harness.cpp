/*
 * Runs one compute dispatch or one draw at a time on a Direct3D 12 device and returns what the GPU
 * wrote as plain vectors. A call builds or looks up its root signature and pipeline, records the
 * uploads of its parameters, the work itself and the copies into readback buffers on a single
 * shared command list, then submits and blocks until a fence is reached. Only after that wait are
 * the readback buffers mapped. The list is open for recording between calls, and submitting
 * closes, runs and reopens it. Resources named by recorded commands are held in locals that
 * outlive the submission.
 */
#include "gpu/d3d12/testing/d3d12_harness.h"

// The system's Direct3D 12 on Windows (mingw-w64's headers and import
// library), vkd3d elsewhere (its own headers and its utilities' library):
// the C++ methods that return structures take the result pointer as the
// implementations do. The interface identifiers are defined in
// d3d12_harness_guids.cpp.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#if defined(_WIN32)
#include <windows.h>
#include <d3d12.h>
#else
#include <vkd3d/vkd3d_utils.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "gpu/core/testing/lavapipe_driver.h"

namespace qel::gpu::d3d12::testing {

namespace {

// Owning pointer for one COM reference: it takes over a reference that already exists, never calls
// AddRef itself, and gives the reference up with one Release on destruction. Copying is deleted so
// that each reference has one owner.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  // Swaps instead of releasing, so the object held before is released when `other` is destroyed.
  // Assigning a pointer to itself changes nothing.
  ComPtr& operator=(ComPtr&& other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() {
    if (pointer_) pointer_->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // Hands out the raw slot for creation functions that write an interface pointer. It does not
  // release what the slot holds, so it must be called on an empty pointer or the old reference
  // leaks; `address` follows the same rule.
  void** out() { return reinterpret_cast<void**>(&pointer_); }
  T** address() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

// Builds the library error that the device calls here return on failure. HRESULT is signed, so the
// cast is what makes E_INVALIDARG print as 0x80070057 and not as a negative number.
std::unexpected<Error> Failed(const char* what, HRESULT result) {
  return MakeError(kErrorLibrary, fmt::format("{} failed (HRESULT 0x{:08X})", what, uint32_t(result)));
}

// Rounds up to a multiple of `alignment`, which must not be zero but need not be a power of two.
// For 320 and 256: (320 + 255) / 256 is 2, giving 512; an exact multiple stays as it is, and 0
// stays 0.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Describes a state change of the whole resource, every mip level and layer together. `before`
// must be the state the resource is really in at that point of the command list, since the list
// does not track it for the caller.
D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

}  // namespace

// The device objects and caches that outlive a single call. There is one allocator and one list,
// so only one submission can be in flight, and the methods below record into `list` without
// opening or closing it; Submit does both. Members are destroyed in reverse order, so the device
// reference goes last.
struct D3D12Harness::Device {
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  ComPtr<ID3D12Fence> fence;
  // The last value signalled on `fence`. It starts at 0 like the fence itself, so the first
  // submission signals and waits for 1.
  uint64_t fence_value = 0;
  // Root signatures by their serialized form and graphics pipelines by
  // their shaders and state: made once per harness (making a pipeline is
  // most of a small draw's time), as a back end's caches make them.
  std::map<std::string, ComPtr<ID3D12RootSignature>> root_signatures;
  // Entries are not erased while the harness lives, which is why the create methods can return
  // borrowed pointers that callers must not release.
  std::map<std::string, ComPtr<ID3D12PipelineState>> graphics_pipelines;

  // Makes a committed buffer in its own implicit heap. The heap type dictates the starting state:
  // Direct3D 12 requires GENERIC_READ for upload heaps and COPY_DEST for readback heaps, and
  // unordered access needs the matching flag on a default heap.
  Expected<ComPtr<ID3D12Resource>> CreateBuffer(D3D12_HEAP_TYPE heap_type, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                                               D3D12_RESOURCE_STATES state) {
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = heap_type;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    // A buffer of zero width cannot be created, so a parameter without data still gets 4 bytes.
    // Callers go on using their own size for copies.
    desc.Width = std::max<uint64_t>(size, 4);
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    // Buffers must be row major, with one mip level, one sample and an unknown format; the format
    // is left at zero, which is DXGI_FORMAT_UNKNOWN.
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    desc.Flags = flags;
    ComPtr<ID3D12Resource> buffer;
    HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                     IID_ID3D12Resource, buffer.out());
    if (FAILED(result)) return Failed("CreateCommittedResource (buffer)", result);
    return buffer;
  }

  // Copies `size` bytes to the start of a buffer the CPU can map, so it suits upload heaps and not
  // default ones. The buffer must hold at least `size` bytes. The GPU sees the data once a later
  // submission reads it.
  static Expected<void> Write(ID3D12Resource* buffer, const void* data, size_t size) {
    void* mapping = nullptr;
    HRESULT result = buffer->Map(0, nullptr, &mapping);
    if (FAILED(result)) return Failed("Map", result);
    std::memcpy(mapping, data, size);
    buffer->Unmap(0, nullptr);
    return {};
  }

  // Turns the parameter list into a root signature whose root index i is parameters[i];
  // BindParameters relies on that same numbering. The result belongs to `root_signatures` and is
  // shared by later calls whose signature serializes to the same bytes.
  Expected<ID3D12RootSignature*> CreateRootSignature(std::span<const RootParameter> parameters) {
    std::vector<D3D12_ROOT_PARAMETER> root(parameters.size());
    // Sized up front, one range per parameter, because the root parameters store pointers into
    // this vector. Growing it in the loop could move the ranges and leave those pointers dangling.
    // Entries of parameters without a table go unused.
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
      const RootParameter& parameter = parameters[i];
      D3D12_ROOT_PARAMETER& out = root[i];
      // Visible to every stage, so the same parameter list serves a dispatch as well as a draw
      // with any mix of shaders.
      out.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
      switch (parameter.type) {
        case RootParameter::Type::kTextures:
        case RootParameter::Type::kSamplers:
        case RootParameter::Type::kTypedUnorderedAccess:
        case RootParameter::Type::kTypedShaderResource: {
          // Here `textures` means that the range is a shader resource one, which includes typed
          // buffers, and `typed` means that the parameter is a single buffer with one view. A
          // typed unordered access parameter is typed but not `textures`, so its range type is
          // picked first.
          bool textures = parameter.type == RootParameter::Type::kTextures ||
                          parameter.type == RootParameter::Type::kTypedShaderResource;
          bool typed = parameter.type == RootParameter::Type::kTypedUnorderedAccess ||
                       parameter.type == RootParameter::Type::kTypedShaderResource;
          D3D12_DESCRIPTOR_RANGE& range = ranges[i];
          range.RangeType = parameter.type == RootParameter::Type::kTypedUnorderedAccess
                                ? D3D12_DESCRIPTOR_RANGE_TYPE_UAV
                            : textures ? D3D12_DESCRIPTOR_RANGE_TYPE_SRV
                                       : D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
          // vkd3d 1.2 has no unbounded ranges: an unbounded array of the
          // shader is served by a range of the descriptors given.
          range.NumDescriptors =
              typed ? 1 : uint32_t(textures ? parameter.textures.size() : parameter.samplers.size());
          range.BaseShaderRegister = parameter.shader_register;
          range.RegisterSpace = parameter.space;
          // Each table has just one range, starting at its first descriptor. Sampler ranges may
          // not share a table with view ranges in Direct3D 12, and one table per parameter keeps
          // them apart.
          out.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
          out.DescriptorTable.NumDescriptorRanges = 1;
          out.DescriptorTable.pDescriptorRanges = &range;
          break;
        }
        // The words are stored in the root arguments themselves, with no buffer behind them. Their
        // count is part of the signature, so two calls with different numbers of constants get
        // different cache entries. A root signature has room for 64 words in total, and
        // serializing fails beyond that.
        case RootParameter::Type::kConstants:
          out.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
          out.Constants.ShaderRegister = parameter.shader_register;
          out.Constants.RegisterSpace = parameter.space;
          out.Constants.Num32BitValues = uint32_t(parameter.data.size());
          break;
        // Root descriptors: BindParameters passes a bare GPU address, so these parameters take no
        // place in a descriptor heap.
        case RootParameter::Type::kConstantBuffer:
        case RootParameter::Type::kShaderResource:
        case RootParameter::Type::kUnorderedAccess:
          out.ParameterType = parameter.type == RootParameter::Type::kConstantBuffer ? D3D12_ROOT_PARAMETER_TYPE_CBV
                              : parameter.type == RootParameter::Type::kShaderResource
                                  ? D3D12_ROOT_PARAMETER_TYPE_SRV
                                  : D3D12_ROOT_PARAMETER_TYPE_UAV;
          out.Descriptor.ShaderRegister = parameter.shader_register;
          out.Descriptor.RegisterSpace = parameter.space;
          break;
      }
    }
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = uint32_t(root.size());
    desc.pParameters = root.data();
    ComPtr<ID3DBlob> blob, errors;
    HRESULT result = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.address(),
                                                 errors.address());
    if (FAILED(result)) return Failed("D3D12SerializeRootSignature", result);
    // The key is built with an explicit length because the serialized form is binary and can
    // contain zero bytes. It is the complete blob and not a hash, so a match means an identical
    // signature.
    std::string key(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    if (auto it = root_signatures.find(key); it != root_signatures.end()) return it->second.get();
    ComPtr<ID3D12RootSignature> signature;
    result = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                         signature.out());
    if (FAILED(result)) return Failed("CreateRootSignature", result);
    // The map takes the only reference; what is returned is a borrowed pointer that stays valid as
    // long as the entry does.
    return root_signatures.emplace(std::move(key), std::move(signature)).first->second.get();
  }

  // The pipeline of `desc`, whose root signature is one of
  // `root_signatures`.
  Expected<ID3D12PipelineState*> CreateGraphicsPipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
    // The key holds the full bytes of the inputs, not a hash. Any field that Draw starts to vary
    // must be added below, otherwise two draws differing only in that field would get the same
    // pipeline.
    std::string key;
    // Each piece is preceded by its length, which keeps neighbours apart: shaders of 300 and 200
    // bytes cannot produce the same key as shaders of 200 and 300 bytes with the same joined
    // contents. An absent stage adds a length of 0 and no bytes.
    const auto add = [&key](const void* data, size_t size) {
      key.append(reinterpret_cast<const char*>(&size), sizeof(size));
      key.append(static_cast<const char*>(data), size);
    };
    // The root signature is identified by its address. That works because equal signatures share
    // one cached object, and the cache keeps it alive so the address cannot be reused for another.
    add(&desc.pRootSignature, sizeof(desc.pRootSignature));
    // Shaders are compared by content and not by pointer, since the caller's memory may hold
    // different bytecode at the same address on the next call.
    for (const D3D12_SHADER_BYTECODE& code : {desc.VS, desc.PS, desc.GS, desc.HS, desc.DS}) {
      add(code.pShaderBytecode, code.BytecodeLength);
    }
    // The fixed-function state this harness sets (the rest stays zero).
    add(&desc.BlendState, sizeof(desc.BlendState));
    add(&desc.SampleMask, sizeof(desc.SampleMask));
    add(&desc.RasterizerState, sizeof(desc.RasterizerState));
    add(&desc.DepthStencilState, sizeof(desc.DepthStencilState));
    add(&desc.PrimitiveTopologyType, sizeof(desc.PrimitiveTopologyType));
    add(&desc.NumRenderTargets, sizeof(desc.NumRenderTargets));
    add(desc.RTVFormats, sizeof(desc.RTVFormats));
    add(&desc.DSVFormat, sizeof(desc.DSVFormat));
    add(&desc.SampleDesc, sizeof(desc.SampleDesc));
    // Looked up by bytes alone, so a hit skips compiling the shaders altogether.
    if (auto it = graphics_pipelines.find(key); it != graphics_pipelines.end()) return it->second.get();
    ComPtr<ID3D12PipelineState> pipeline;
    HRESULT result = device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, pipeline.out());
    if (FAILED(result)) return Failed("CreateGraphicsPipelineState", result);
    return graphics_pipelines.emplace(std::move(key), std::move(pipeline)).first->second.get();
  }

  // The buffers behind the parameters, filled; unordered access ones are
  // made ready for the work on the command list.
  struct ParameterBuffers {
    // One entry per parameter in parameter order, null for constants, textures and samplers, so
    // that buffers[i] belongs to parameters[i].
    std::vector<ComPtr<ID3D12Resource>> buffers;
    // Staging buffers that recorded copies read from. They have to live until Submit has returned.
    // Those of textures come first, so this vector cannot be indexed by parameter.
    std::vector<ComPtr<ID3D12Resource>> uploads;
    // Descriptor tables: the textures, the shader-visible heaps and each
    // table's first descriptor.
    std::vector<ComPtr<ID3D12Resource>> textures;
    // Null when no parameter needs a descriptor of that kind. Views and samplers need separate
    // heaps in Direct3D 12.
    ComPtr<ID3D12DescriptorHeap> view_heap, sampler_heap;
    // One entry per parameter: an index into the heap of its kind, counted in descriptors and not
    // bytes. It stays 0 for parameters without a table, where it has no meaning.
    std::vector<uint32_t> first_descriptor;
  };

  // The texture, filled through `upload`, ready for sampling.
  Expected<ComPtr<ID3D12Resource>> CreateTexture(const TextureData& data, ComPtr<ID3D12Resource>& upload,
                                                D3D12_CPU_DESCRIPTOR_HANDLE view) {
    using Kind = TextureData::Kind;
    // Creates the texture, stages its texels, records the copies and the barrier, and writes a
    // shader resource view at `view`. Nothing reaches the texture until the list is submitted, so
    // the caller must keep both the result and `upload` until then.
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = data.kind == Kind::k3D ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = data.width;
    desc.Height = data.height;
    // For an array, `depth` is the number of layers, and for a volume the number of slices at the
    // top level. A cube has six faces whatever `depth` says.
    desc.DepthOrArraySize = uint16_t(data.kind == Kind::kCube ? 6 : data.depth);
    desc.MipLevels = uint16_t(data.mip_levels);
    desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    desc.SampleDesc.Count = 1;
    ComPtr<ID3D12Resource> texture;
    HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                     nullptr, IID_ID3D12Resource, texture.out());
    if (FAILED(result)) return Failed("CreateCommittedResource (texture)", result);
    // A volume counts as one layer because each of its mip levels is one subresource containing
    // all slices. A cube with 3 levels has 6 * 3 = 18 subresources, while a volume with 3 levels
    // has 3.
    uint32_t layers = data.kind == Kind::k3D ? 1 : desc.DepthOrArraySize;
    uint32_t subresources = layers * data.mip_levels;
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints(subresources);
    std::vector<uint32_t> rows(subresources);
    std::vector<uint64_t> row_sizes(subresources);
    uint64_t total = 0;
    // The device decides where each subresource sits in the staging buffer and how far apart its
    // rows are. Rows are padded to 256 bytes: a row of 4 texels holds 64 bytes but still advances
    // by 256.
    device->GetCopyableFootprints(&desc, 0, subresources, 0, footprints.data(), rows.data(), row_sizes.data(), &total);
    auto staging = CreateBuffer(D3D12_HEAP_TYPE_UPLOAD, total, D3D12_RESOURCE_FLAG_NONE,
                                D3D12_RESOURCE_STATE_GENERIC_READ);
    if (!staging) return std::unexpected(staging.error());
    upload = std::move(*staging);
    void* mapping = nullptr;
    result = upload->Map(0, nullptr, &mapping);
    if (FAILED(result)) return Failed("Map (texture upload)", result);
    // The source holds every level in turn, each with all its layers.
    size_t source = 0;
    for (uint32_t level = 0; level < data.mip_levels; ++level) {
      // Each level halves the size, rounding down, but never below one texel: a width of 5 gives
      // 5, 2, 1, 1.
      uint32_t width = std::max(data.width >> level, 1u), height = std::max(data.height >> level, 1u);
      // Slices of a volume halve with the level as well, whereas the layer count of an array or a
      // cube is the same at every level.
      uint32_t slices = data.kind == Kind::k3D ? std::max(data.depth >> level, 1u) : layers;
      for (uint32_t slice = 0; slice < slices; ++slice) {
        // The source runs level by level, but Direct3D 12 numbers subresources layer by layer, so
        // the index is worked out here. With 3 levels, level 1 of layer 2 is 2 * 3 + 1 = 7. In a
        // volume the level alone is the index.
        uint32_t subresource = data.kind == Kind::k3D ? level : slice * data.mip_levels + level;
        const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint = footprints[subresource];
        uint32_t depth_slice = data.kind == Kind::k3D ? slice : 0;
        for (uint32_t y = 0; y < height; ++y) {
          size_t bytes = size_t(width) * 16;
          // A row that the source cannot fill completely is not copied, which keeps the read
          // within `texels`.
          if ((source + width * 4) > data.texels.size()) break;
          // Slices of a volume follow each other inside one footprint, `height` padded rows apart.
          // With a pitch of 256 and a height of 4, row 2 of slice 1 starts 256 * (2 + 4) = 1536
          // bytes after the footprint's offset. For arrays and cubes the slice term is 0, as each
          // layer has its own footprint.
          std::memcpy(static_cast<uint8_t*>(mapping) + footprint.Offset +
                          size_t(footprint.Footprint.RowPitch) * (y + size_t(depth_slice) * height),
                      data.texels.data() + source, bytes);
          source += size_t(width) * 4;
        }
      }
    }
    upload->Unmap(0, nullptr);
    // One copy per subresource, from its footprint in the staging buffer to the whole subresource
    // of the texture. The same footprints were used to write the rows, so both sides agree on
    // offsets and pitches.
    for (uint32_t subresource = 0; subresource < subresources; ++subresource) {
      D3D12_TEXTURE_COPY_LOCATION destination = {};
      destination.pResource = texture.get();
      destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      destination.SubresourceIndex = subresource;
      D3D12_TEXTURE_COPY_LOCATION from = {};
      from.pResource = upload.get();
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint = footprints[subresource];
      list->CopyTextureRegion(&destination, 0, 0, 0, &from, nullptr);
    }
    // Covers both pixel and other stages because the tables are visible to all of them. Recorded
    // after the copies, it also makes later shader reads wait for them.
    D3D12_RESOURCE_BARRIER barrier =
        Transition(texture.get(), D3D12_RESOURCE_STATE_COPY_DEST,
                   D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &barrier);
    D3D12_SHADER_RESOURCE_VIEW_DESC view_desc = {};
    view_desc.Format = desc.Format;
    view_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    switch (data.kind) {
      // An array with a single layer is viewed as an array too, so the shader must declare an
      // array texture even for one plain image.
      case Kind::k2DArray:
        view_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
        view_desc.Texture2DArray.MipLevels = data.mip_levels;
        view_desc.Texture2DArray.ArraySize = data.depth;
        break;
      case Kind::k3D:
        view_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        view_desc.Texture3D.MipLevels = data.mip_levels;
        break;
      case Kind::kCube:
        view_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
        view_desc.TextureCube.MipLevels = data.mip_levels;
        break;
    }
    device->CreateShaderResourceView(texture.get(), &view_desc, view);
    return texture;
  }

  // Gives every table a run of descriptors and creates the heaps, then writes the views of
  // textures and the samplers. Typed buffers only have their place reserved; PrepareParameters
  // writes their views once the buffers exist.
  Expected<void> PrepareTables(std::span<const RootParameter> parameters, ParameterBuffers& out) {
    // Views and samplers are counted separately since they live in different heaps. For three
    // textures, two samplers and a typed buffer, in that order, the first descriptors are 0, 0 and
    // 3, with totals of 4 views and 2 samplers.
    uint32_t views = 0, samplers = 0;
    out.first_descriptor.assign(parameters.size(), 0);
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].type == RootParameter::Type::kTypedUnorderedAccess ||
          parameters[i].type == RootParameter::Type::kTypedShaderResource) {
        out.first_descriptor[i] = views++;
      } else if (parameters[i].type == RootParameter::Type::kTextures) {
        out.first_descriptor[i] = views;
        views += uint32_t(parameters[i].textures.size());
      } else if (parameters[i].type == RootParameter::Type::kSamplers) {
        out.first_descriptor[i] = samplers;
        samplers += uint32_t(parameters[i].samplers.size());
      }
    }
    // Pass 0 makes the heap of views and pass 1 the heap of samplers. A count of 0 is skipped, as
    // a heap without descriptors is not created, and the pointer stays null for BindParameters to
    // test.
    for (int k = 0; k < 2; ++k) {
      uint32_t count = k ? samplers : views;
      if (!count) continue;
      D3D12_DESCRIPTOR_HEAP_DESC desc = {};
      desc.Type = k ? D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER : D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
      desc.NumDescriptors = count;
      desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
      HRESULT result = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                    (k ? out.sampler_heap : out.view_heap).out());
      if (FAILED(result)) return Failed("CreateDescriptorHeap (shader visible)", result);
    }
    // The distance between descriptors depends on the device and the heap type, so it is asked for
    // and never assumed.
    uint32_t view_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    uint32_t sampler_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    for (size_t i = 0; i < parameters.size(); ++i) {
      const RootParameter& parameter = parameters[i];
      for (size_t k = 0; k < parameter.textures.size() && parameter.type == RootParameter::Type::kTextures; ++k) {
        D3D12_CPU_DESCRIPTOR_HANDLE handle = out.view_heap->GetCPUDescriptorHandleForHeapStart();
        handle.ptr += size_t(out.first_descriptor[i] + k) * view_increment;
        // A texture that already has a view is used through a copy of that descriptor, and its
        // texel data is ignored. No reference to the resource is taken, so the caller has to keep
        // it alive through the submission. The source descriptor must be in a heap that is not
        // shader visible, since it is read by the CPU.
        if (parameter.textures[k].view) {
          device->CopyDescriptorsSimple(1, handle, D3D12_CPU_DESCRIPTOR_HANDLE{parameter.textures[k].view},
                                        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
          continue;
        }
        // The handle is passed along so that CreateTexture writes the view straight into this
        // table's slot. Both resources are then kept in `out`, because the recorded copies still
        // refer to them.
        ComPtr<ID3D12Resource> upload;
        auto texture = CreateTexture(parameter.textures[k], upload, handle);
        if (!texture) return std::unexpected(texture.error());
        out.textures.push_back(std::move(*texture));
        out.uploads.push_back(std::move(upload));
      }
      for (size_t k = 0; k < parameter.samplers.size() && parameter.type == RootParameter::Type::kSamplers; ++k) {
        const SamplerData& data = parameter.samplers[k];
        D3D12_SAMPLER_DESC desc = {};
        // Minification in bits 4-5, magnification in 2-3, mip in 0-1.
        desc.Filter = D3D12_FILTER((data.linear ? 0x14 : 0) | (data.mip_linear ? 1 : 0));
        // The value is taken over unchanged as the Direct3D 12 enumerator for all three axes, so
        // `address` must already use that numbering.
        desc.AddressU = desc.AddressV = desc.AddressW = D3D12_TEXTURE_ADDRESS_MODE(data.address);
        desc.MaxAnisotropy = 1;
        desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
        std::memcpy(desc.BorderColor, data.border, sizeof(desc.BorderColor));
        // High enough not to cut off any level of a mip chain; left at zero, it would clamp every
        // sample to the top level.
        desc.MaxLOD = 1000.0f;
        D3D12_CPU_DESCRIPTOR_HANDLE handle = out.sampler_heap->GetCPUDescriptorHandleForHeapStart();
        handle.ptr += size_t(out.first_descriptor[i] + k) * sampler_increment;
        device->CreateSampler(&desc, handle);
      }
    }
    return {};
  }

  // Creates and fills what the parameters refer to and records the uploads on the command list, so
  // it has to run before the work that reads them. Texture and unordered access data arrive
  // through recorded copies; constant and shader resource buffers are written directly by the CPU.
  Expected<ParameterBuffers> PrepareParameters(std::span<const RootParameter> parameters) {
    ParameterBuffers out;
    // Must come first: the typed views below are written into the heap and the slots that this
    // sets up.
    if (auto tables = PrepareTables(parameters, out); !tables) return std::unexpected(tables.error());
    for (const RootParameter& parameter : parameters) {
      // Parameter data is made of 32-bit words, hence four bytes for each.
      uint64_t size = parameter.data.size() * 4;
      ComPtr<ID3D12Resource> buffer;
      ComPtr<ID3D12Resource> upload;
      if (parameter.type == RootParameter::Type::kTextures || parameter.type == RootParameter::Type::kSamplers) {
        // Filled by PrepareTables.
      } else if (parameter.type == RootParameter::Type::kConstantBuffer ||
          parameter.type == RootParameter::Type::kShaderResource ||
          parameter.type == RootParameter::Type::kTypedShaderResource) {
        // These buffers stay in the upload heap, where the shader reads them without any copy or
        // barrier. The size is rounded up because constant buffers are bound in units of 256
        // bytes: 20 bytes of data get a buffer of 256, and only the first 20 are written.
        auto created = CreateBuffer(D3D12_HEAP_TYPE_UPLOAD, AlignUp(size, 256), D3D12_RESOURCE_FLAG_NONE,
                                    D3D12_RESOURCE_STATE_GENERIC_READ);
        if (!created) return std::unexpected(created.error());
        buffer = std::move(*created);
        if (auto written = Write(buffer.get(), parameter.data.data(), size); !written) {
          return std::unexpected(written.error());
        }
      } else if (parameter.type == RootParameter::Type::kUnorderedAccess ||
                 parameter.type == RootParameter::Type::kTypedUnorderedAccess) {
        // Buffers for unordered access cannot live in an upload heap, so the data is staged in one
        // buffer and copied to another. The destination starts as a copy target and moves to
        // unordered access right after the copy, the state that CopyOut later expects.
        auto created = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                    D3D12_RESOURCE_STATE_COPY_DEST);
        auto staging = CreateBuffer(D3D12_HEAP_TYPE_UPLOAD, size, D3D12_RESOURCE_FLAG_NONE,
                                    D3D12_RESOURCE_STATE_GENERIC_READ);
        if (!created) return std::unexpected(created.error());
        if (!staging) return std::unexpected(staging.error());
        buffer = std::move(*created);
        upload = std::move(*staging);
        if (auto written = Write(upload.get(), parameter.data.data(), size); !written) {
          return std::unexpected(written.error());
        }
        list->CopyBufferRegion(buffer.get(), 0, upload.get(), 0, size);
        D3D12_RESOURCE_BARRIER barrier = Transition(buffer.get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                    D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        list->ResourceBarrier(1, &barrier);
      }
      if (parameter.type == RootParameter::Type::kTypedUnorderedAccess ||
          parameter.type == RootParameter::Type::kTypedShaderResource) {
        const DXGI_FORMAT format = parameter.typed_components == 4   ? DXGI_FORMAT_R32G32B32A32_UINT
                                   : parameter.typed_components == 2 ? DXGI_FORMAT_R32G32_UINT
                                                                     : DXGI_FORMAT_R32_UINT;
        // Counts whole elements only: 10 words with 4 components give 2 elements, and the last 2
        // words are outside the view although CopyOut still copies them back. The lower bound of 1
        // avoids dividing by zero.
        const uint32_t elements = uint32_t(parameter.data.size() / std::max(parameter.typed_components, 1u));
        D3D12_CPU_DESCRIPTOR_HANDLE handle = out.view_heap->GetCPUDescriptorHandleForHeapStart();
        // `buffers` has received one entry for each earlier parameter, so its size is the index of
        // the current one. This holds only because the push below happens for every parameter and
        // after this point.
        handle.ptr += size_t(out.first_descriptor[out.buffers.size()]) *
                      device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        if (parameter.type == RootParameter::Type::kTypedUnorderedAccess) {
          D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
          view.Format = format;
          view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
          view.Buffer.NumElements = elements;
          device->CreateUnorderedAccessView(buffer.get(), nullptr, &view, handle);
        } else {
          D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
          view.Format = format;
          view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
          view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
          view.Buffer.NumElements = elements;
          device->CreateShaderResourceView(buffer.get(), &view, handle);
        }
      }
      // Pushed even when null, as for constants and textures, to keep the indices in step with the
      // parameters.
      out.buffers.push_back(std::move(buffer));
      out.uploads.push_back(std::move(upload));
    }
    return out;
  }

  // Sets each root argument from the matching parameter. The root signature must already be set on
  // the list for the same kind of work, compute or graphics, because the two keep separate root
  // arguments and setting a different signature discards them.
  void BindParameters(std::span<const RootParameter> parameters, const ParameterBuffers& buffers, bool compute) {
    ID3D12DescriptorHeap* heaps[2];
    uint32_t heap_count = 0;
    if (buffers.view_heap) heaps[heap_count++] = buffers.view_heap.get();
    if (buffers.sampler_heap) heaps[heap_count++] = buffers.sampler_heap.get();
    // Has to precede the tables, whose handles are only meaningful for heaps that are currently
    // set. At most one heap of each kind can be set, which is why all tables of a kind share one.
    if (heap_count) list->SetDescriptorHeaps(heap_count, heaps);
    for (uint32_t i = 0; i < parameters.size(); ++i) {
      const RootParameter& parameter = parameters[i];
      if (parameter.type == RootParameter::Type::kTextures || parameter.type == RootParameter::Type::kSamplers ||
          parameter.type == RootParameter::Type::kTypedUnorderedAccess ||
          parameter.type == RootParameter::Type::kTypedShaderResource) {
        bool textures = parameter.type != RootParameter::Type::kSamplers;
        ID3D12DescriptorHeap* heap = textures ? buffers.view_heap.get() : buffers.sampler_heap.get();
        // Reached when the arrays of that kind are all empty, so no heap was made; the table is
        // then left unset.
        if (!heap) continue;
        // Shaders address descriptors by GPU handle, while the views were written through CPU
        // handles. Both use the same index and the same increment.
        D3D12_GPU_DESCRIPTOR_HANDLE handle = heap->GetGPUDescriptorHandleForHeapStart();
        handle.ptr += uint64_t(buffers.first_descriptor[i]) *
                      device->GetDescriptorHandleIncrementSize(textures ? D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV
                                                                        : D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        compute ? list->SetComputeRootDescriptorTable(i, handle) : list->SetGraphicsRootDescriptorTable(i, handle);
        continue;
      }
      if (parameter.type == RootParameter::Type::kConstants) {
        if (compute) {
          list->SetComputeRoot32BitConstants(i, uint32_t(parameter.data.size()), parameter.data.data(), 0);
        } else {
          list->SetGraphicsRoot32BitConstants(i, uint32_t(parameter.data.size()), parameter.data.data(), 0);
        }
        continue;
      }
      // Only root descriptors get here, and PrepareParameters has made a buffer for each of them,
      // so the entry is not null.
      D3D12_GPU_VIRTUAL_ADDRESS address = buffers.buffers[i]->GetGPUVirtualAddress();
      switch (parameter.type) {
        case RootParameter::Type::kConstantBuffer:
          compute ? list->SetComputeRootConstantBufferView(i, address)
                  : list->SetGraphicsRootConstantBufferView(i, address);
          break;
        case RootParameter::Type::kShaderResource:
          compute ? list->SetComputeRootShaderResourceView(i, address)
                  : list->SetGraphicsRootShaderResourceView(i, address);
          break;
        // Only plain unordered access is left at this point, since tables and constants were
        // handled above.
        default:
          compute ? list->SetComputeRootUnorderedAccessView(i, address)
                  : list->SetGraphicsRootUnorderedAccessView(i, address);
          break;
      }
    }
  }

  // Copies every unordered access buffer into a readback buffer.
  Expected<std::vector<ComPtr<ID3D12Resource>>> CopyOut(std::span<const RootParameter> parameters,
                                                        const ParameterBuffers& buffers) {
    // Holds entries for unordered access parameters only, in parameter order. With a constant
    // buffer, an unordered access buffer, a shader resource and another unordered access buffer,
    // entry 0 is parameter 1 and entry 1 is parameter 3. Readers step through it with their own
    // counter and must skip the same types.
    std::vector<ComPtr<ID3D12Resource>> readbacks;
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].type != RootParameter::Type::kUnorderedAccess &&
          parameters[i].type != RootParameter::Type::kTypedUnorderedAccess) {
        continue;
      }
      uint64_t size = parameters[i].data.size() * 4;
      auto readback = CreateBuffer(D3D12_HEAP_TYPE_READBACK, size, D3D12_RESOURCE_FLAG_NONE,
                                   D3D12_RESOURCE_STATE_COPY_DEST);
      if (!readback) return std::unexpected(readback.error());
      // Besides changing the state, the barrier makes the copy wait for the shader's writes. It
      // must be recorded after the dispatch or draw, and the buffer is left as a copy source.
      D3D12_RESOURCE_BARRIER barrier = Transition(buffers.buffers[i].get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                                  D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->ResourceBarrier(1, &barrier);
      list->CopyBufferRegion(readback->get(), 0, buffers.buffers[i].get(), 0, size);
      readbacks.push_back(std::move(*readback));
    }
    return readbacks;
  }

  // Runs everything recorded so far and returns when the GPU has finished, with the list open and
  // empty for the next call. Resources used by the recorded commands may be released only after
  // this.
  Expected<void> Submit() {
    // Recording calls return nothing, so mistakes made while recording show up here as a failed
    // Close.
    HRESULT result = list->Close();
    if (FAILED(result)) return Failed("ID3D12GraphicsCommandList::Close", result);
    ID3D12CommandList* lists[] = {list.get()};
    queue->ExecuteCommandLists(1, lists);
    // Queued behind the lists, so the fence takes the new value only when their work is complete.
    // The value grows with each submission, so an earlier signal cannot end the wait.
    result = queue->Signal(fence.get(), ++fence_value);
    if (FAILED(result)) return Failed("ID3D12CommandQueue::Signal", result);
    // Poll the fence until the work is done (a lost device completes every
    // fence); how long that takes depends on the machine, so there is no
    // deadline of our own: the test runner's limit catches a real hang.
    while (fence->GetCompletedValue() < fence_value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An allocator may be reset only when the GPU no longer runs commands from it, which the wait
    // above ensures. Its memory is then reused by the next recording.
    result = allocator->Reset();
    if (FAILED(result)) return Failed("ID3D12CommandAllocator::Reset", result);
    // Opens the list again with no pipeline and no bindings. This is why Dispatch and Draw set the
    // root signature, heaps, viewport and targets anew each time.
    result = list->Reset(allocator.get(), nullptr);
    if (FAILED(result)) return Failed("ID3D12GraphicsCommandList::Reset", result);
    return {};
  }

  // Copies the first `size` bytes out of a readback buffer. It must follow Submit, as the copy
  // that fills the buffer has not run before then.
  static Expected<std::vector<uint8_t>> Read(ID3D12Resource* buffer, size_t size) {
    void* mapping = nullptr;
    HRESULT result = buffer->Map(0, nullptr, &mapping);
    if (FAILED(result)) return Failed("Map (readback)", result);
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), mapping, size);
    buffer->Unmap(0, nullptr);
    return bytes;
  }
};

D3D12Harness::D3D12Harness(std::unique_ptr<Device> device) : device_(std::move(device)) {}
// Defined here because destroying the owned Device needs its complete type, which only exists in
// this file.
D3D12Harness::~D3D12Harness() = default;

Expected<std::unique_ptr<D3D12Harness>> D3D12Harness::Create() {
  // Tested before any device is made, and reported with its own error code so that a missing
  // driver can be told apart from a failing Direct3D call.
  if (!gpu::testing::SelectLavapipe()) {
    return MakeError(kErrorBackendUnavailable, "lavapipe (mesa-vulkan-drivers) is not installed");
  }
  ComPtr<ID3D12Device> created;
  HRESULT result = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, created.out());
  if (FAILED(result)) return Failed("D3D12CreateDevice", result);
  // CreateOnDevice takes a reference of its own, so the one held by `created` can be released on
  // return.
  return CreateOnDevice(created.get());
}

Expected<std::unique_ptr<D3D12Harness>> D3D12Harness::CreateOnDevice(void* existing) {
  // `existing` must be a valid ID3D12Device pointer that was converted to void* from exactly that
  // type, since the cast back adjusts nothing. The pointer is stored first and AddRef follows,
  // which pays for the Release done by the owning pointer; the caller keeps its own reference.
  auto device = std::make_unique<Device>();
  *device->device.address() = static_cast<ID3D12Device*>(existing);
  device->device->AddRef();
  HRESULT result;
  D3D12_COMMAND_QUEUE_DESC queue_desc = {};
  queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  result = device->device->CreateCommandQueue(&queue_desc, IID_ID3D12CommandQueue, device->queue.out());
  if (FAILED(result)) return Failed("CreateCommandQueue", result);
  result = device->device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                                  device->allocator.out());
  if (FAILED(result)) return Failed("CreateCommandAllocator", result);
  // A new command list is already open for recording, which is the state that Submit restores
  // after each run.
  result = device->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, device->allocator.get(), nullptr,
                                             IID_ID3D12GraphicsCommandList, device->list.out());
  if (FAILED(result)) return Failed("CreateCommandList", result);
  // The initial value matches `fence_value`, so the first signal of 1 is a real step forward.
  result = device->device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, device->fence.out());
  if (FAILED(result)) return Failed("CreateFence", result);
  return std::unique_ptr<D3D12Harness>(new D3D12Harness(std::move(device)));
}

// Runs one dispatch and returns the final contents of the unordered access parameters, one vector
// each in parameter order and as long as the data passed in. Parameters of other types add
// nothing, so result indices are not parameter indices.
Expected<std::vector<std::vector<uint32_t>>> D3D12Harness::Dispatch(std::span<const uint8_t> compute_shader,
                                                                    std::span<const RootParameter> parameters,
                                                                    uint32_t groups_x, uint32_t groups_y,
                                                                    uint32_t groups_z) {
  Device& d = *device_;
  auto signature = d.CreateRootSignature(parameters);
  if (!signature) return std::unexpected(signature.error());
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = *signature;
  desc.CS = {compute_shader.data(), compute_shader.size()};
  // Compute pipelines are not cached, so each call makes one. This local must stay alive until
  // Submit returns, because the list does not keep the pipeline alive.
  ComPtr<ID3D12PipelineState> pipeline;
  HRESULT result = d.device->CreateComputePipelineState(&desc, IID_ID3D12PipelineState, pipeline.out());
  if (FAILED(result)) return Failed("CreateComputePipelineState", result);

  // Records the uploads, so they come before the dispatch on the list and the shader sees the
  // initial data.
  auto buffers = d.PrepareParameters(parameters);
  if (!buffers) return std::unexpected(buffers.error());
  d.list->SetComputeRootSignature(*signature);
  d.list->SetPipelineState(pipeline.get());
  d.BindParameters(parameters, *buffers, true);
  d.list->Dispatch(groups_x, groups_y, groups_z);
  auto readbacks = d.CopyOut(parameters, *buffers);
  if (!readbacks) return std::unexpected(readbacks.error());
  if (auto submitted = d.Submit(); !submitted) return std::unexpected(submitted.error());

  std::vector<std::vector<uint32_t>> out;
  // Index into the readbacks, which advances only for the types CopyOut copies; the test below has
  // to match the one there.
  size_t next = 0;
  for (const RootParameter& parameter : parameters) {
    if (parameter.type != RootParameter::Type::kUnorderedAccess &&
        parameter.type != RootParameter::Type::kTypedUnorderedAccess) {
      continue;
    }
    auto bytes = Device::Read((*readbacks)[next++].get(), parameter.data.size() * 4);
    if (!bytes) return std::unexpected(bytes.error());
    std::vector<uint32_t>& words = out.emplace_back(parameter.data.size());
    std::memcpy(words.data(), bytes->data(), bytes->size());
  }
  return out;
}

// Draws `vertex_count` vertices once into freshly cleared targets and returns each target as width
// * height * 4 floats, row by row. No vertex buffers or input layout are set, so the vertex shader
// has to work from its vertex index and the bound parameters. `depth` and `unordered_access` are
// filled only when they are not null.
Expected<std::vector<std::vector<float>>> D3D12Harness::Draw(std::span<const uint8_t> vertex_shader,
                                                             std::span<const uint8_t> pixel_shader,
                                                             std::span<const RootParameter> parameters,
                                                             uint32_t vertex_count, uint32_t width, uint32_t height,
                                                             uint32_t target_count, std::vector<float>* depth,
                                                             uint32_t sample_count,
                                                             std::vector<std::vector<uint32_t>>* unordered_access,
                                                             const DrawPrimitives& primitives) {
  Device& d = *device_;
  // Also turns away a sample count of 0, with the same message. Depth is read back by a plain
  // copy, which a multisampled texture does not allow.
  if (!sample_count || (sample_count > 1 && depth)) {
    return MakeError(kErrorInvalidArgument, "a multisampled draw has no depth buffer here");
  }
  if (!target_count || target_count > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT || !width || !height) {
    return MakeError(kErrorInvalidArgument, "a draw needs 1 to 8 render targets of a size");
  }
  auto signature = d.CreateRootSignature(parameters);
  if (!signature) return std::unexpected(signature.error());
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = *signature;
  desc.VS = {vertex_shader.data(), vertex_shader.size()};
  desc.PS = {pixel_shader.data(), pixel_shader.size()};
  // Stages that are not used have empty bytecode, which leaves them out of the pipeline.
  desc.GS = {primitives.geometry_shader.data(), primitives.geometry_shader.size()};
  desc.HS = {primitives.hull_shader.data(), primitives.hull_shader.size()};
  desc.DS = {primitives.domain_shader.data(), primitives.domain_shader.size()};
  for (uint32_t i = 0; i < target_count; ++i) {
    desc.BlendState.RenderTarget[i].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.RTVFormats[i] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  }
  desc.SampleMask = 0xFFFFFFFFu;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // Both windings are drawn, so a shader need not care about the order of its vertices.
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  const auto topology = D3D_PRIMITIVE_TOPOLOGY(primitives.topology);
  switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
      desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
      break;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
      desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
      break;
    // Patch topologies have the highest values, starting at 33 for one control point, so a single
    // comparison finds them. What remains are triangles: a triangle list is 4 and becomes the
    // triangle type. The pipeline's type must agree with the topology set on the list later.
    default:
      desc.PrimitiveTopologyType = topology >= D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST
                                       ? D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH
                                       : D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
      break;
  }
  desc.NumRenderTargets = target_count;
  desc.SampleDesc.Count = sample_count;
  if (depth) {
    desc.DepthStencilState.DepthEnable = TRUE;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    // Every fragment passes, so the buffer ends up with the depth of the last fragment written to
    // a pixel and not the nearest.
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  }
  auto pipeline = d.CreateGraphicsPipeline(desc);
  if (!pipeline) return std::unexpected(pipeline.error());
  HRESULT result;

  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heap_desc.NumDescriptors = target_count;
  ComPtr<ID3D12DescriptorHeap> heap;
  result = d.device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, heap.out());
  if (FAILED(result)) return Failed("CreateDescriptorHeap", result);
  uint32_t increment = d.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  // Target i has its view at first.ptr + i * increment; with an increment of 32, target 2 is 64
  // bytes in.
  D3D12_CPU_DESCRIPTOR_HANDLE first = heap->GetCPUDescriptorHandleForHeapStart();

  std::vector<ComPtr<ID3D12Resource>> targets;
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> handles;
  for (uint32_t i = 0; i < target_count; ++i) {
    D3D12_HEAP_PROPERTIES heap_properties = {};
    heap_properties.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC texture = {};
    texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    texture.Width = width;
    texture.Height = height;
    texture.DepthOrArraySize = 1;
    texture.MipLevels = 1;
    texture.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    texture.SampleDesc.Count = sample_count;
    texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    // Declares the colour that the targets are cleared to, all zeros, so that it matches the clear
    // recorded below and can take the fast path.
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = texture.Format;
    ComPtr<ID3D12Resource> target;
    result = d.device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE, &texture,
                                               D3D12_RESOURCE_STATE_RENDER_TARGET, &clear, IID_ID3D12Resource,
                                               target.out());
    if (FAILED(result)) return Failed("CreateCommittedResource (render target)", result);
    D3D12_CPU_DESCRIPTOR_HANDLE handle = {first.ptr + size_t(i) * increment};
    d.device->CreateRenderTargetView(target.get(), nullptr, handle);
    handles.push_back(handle);
    targets.push_back(std::move(target));
  }

  ComPtr<ID3D12Resource> depth_buffer;
  ComPtr<ID3D12DescriptorHeap> depth_heap;
  D3D12_CPU_DESCRIPTOR_HANDLE depth_handle = {};
  if (depth) {
    D3D12_DESCRIPTOR_HEAP_DESC dsv_heap_desc = {};
    dsv_heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    dsv_heap_desc.NumDescriptors = 1;
    result = d.device->CreateDescriptorHeap(&dsv_heap_desc, IID_ID3D12DescriptorHeap, depth_heap.out());
    if (FAILED(result)) return Failed("CreateDescriptorHeap (depth)", result);
    D3D12_HEAP_PROPERTIES heap_properties = {};
    heap_properties.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC texture = {};
    texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    texture.Width = width;
    texture.Height = height;
    texture.DepthOrArraySize = 1;
    texture.MipLevels = 1;
    texture.Format = DXGI_FORMAT_D32_FLOAT;
    texture.SampleDesc.Count = 1;
    texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = texture.Format;
    // The same 1.0 is used by the clear below, so pixels that nothing covers read back as 1.0.
    clear.DepthStencil.Depth = 1.0f;
    result = d.device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE, &texture,
                                               D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, IID_ID3D12Resource,
                                               depth_buffer.out());
    if (FAILED(result)) return Failed("CreateCommittedResource (depth buffer)", result);
    depth_handle = depth_heap->GetCPUDescriptorHandleForHeapStart();
    d.device->CreateDepthStencilView(depth_buffer.get(), nullptr, depth_handle);
  }

  // Called after the targets exist but before any draw state is set; its copies and barriers go on
  // the list ahead of the draw.
  auto buffers = d.PrepareParameters(parameters);
  if (!buffers) return std::unexpected(buffers.error());
  d.list->SetGraphicsRootSignature(*signature);
  d.list->SetPipelineState(*pipeline);
  d.BindParameters(parameters, *buffers, false);
  // Pixels that no primitive covers come back as four zeros, alpha included.
  const float zero[4] = {};
  for (const D3D12_CPU_DESCRIPTOR_HANDLE& handle : handles) d.list->ClearRenderTargetView(handle, zero, 0, nullptr);
  if (depth) d.list->ClearDepthStencilView(depth_handle, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
  // FALSE says that `handles` is an array with one handle per target and not the start of a
  // contiguous run.
  d.list->OMSetRenderTargets(target_count, handles.data(), FALSE, depth ? &depth_handle : nullptr);
  D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
  // Scissoring cannot be turned off in Direct3D 12, and a reset list has empty rectangles, so
  // without this nothing would be drawn.
  D3D12_RECT scissor = {0, 0, LONG(width), LONG(height)};
  d.list->RSSetViewports(1, &viewport);
  d.list->RSSetScissorRects(1, &scissor);
  d.list->IASetPrimitiveTopology(topology);
  d.list->DrawInstanced(vertex_count, 1, 0, 0);

  // Texture rows in a buffer must start at multiples of 256 bytes. At 16 bytes per texel, a width
  // of 20 needs 320 bytes and gets a pitch of 512; the padding is dropped when the rows are copied
  // out.
  uint32_t row_pitch = uint32_t(AlignUp(uint64_t(width) * 16, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT));
  std::vector<ComPtr<ID3D12Resource>> readbacks;
  // Keeps the resolved textures alive until Submit, as the recorded resolves and copies still
  // refer to them after each pass of the loop.
  std::vector<ComPtr<ID3D12Resource>> resolved;
  for (ComPtr<ID3D12Resource>& target : targets) {
    auto readback = d.CreateBuffer(D3D12_HEAP_TYPE_READBACK, uint64_t(row_pitch) * height, D3D12_RESOURCE_FLAG_NONE,
                                   D3D12_RESOURCE_STATE_COPY_DEST);
    if (!readback) return std::unexpected(readback.error());
    if (sample_count > 1) {
      // Resolved into a single-sampled texture, which is then read back.
      D3D12_HEAP_PROPERTIES heap_properties = {};
      heap_properties.Type = D3D12_HEAP_TYPE_DEFAULT;
      // Takes the size and format from the target. With the render target flag removed, no clear
      // value may be given at creation, hence the null there.
      D3D12_RESOURCE_DESC texture = target->GetDesc();
      texture.SampleDesc.Count = 1;
      texture.Flags = D3D12_RESOURCE_FLAG_NONE;
      ComPtr<ID3D12Resource> single;
      result = d.device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE, &texture,
                                                 D3D12_RESOURCE_STATE_RESOLVE_DEST, nullptr, IID_ID3D12Resource,
                                                 single.out());
      if (FAILED(result)) return Failed("CreateCommittedResource (resolve target)", result);
      // A multisampled texture cannot be copied to a buffer, so it goes through a resolve, which
      // averages the samples of each pixel. The target becomes the resolve source, and the
      // single-sampled texture then turns from resolve destination into copy source.
      D3D12_RESOURCE_BARRIER to_source =
          Transition(target.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
      d.list->ResourceBarrier(1, &to_source);
      d.list->ResolveSubresource(single.get(), 0, target.get(), 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
      D3D12_RESOURCE_BARRIER to_copy =
          Transition(single.get(), D3D12_RESOURCE_STATE_RESOLVE_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
      d.list->ResourceBarrier(1, &to_copy);
      resolved.push_back(std::move(single));
    } else {
      D3D12_RESOURCE_BARRIER barrier =
          Transition(target.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
      d.list->ResourceBarrier(1, &barrier);
    }
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = readback->get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint.Footprint = {DXGI_FORMAT_R32G32B32A32_FLOAT, width, height, 1, row_pitch};
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = sample_count > 1 ? resolved.back().get() : target.get();
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    d.list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    readbacks.push_back(std::move(*readback));
  }
  // Four bytes per depth value, with the same row alignment: a width of 20 needs 80 bytes and gets
  // 256.
  uint32_t depth_pitch = uint32_t(AlignUp(uint64_t(width) * 4, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT));
  ComPtr<ID3D12Resource> depth_readback;
  if (depth) {
    auto readback = d.CreateBuffer(D3D12_HEAP_TYPE_READBACK, uint64_t(depth_pitch) * height, D3D12_RESOURCE_FLAG_NONE,
                                   D3D12_RESOURCE_STATE_COPY_DEST);
    if (!readback) return std::unexpected(readback.error());
    D3D12_RESOURCE_BARRIER barrier =
        Transition(depth_buffer.get(), D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COPY_SOURCE);
    d.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = readback->get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint.Footprint = {DXGI_FORMAT_D32_FLOAT, width, height, 1, depth_pitch};
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = depth_buffer.get();
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    d.list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    depth_readback = std::move(*readback);
  }
  // Recorded whether or not the caller wants the buffers; without `unordered_access` the copies
  // are made and simply not read.
  auto buffer_readbacks = d.CopyOut(parameters, *buffers);
  if (!buffer_readbacks) return std::unexpected(buffer_readbacks.error());
  if (auto submitted = d.Submit(); !submitted) return std::unexpected(submitted.error());

  if (unordered_access) {
    // Whatever the caller's vector held is dropped, so it afterwards holds one entry for each
    // unordered access parameter, in parameter order.
    unordered_access->clear();
    size_t next = 0;
    for (const RootParameter& parameter : parameters) {
      if (parameter.type != RootParameter::Type::kUnorderedAccess &&
          parameter.type != RootParameter::Type::kTypedUnorderedAccess) {
        continue;
      }
      auto bytes = Device::Read((*buffer_readbacks)[next++].get(), parameter.data.size() * 4);
      if (!bytes) return std::unexpected(bytes.error());
      std::vector<uint32_t>& words = unordered_access->emplace_back(parameter.data.size());
      std::memcpy(words.data(), bytes->data(), bytes->size());
    }
  }

  if (depth) {
    auto bytes = Device::Read(depth_readback.get(), size_t(depth_pitch) * height);
    if (!bytes) return std::unexpected(bytes.error());
    // Sized without padding; the loop then moves each row from its padded place to its packed one.
    // At a width of 20, row 1 is read from byte 256 and written from element 20.
    depth->assign(size_t(width) * height, 0.0f);
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(depth->data() + size_t(y) * width, bytes->data() + size_t(y) * depth_pitch, size_t(width) * 4);
    }
  }

  std::vector<std::vector<float>> out;
  for (ComPtr<ID3D12Resource>& readback : readbacks) {
    auto bytes = Device::Read(readback.get(), size_t(row_pitch) * height);
    if (!bytes) return std::unexpected(bytes.error());
    // Packed in the same way with four floats per texel, so the red value of pixel (x, y) is at (y
    // * width + x) * 4.
    std::vector<float>& texels = out.emplace_back(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(texels.data() + size_t(y) * width * 4, bytes->data() + size_t(y) * row_pitch, size_t(width) * 16);
    }
  }
  return out;
}

}  // namespace qel::gpu::d3d12::testing
