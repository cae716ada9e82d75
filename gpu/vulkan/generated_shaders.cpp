/*
 * Turns packed draw state into shaders: geometry shaders as SPIR-V words, tessellation shaders as
 * GLSL text. GetGeometryShaderKey folds pipeline state into a small integer, and
 * BuildPrimitiveGeometryShader gives that integer to a builder, which decodes it and emits one
 * main function that drops or expands a single primitive. The tessellation functions join strings
 * instead: both vertex shaders share one head, and each stage declares the same uniform block. A
 * vertex shader passes one float per control point at location 0, which the control shader reads
 * as an edge factor in mode 2 and as an index otherwise.
 */
#include "gpu/vulkan/generated_shaders.h"

#include <bit>
#include <fmt/format.h>
#include <memory>

#include "gpu/vulkan/spirv_builder.h"

namespace qel::gpu::vulkan {

// A zero kind, or host type 9 or 10, returns false with key left unwritten, so the caller must
// test the result first. The packing here and the unpacking in the GeometryShaderBuilder
// constructor must change together. For example, kind 1 with vm 0x10007 gives 1 | 3 << 2 | 1 << 12
// = 4109: points, three interpolators and a point size input.
bool GetGeometryShaderKey(PipelineGeometryShader geometry_shader, uint64_t vm, uint64_t pm, uint32_t& key) {
  const uint32_t g = uint32_t(geometry_shader) & 3;
  const uint32_t host_type = uint32_t(vm >> 32) & 0xF;
  if (!g || host_type == 9 || host_type == 10) return false;
  key = g;
  // Only the number of set bits is kept, so masks 0x0003 and 0x0005 lead to the same shader. A
  // full mask gives 16, which fits the five bits set aside for it.
  key |= uint32_t(std::popcount(uint32_t(vm & 0xFFFF))) << 2;
  key |= uint32_t((vm >> 25) & 7) << 7;
  key |= uint32_t((vm >> 28) & 1) << 10;
  key |= uint32_t((vm >> 29) & 1) << 11;
  key |= uint32_t((vm >> 16) & 1) << 12;
  key |= uint32_t((pm >> 45) & 1) << 13;
  key |= uint32_t((vm >> 30) & 3) << 14;
  return true;
}

namespace {

// Serves one key and one Build call: the constructor only decodes the key, and Build creates the
// types and variables whose ids the Emit methods rely on. The C++ loops and branches run while the
// shader is being generated, so they unroll into straight code; the shader itself decides things
// only through ReturnIf and OpSelect. The features object is held by reference and must outlive
// the builder.
class GeometryShaderBuilder {
 public:
  GeometryShaderBuilder(uint32_t key, const SPIRVShaderTranslator::Features& features)
      : features_(features), b_(features.spirv_version) {
    g_ = key & 3;
    interpolators_ = (key >> 2) & 31;
    const uint32_t planes = (key >> 7) & 7;
    const bool planes_as_cull = key & (1u << 10);
    // The plane count goes to either clip_ or user_cull_ and the other becomes 0, so later code
    // can test one of them without looking at bit 10 again.
    clip_ = planes_as_cull ? 0 : planes;
    // The input block must hold every cull distance the vertex shader
    // writes, so the user cull distances count for every primitive; only
    // point sprites cull them per corner.
    user_cull_ = planes_as_cull ? planes : 0;
    // The kill distance follows the user cull distances: three user distances plus the kill bit
    // give cull_ = 4, with the kill distance at index 3.
    cull_ = user_cull_ + ((key >> 11) & 1);
    point_size_ = key & (1u << 12);
    point_coordinates_ = key & (1u << 13);
    point_clip_mode_ = (key >> 14) & 3;
    // Length of the arrays over input vertices. It has to match the input primitive Build
    // declares: points, triangles, or lines with adjacency, whose four vertices carry a quad.
    vertices_ = g_ == 1 ? 1 : g_ == 2 ? 3 : 4;
  }

  std::vector<uint32_t> Build();

 private:
  spv::Id Uint(uint32_t v) { return b_.makeUintConstant(v); }
  spv::Id Int(int32_t v) { return b_.makeIntConstant(v); }
  spv::Id Float(float v) { return b_.makeFloatConstant(v); }
  // Creates a variable and notes it for the entry point's interface list. Inputs and outputs must
  // be made through here, or they would be absent from that list.
  spv::Id Variable(spv::StorageClass storage, spv::Id type, const std::string& name) {
    spv::Id id = b_.createVariable(spv::NoPrecision, storage, type, name.c_str());
    interface_.push_back(id);
    return id;
  }
  // The stride is in bytes; 0 leaves the type undecorated, as for the arrays over input vertices.
  spv::Id Array(spv::Id element, uint32_t size, uint32_t stride = 0) {
    spv::Id type = b_.makeArrayType(element, Uint(size), int(stride));
    if (stride) b_.addDecoration(type, spv::DecorationArrayStride, int(stride));
    return type;
  }
  // Leaves the shader when the condition holds and goes on building after the branch. Its uses all
  // come before the first emitted vertex, so returning means the whole primitive is dropped.
  void ReturnIf(spv::Id condition) {
    SelectionBuilder selection(b_, condition, spv::SelectionControlMaskNone);
    b_.makeReturn(false);
    selection.End(false);
  }
  // Folds the conditions from left to right and needs at least one. With OpLogicalAnd passed in,
  // the result means that all of them hold.
  spv::Id Any(const std::vector<spv::Id>& conditions, spv::Op op = spv::OpLogicalOr) {
    spv::Id result = conditions[0];
    for (size_t i = 1; i < conditions.size(); ++i) result = b_.createBinOp(op, type_bool_, result, conditions[i]);
    return result;
  }
  spv::Id Input(spv::Id type, spv::Id base, const std::vector<spv::Id>& indexes) {
    return b_.createLoad(b_.AccessChain(spv::StorageClassInput, type, base, indexes), spv::NoPrecision);
  }
  spv::Id Component(spv::Id vector, uint32_t i) { return b_.createCompositeExtract(vector, type_float_, i); }
  spv::Id Dot(spv::Id a, spv::Id b) { return b_.createBinOp(spv::OpDot, type_float_, a, b); }

  // Everything one emitted vertex carries.
  struct OutVertex {
    // These are ids of values, not of variables, so a copied vertex can be altered and emitted
    // without loading it again.
    std::vector<spv::Id> interpolators;
    spv::Id position = 0;
    std::vector<spv::Id> clip;
    spv::Id point_coordinates = 0;
  };
  OutVertex LoadVertex(spv::Id index);
  void Emit(const OutVertex& v);
  void EmitPoint();
  void EmitRectangle();

  const SPIRVShaderTranslator::Features& features_;
  SPIRVBuilder b_;
  uint32_t g_, interpolators_, clip_, user_cull_, cull_, point_clip_mode_, vertices_;
  bool point_size_, point_coordinates_;

  spv::Id type_bool_ = 0, type_float_ = 0, type_vec2_ = 0, type_vec3_ = 0, type_vec4_ = 0;
  // constants_ is created for points only and in_point_size_ only when the key has the size bit;
  // otherwise they stay 0.
  spv::Id in_per_vertex_ = 0, in_point_size_ = 0, constants_ = 0;
  std::vector<spv::Id> in_interpolators_, out_interpolators_;
  spv::Id out_point_coordinates_ = 0, out_per_vertex_ = 0;
  std::vector<spv::Id> interface_;
};

// The index may be a constant or an id computed in the shader, which EmitRectangle needs for its
// reordered corners. Member 1 is the clip array whenever clip_ is not 0, because Build places it
// straight after the position. Cull distances are left out, since Build has tested them and the
// output block has none.
GeometryShaderBuilder::OutVertex GeometryShaderBuilder::LoadVertex(spv::Id index) {
  OutVertex v;
  for (spv::Id in : in_interpolators_) v.interpolators.push_back(Input(type_vec4_, in, {index}));
  v.position = Input(type_vec4_, in_per_vertex_, {index, Int(0)});
  for (uint32_t q = 0; q < clip_; ++q) v.clip.push_back(Input(type_float_, in_per_vertex_, {index, Int(1), Int(int(q))}));
  if (point_coordinates_) {
    // Rectangles and quads have no sprite coordinates, yet the declared output still needs a
    // defined value. EmitPoint replaces this zero with its own value for each corner.
    v.point_coordinates = b_.makeCompositeConstant(type_vec2_, {Float(0.0f), Float(0.0f)});
  }
  return v;
}

// Stores all outputs again for each vertex, even values the corners share, because OpEmitVertex
// leaves the output variables undefined.
void GeometryShaderBuilder::Emit(const OutVertex& v) {
  for (size_t j = 0; j < out_interpolators_.size(); ++j) b_.createStore(v.interpolators[j], out_interpolators_[j]);
  if (out_point_coordinates_) b_.createStore(v.point_coordinates, out_point_coordinates_);
  b_.createStore(v.position, b_.AccessChain(spv::StorageClassOutput, type_vec4_, out_per_vertex_, {Int(0)}));
  for (uint32_t q = 0; q < clip_; ++q) {
    b_.createStore(v.clip[q],
                   b_.AccessChain(spv::StorageClassOutput, type_float_, out_per_vertex_, {Int(1), Int(int(q))}));
  }
  b_.createNoResultOp(spv::OpEmitVertex);
}

// Replaces a point by a four-vertex strip around it: choose the diameter, drop empty sprites,
// convert to a clip space radius, place the corners, then apply the user planes. Both early
// returns must stay ahead of the Emit loop.
void GeometryShaderBuilder::EmitPoint() {
  const OutVertex in = LoadVertex(Int(0));
  const auto constant = [&](spv::Id type, int member) {
    return b_.createLoad(b_.AccessChain(spv::StorageClassUniform, type, constants_, {Int(member)}), spv::NoPrecision);
  };
  spv::Id diameter = constant(type_vec2_, 3);
  if (point_size_) {
    spv::Id size = Input(type_float_, in_point_size_, {Int(0)});
    spv::Id sizes = b_.createCompositeConstruct(type_vec2_, {size, size});
    // A size of 0 or more overrides the constant diameter. A negative size fails the test and
    // keeps the constant, and so does NaN, because the comparison is ordered. A size of 0 is
    // therefore taken here and dropped by the next test.
    spv::Id use = b_.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, size, Float(0.0f));
    // A scalar condition selects whole vectors only from SPIR-V 1.4 on.
    use = b_.createCompositeConstruct(b_.makeVectorType(type_bool_, 2), {use, use});
    diameter = b_.createTriOp(spv::OpSelect, type_vec2_, use, sizes, diameter);
  }
  // Negating "both are above zero" drops zero, negative and NaN diameters alike. An ordered "less
  // than or equal" test would let NaN through.
  ReturnIf(b_.createUnaryOp(
      spv::OpLogicalNot, type_bool_,
      Any({b_.createBinOp(spv::OpFOrdGreaterThan, type_bool_, Component(diameter, 0), Float(0.0f)),
           b_.createBinOp(spv::OpFOrdGreaterThan, type_bool_, Component(diameter, 1), Float(0.0f))},
          spv::OpLogicalAnd)));
  const spv::Id w = Component(in.position, 3);
  // The position has not been divided by w yet, so the radius is multiplied by it. With w = 2, a
  // radius of 0.1 after the division is stored as 0.2 here.
  spv::Id radius = b_.createBinOp(spv::OpFMul, type_vec2_, diameter, constant(type_vec2_, 4));
  radius = b_.createBinOp(spv::OpVectorTimesScalar, type_vec2_, radius, w);
  const spv::Id rx = Component(radius, 0), ry = Component(radius, 1);
  const spv::Id x = Component(in.position, 0), y = Component(in.position, 1), z = Component(in.position, 2);

  OutVertex corners[4];
  spv::Id guest[4] = {};
  // Guest space corners are needed only where a plane is evaluated per corner: cull planes in mode
  // 3, clip planes in modes 2 and 3. Otherwise the extra loads and divisions are not generated.
  const bool guest_positions = (user_cull_ && point_clip_mode_ == 3) || (clip_ && (point_clip_mode_ & 2));
  spv::Id ndc_scale = 0, ndc_offset_w = 0;
  if (guest_positions) {
    ndc_scale = constant(type_vec3_, 1);
    // The inverse used below is (xyz - offset * w) / scale. The offset carries the factor w
    // because it too applies to undivided coordinates; w itself passes through unchanged.
    ndc_offset_w = b_.createBinOp(spv::OpVectorTimesScalar, type_vec3_, constant(type_vec3_, 2), w);
  }
  for (uint32_t m = 0; m < 4; ++m) {
    OutVertex& c = corners[m];
    c.interpolators = in.interpolators;
    // The corners run (-x, -y), (-x, +y), (+x, -y), (+x, +y), the zigzag a triangle strip needs to
    // cover the box. For m = 2 that is x + rx, y - ry and point coordinates (1, 0).
    spv::Id cx = b_.createBinOp(m < 2 ? spv::OpFSub : spv::OpFAdd, type_float_, x, rx);
    spv::Id cy = b_.createBinOp((m & 1) ? spv::OpFAdd : spv::OpFSub, type_float_, y, ry);
    c.position = b_.createCompositeConstruct(type_vec4_, {cx, cy, z, w});
    if (point_coordinates_) {
      c.point_coordinates = b_.makeCompositeConstant(type_vec2_, {Float(float(m / 2)), Float(float(m & 1))});
    }
    if (guest_positions) {
      spv::Id xyz = b_.createCompositeConstruct(type_vec3_, {cx, cy, z});
      xyz = b_.createBinOp(spv::OpFDiv, type_vec3_, b_.createBinOp(spv::OpFSub, type_vec3_, xyz, ndc_offset_w),
                           ndc_scale);
      guest[m] = b_.createCompositeConstruct(
          type_vec4_, {Component(xyz, 0), Component(xyz, 1), Component(xyz, 2), w});
    }
  }
  const auto plane = [&](uint32_t q) {
    return b_.createLoad(b_.AccessChain(spv::StorageClassUniform, type_vec4_, constants_, {Int(0), Int(int(q))}),
                         spv::NoPrecision);
  };
  // A sprite is dropped only when all four corners are behind one and the same plane. Corners
  // behind different planes prove nothing, as the box between them may still reach the visible
  // side.
  if (user_cull_ && point_clip_mode_ == 3) {
    std::vector<spv::Id> outside;
    for (uint32_t q = 0; q < user_cull_; ++q) {
      spv::Id p = plane(q);
      std::vector<spv::Id> below;
      for (spv::Id corner : guest) {
        below.push_back(b_.createBinOp(spv::OpFOrdLessThan, type_bool_, Dot(corner, p), Float(0.0f)));
      }
      outside.push_back(Any(below, spv::OpLogicalAnd));
    }
    ReturnIf(Any(outside));
  }
  for (uint32_t q = 0; q < clip_; ++q) {
    // With bit 1 of the mode clear, the corners all take the centre's distance, so a plane keeps
    // or removes the sprite as a whole. With it set, each corner has its own distance and the
    // sprite is cut along the plane.
    spv::Id p = (point_clip_mode_ & 2) ? plane(q) : 0;
    for (uint32_t m = 0; m < 4; ++m) corners[m].clip.push_back(p ? Dot(guest[m], p) : in.clip[q]);
  }
  for (const OutVertex& c : corners) Emit(c);
}

// Completes a rectangle from three of its corners. The corner with the right angle may be any of
// the three, so it is found at run time and the vertices are loaded again starting from it.
void GeometryShaderBuilder::EmitRectangle() {
  OutVertex v[3];
  for (uint32_t i = 0; i < 3; ++i) v[i] = LoadVertex(Int(int(i)));
  spv::Id lengths[3];
  // lengths[i] is the squared length, in x and y, of the edge opposite vertex i; squares are
  // enough for comparing. For (0,0), (4,0), (0,3) the results are 25, 9 and 16, so vertex 0 faces
  // the longest edge, the diagonal.
  for (uint32_t i = 0; i < 3; ++i) {
    const OutVertex& a = v[(i + 2) % 3];
    const OutVertex& c = v[(i + 1) % 3];
    spv::Id dx = b_.createBinOp(spv::OpFSub, type_float_, Component(a.position, 0), Component(c.position, 0));
    spv::Id dy = b_.createBinOp(spv::OpFSub, type_float_, Component(a.position, 1), Component(c.position, 1));
    lengths[i] = b_.createBinOp(spv::OpFAdd, type_float_, b_.createBinOp(spv::OpFMul, type_float_, dx, dx),
                                b_.createBinOp(spv::OpFMul, type_float_, dy, dy));
  }
  const auto greater = [&](uint32_t a, uint32_t c) {
    return b_.createBinOp(spv::OpFOrdGreaterThan, type_bool_, lengths[a], lengths[c]);
  };
  const spv::Id type_int = b_.makeIntType(32);
  // Settles vertices 1 and 2 first, then lets vertex 0 win if its edge is longer than both others.
  // The comparisons are strict, so three equal lengths select vertex 2.
  spv::Id c0 = b_.createTriOp(spv::OpSelect, type_int, greater(1, 2), Int(1), Int(2));
  c0 = b_.createTriOp(spv::OpSelect, type_int, Any({greater(0, 1), greater(0, 2)}, spv::OpLogicalAnd), Int(0), c0);
  // Stepping on modulo 3 only rotates the vertices and so keeps their winding. With c0 = 2 the
  // order is 2, 0, 1.
  const auto next = [&](uint32_t n) {
    spv::Id sum = b_.createBinOp(spv::OpIAdd, type_int, c0, Int(int(n)));
    return b_.createBinOp(spv::OpSMod, type_int, sum, Int(3));
  };
  const OutVertex e0 = LoadVertex(c0), e1 = LoadVertex(next(1)), e2 = LoadVertex(next(2));
  Emit(e0);
  Emit(e1);
  Emit(e2);
  // The missing corner lies across the diagonal from e0, at e1 - e0 + e2: in the example above,
  // (4,0) - (0,0) + (0,3) = (4,3). Interpolators and clip distances follow the same rule, which
  // keeps them linear over the rectangle.
  OutVertex e3 = e0;
  const auto combine = [&](spv::Id type, spv::Id a0, spv::Id a1, spv::Id a2) {
    return b_.createBinOp(spv::OpFAdd, type, b_.createBinOp(spv::OpFSub, type, a1, a0), a2);
  };
  for (size_t j = 0; j < e3.interpolators.size(); ++j) {
    e3.interpolators[j] = combine(type_vec4_, e0.interpolators[j], e1.interpolators[j], e2.interpolators[j]);
  }
  e3.position = combine(type_vec4_, e0.position, e1.position, e2.position);
  for (size_t q = 0; q < e3.clip.size(); ++q) e3.clip[q] = combine(type_float_, e0.clip[q], e1.clip[q], e2.clip[q]);
  Emit(e3);
}

// Writes the module in dependency order: capabilities, types, interface variables, then the body
// of main with its rejection tests ahead of the emission. The entry point comes last, once all
// interface variables are known.
std::vector<uint32_t> GeometryShaderBuilder::Build() {
  const bool float_controls = features_.signed_zero_inf_nan_preserve_float32 ||
                              features_.denorm_flush_to_zero_float32 || features_.rounding_mode_rte_float32;
  b_.addCapability(spv::CapabilityGeometry);
  if (clip_) b_.addCapability(spv::CapabilityClipDistance);
  if (cull_) b_.addCapability(spv::CapabilityCullDistance);
  // Float controls are part of core SPIR-V from 1.4 on, so only earlier versions need the
  // extension.
  if (features_.spirv_version < 0x00010400 && float_controls) b_.addExtension("SPV_KHR_float_controls");
  b_.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  b_.setSource(spv::SourceLanguageUnknown, 0);

  type_bool_ = b_.makeBoolType();
  type_float_ = b_.makeFloatType(32);
  type_vec2_ = b_.makeVectorType(type_float_, 2);
  type_vec3_ = b_.makeVectorType(type_float_, 3);
  type_vec4_ = b_.makeVectorType(type_float_, 4);

  if (g_ == 1) {
    // The translator's system constants, only the members used here, by offset.
    spv::Id block = b_.makeStructType({Array(type_vec4_, 6, 16), type_vec3_, type_vec3_, type_vec2_, type_vec2_},
                                      "XeSystemConstants");
    static constexpr struct {
      const char* name;
      int offset;
    } kMembers[] = {{"user_clip_planes", 28},
                    {"ndc_scale", 124},
                    {"ndc_offset", 140},
                    {"point_constant_diameter", 156},
                    {"point_screen_diameter_to_ndc_radius", 164}};
    for (int i = 0; i < 5; ++i) {
      b_.addMemberName(block, i, kMembers[i].name);
      b_.addMemberDecoration(block, i, spv::DecorationOffset, kMembers[i].offset);
    }
    b_.addDecoration(block, spv::DecorationBlock);
    constants_ = b_.createVariable(spv::NoPrecision, spv::StorageClassUniform, block, "xe_uniform_system_constants");
    b_.addDecoration(constants_, spv::DecorationDescriptorSet, 1);
    b_.addDecoration(constants_, spv::DecorationBinding, 0);
    // From SPIR-V 1.4 the entry point must list each global variable it uses; before that the list
    // may hold only inputs and outputs. That is why this variable is not made through Variable().
    if (features_.spirv_version >= 0x00010400) interface_.push_back(constants_);
  }

  {
    // The members are position, then clip distances, then cull distances, with absent arrays
    // omitted. The cull array is therefore member 2 with clipping and member 1 without, which the
    // cull test in main works out in the same way.
    std::vector<spv::Id> members{type_vec4_};
    if (clip_) members.push_back(Array(type_float_, clip_, 4));
    if (cull_) members.push_back(Array(type_float_, cull_, 4));
    spv::Id block = b_.makeStructType(members, "gl_PerVertex");
    b_.addMemberName(block, 0, "gl_Position");
    b_.addMemberDecoration(block, 0, spv::DecorationBuiltIn, spv::BuiltInPosition);
    int member = 1;
    if (clip_) {
      b_.addMemberName(block, member, "gl_ClipDistance");
      b_.addMemberDecoration(block, member++, spv::DecorationBuiltIn, spv::BuiltInClipDistance);
    }
    if (cull_) {
      b_.addMemberName(block, member, "gl_CullDistance");
      b_.addMemberDecoration(block, member, spv::DecorationBuiltIn, spv::BuiltInCullDistance);
    }
    b_.addDecoration(block, spv::DecorationBlock);
    in_per_vertex_ = Variable(spv::StorageClassInput, Array(block, vertices_), "gl_in");
  }
  for (uint32_t j = 0; j < interpolators_; ++j) {
    spv::Id var = Variable(spv::StorageClassInput, Array(type_vec4_, vertices_), fmt::format("xe_in_interpolator_{}", j));
    b_.addDecoration(var, spv::DecorationLocation, int(j));
    in_interpolators_.push_back(var);
  }
  if (point_size_) {
    in_point_size_ = Variable(spv::StorageClassInput, Array(type_float_, vertices_), "xe_in_point_size");
    // Uses the location after the last interpolator: with three interpolators they take 0 to 2 and
    // the size takes 3. The point coordinates output uses the same number without a clash, as
    // inputs and outputs are numbered separately.
    b_.addDecoration(in_point_size_, spv::DecorationLocation, int(interpolators_));
  }
  for (uint32_t j = 0; j < interpolators_; ++j) {
    spv::Id var = Variable(spv::StorageClassOutput, type_vec4_, fmt::format("xe_out_interpolator_{}", j));
    b_.addDecoration(var, spv::DecorationLocation, int(j));
    b_.addDecoration(var, spv::DecorationInvariant);
    out_interpolators_.push_back(var);
  }
  if (point_coordinates_) {
    out_point_coordinates_ = Variable(spv::StorageClassOutput, type_vec2_, "xe_out_point_coordinates");
    b_.addDecoration(out_point_coordinates_, spv::DecorationLocation, int(interpolators_));
    b_.addDecoration(out_point_coordinates_, spv::DecorationInvariant);
  }
  {
    // Cull distances are not passed on, since main has applied them to the whole primitive by the
    // time it emits.
    std::vector<spv::Id> members{type_vec4_};
    if (clip_) members.push_back(Array(type_float_, clip_, 4));
    spv::Id block = b_.makeStructType(members, "gl_PerVertex");
    b_.addMemberName(block, 0, "gl_Position");
    b_.addMemberDecoration(block, 0, spv::DecorationBuiltIn, spv::BuiltInPosition);
    if (clip_) {
      b_.addMemberName(block, 1, "gl_ClipDistance");
      b_.addMemberDecoration(block, 1, spv::DecorationBuiltIn, spv::BuiltInClipDistance);
    }
    b_.addDecoration(block, spv::DecorationBlock);
    out_per_vertex_ = Variable(spv::StorageClassOutput, block, "");
    b_.addDecoration(out_per_vertex_, spv::DecorationInvariant);
  }

  spv::Block* entry = nullptr;
  spv::Function* main =
      b_.makeFunctionEntry(spv::NoPrecision, b_.makeVoidType(), "main", {}, {}, {}, &entry);

  // A vertex with a NaN coordinate drops the primitive.
  {
    std::vector<spv::Id> nan;
    const spv::Id bool4 = b_.makeVectorType(type_bool_, 4);
    for (uint32_t v = 0; v < vertices_; ++v) {
      spv::Id position = Input(type_vec4_, in_per_vertex_, {Int(int(v)), Int(0)});
      nan.push_back(b_.createUnaryOp(spv::OpAny, type_bool_, b_.createUnaryOp(spv::OpIsNan, bool4, position)));
    }
    ReturnIf(Any(nan));
  }
  if (cull_) {
    // In this case EmitPoint tests the sprite's corners against the planes, so the centre's user
    // distances are skipped; they could drop a sprite whose edge is still visible. A kill distance
    // at index user_cull_ is still tested.
    const uint32_t first = (g_ == 1 && user_cull_ && point_clip_mode_ == 3) ? user_cull_ : 0;
    const int member = clip_ ? 2 : 1;
    std::vector<spv::Id> culled;
    for (uint32_t d = first; d < cull_; ++d) {
      std::vector<spv::Id> below;
      for (uint32_t v = 0; v < vertices_; ++v) {
        spv::Id value = Input(type_float_, in_per_vertex_, {Int(int(v)), Int(member), Int(int(d))});
        // One distance culls the primitive only if it is negative at every vertex. NaN compares
        // false and so counts as not negative.
        below.push_back(b_.createBinOp(spv::OpFOrdLessThan, type_bool_, value, Float(0.0f)));
      }
      culled.push_back(Any(below, spv::OpLogicalAnd));
    }
    // The list is empty when the skipped distances were the only ones, for example first = 2 and
    // cull_ = 2, and Any() reads element 0 without a check.
    if (!culled.empty()) ReturnIf(Any(culled));
  }
  if (g_ == 1) {
    EmitPoint();
  } else if (g_ == 2) {
    EmitRectangle();
  } else {
    // The vertices arrive in order around the quad, so the last two are exchanged for the strip:
    // triangles 0, 1, 3 and 1, 3, 2 share the diagonal from 1 to 3.
    for (int v : {0, 1, 3, 2}) Emit(LoadVertex(Int(v)));
  }
  b_.createNoResultOp(spv::OpEndPrimitive);
  b_.makeReturn(false);

  b_.addExecutionMode(main, g_ == 1   ? spv::ExecutionModeInputPoints
                            : g_ == 2 ? spv::ExecutionModeTriangles
                                      : spv::ExecutionModeInputLinesAdjacency);
  b_.addExecutionMode(main, spv::ExecutionModeInvocations, 1);
  b_.addExecutionMode(main, spv::ExecutionModeOutputTriangleStrip);
  b_.addExecutionMode(main, spv::ExecutionModeOutputVertices, 4);
  features_.AddFloatControls(b_, main);
  spv::Instruction* entry_point = b_.addEntryPoint(spv::ExecutionModelGeometry, main, "main");
  for (spv::Id id : interface_) entry_point->addIdOperand(id);

  std::vector<unsigned int> words;
  b_.dump(words);
  return std::vector<uint32_t>(words.begin(), words.end());
}

}  // namespace

std::vector<uint32_t> BuildPrimitiveGeometryShader(uint32_t key, const SPIRVShaderTranslator::Features& features) {
  return GeometryShaderBuilder(key, features).Build();
}

// Types 3 and 4 are triangles, 5 and 6 quads. Outside mode 2, types 3 and 5 bring one index per
// corner and types 4 and 6 one per patch. Mode 2 accepts only 4 and 6, with one control point for
// each edge factor, so type 6 needs 4 points there and 1 in mode 0.
uint32_t GetPatchControlPointCount(uint32_t type, uint32_t mode) {
  if (mode == 3) return 0;
  const bool adaptive = mode == 2;
  switch (type) {
    case 3:
      return adaptive ? 0 : 3;
    case 4:
      return adaptive ? 3 : 1;
    case 5:
      return adaptive ? 0 : 4;
    case 6:
      return adaptive ? 4 : 1;
    default:
      return 0;
  }
}

// Mode 2 gives 1 for any type, even one whose input count is 0, so only GetPatchControlPointCount
// can tell whether a draw is possible.
uint32_t GetTessellationOutputControlPointCount(uint32_t type, uint32_t mode) {
  return mode == 2 ? 1 : GetPatchControlPointCount(type, mode);
}

// The doubled brace is fmt's escape for a single one; the closing line is not formatted and has
// just one. Explicit offsets let the block skip members these stages do not read.
std::string GenerateTessellationSystemConstantsGlsl() {
  std::string s;
  s += fmt::format("layout(set = {}, binding = {}, std140) uniform XeSystemConstants {{\n", 1, 0);
  s += fmt::format("  layout(offset = {}) uint xe_vertex_index_endian;\n", 8);
  s += fmt::format("  layout(offset = {}) int xe_vertex_base_index;\n", 16);
  s += fmt::format("  layout(offset = {}) uint xe_vertex_index_min;\n", 496);
  s += fmt::format("  layout(offset = {}) uint xe_vertex_index_max;\n", 500);
  s += fmt::format("  layout(offset = {}) float xe_tessellation_factor_range_min;\n", 504);
  s += fmt::format("  layout(offset = {}) float xe_tessellation_factor_range_max;\n", 508);
  s += "} xe_system_cbuffer;\n";
  return s;
}

namespace {

// Codes 1 and 2 swap bytes within halves, 2 and 3 swap the halves: code 3
// is the half swap alone, as everywhere else guest indices are swapped.
constexpr const char kEndianFunctions[] = R"(
uint xe_swap_8_in_16(uint v) {
  return ((v & 0x00FF00FFu) << 8u) | ((v & 0xFF00FF00u) >> 8u);
}
uint xe_swap_16_in_32(uint v) {
  return (v << 16u) | (v >> 16u);
}
uint xe_apply_index_endian(uint v) {
  uint endian = xe_system_cbuffer.xe_vertex_index_endian;
  if (endian == 1u || endian == 2u) {
    v = xe_swap_8_in_16(v);
  }
  if (endian == 2u || endian == 3u) {
    v = xe_swap_16_in_32(v);
  }
  return v;
}
uint xe_clamp_index(uint v) {
  v = uint(int(v) + xe_system_cbuffer.xe_vertex_base_index) & 0x00FFFFFFu;
  v = max(v, xe_system_cbuffer.xe_vertex_index_min);
  return min(v, xe_system_cbuffer.xe_vertex_index_max);
}
)";

// The version directive has to come first, and the uniform block has to precede the functions that
// name xe_system_cbuffer. As an example of the swaps, 0x11223344 becomes 0x22114433 with code 1,
// 0x44332211 with code 2 and 0x33441122 with code 3.
std::string VertexShaderHead() {
  return "#version 450\n" + GenerateTessellationSystemConstantsGlsl() + kEndianFunctions +
         "layout(location = 0) out float xe_out_value;\n";
}

}  // namespace

// The bytes must be swapped before the base index is added, since the sum is meaningful only in
// host order. Masking to 24 bits suits the float output, which holds integers of that size
// exactly.
std::string GenerateTessellationIndexedVertexShaderGlsl() {
  return VertexShaderHead() + R"(void main() {
  uint value = xe_apply_index_endian(uint(gl_VertexIndex));
  xe_out_value = float(xe_clamp_index(value));
}
)";
}

// The fetched value is an edge factor here, not an index, so xe_clamp_index is not applied. The
// control shader applies the base index and the limits to the patch number instead.
std::string GenerateTessellationAdaptiveVertexShaderGlsl() {
  return VertexShaderHead() + R"(void main() {
  uint value = xe_apply_index_endian(uint(gl_VertexIndex));
  float factor = float(value) + 1.0;
  factor = max(factor, xe_system_cbuffer.xe_tessellation_factor_range_min);
  xe_out_value = min(factor, xe_system_cbuffer.xe_tessellation_factor_range_max);
}
)";
}

// Each invocation writes its own position, but only invocation 0 goes on to write the patch-wide
// outputs. It reads nothing but inputs, so it needs no barrier.
std::string GenerateTessellationControlShaderGlsl(uint32_t type, uint32_t mode, uint32_t control_points,
                                                  uint32_t output_vertices) {
  const bool quads = type == 5 || type == 6;
  std::string s = "#version 450\n" + GenerateTessellationSystemConstantsGlsl();
  s += "layout(location = 0) in float xe_input_value[];\n";
  s += "layout(location = 0) patch out vec4 xe_out_patch_control_point_indices;\n";
  s += fmt::format("layout(vertices = {}) out;\n", output_vertices);
  s += "void main() {\n";
  s += "  gl_out[gl_InvocationID].gl_Position = vec4(0.0);\n";
  s += "  if (gl_InvocationID != 0) {\n    return;\n  }\n";
  s += "  vec4 patch_control_point_indices = vec4(0.0);\n";
  // The index buffer is taken up by edge factors in this mode, so the patch's index comes from
  // gl_PrimitiveID, with the same offset, mask and limits as in xe_clamp_index.
  if (mode == 2) {
    s += "  uint patch_index = uint(gl_PrimitiveID + xe_system_cbuffer.xe_vertex_base_index) & 0x00FFFFFFu;\n";
    s += "  patch_index = max(patch_index, xe_system_cbuffer.xe_vertex_index_min);\n";
    s += "  patch_index = min(patch_index, xe_system_cbuffer.xe_vertex_index_max);\n";
    s += "  patch_control_point_indices.x = float(patch_index);\n";
    if (quads) {
      // Outer level i takes input (i + 3) % 4. Each inner level is the smaller of two opposite
      // outer levels: Inner[0] pairs with Outer[1] and Outer[3], which are inputs 0 and 2.
      s += "  gl_TessLevelOuter[0] = xe_input_value[3];\n";
      s += "  gl_TessLevelOuter[1] = xe_input_value[0];\n";
      s += "  gl_TessLevelOuter[2] = xe_input_value[1];\n";
      s += "  gl_TessLevelOuter[3] = xe_input_value[2];\n";
      s += "  gl_TessLevelInner[0] = min(xe_input_value[2], xe_input_value[0]);\n";
      s += "  gl_TessLevelInner[1] = min(xe_input_value[1], xe_input_value[3]);\n";
    } else {
      // Outer level i takes input (i + 1) % 3, and the single inner level is the smallest of the
      // three.
      s += "  gl_TessLevelOuter[0] = xe_input_value[1];\n";
      s += "  gl_TessLevelOuter[1] = xe_input_value[2];\n";
      s += "  gl_TessLevelOuter[2] = xe_input_value[0];\n";
      s += "  gl_TessLevelInner[0] = min(min(xe_input_value[2], xe_input_value[1]), xe_input_value[0]);\n";
    }
  } else {
    s += "  patch_control_point_indices.x = xe_input_value[0];\n";
    // Types 4 and 6 have one index per patch, so y, z and w stay 0. Type 3 with three control
    // points fills x, y and z; type 5 with four fills w as well.
    if (type == 3 || type == 5) {
      static constexpr const char* kComponents[] = {"y", "z", "w"};
      for (uint32_t i = 1; i < 4 && i < control_points; ++i) {
        s += fmt::format("  patch_control_point_indices.{} = xe_input_value[{}];\n", kComponents[i - 1], i);
      }
    }
    s += "  float factor = xe_system_cbuffer.xe_tessellation_factor_range_max;\n";
    const uint32_t outer = quads ? 4 : 3;
    for (uint32_t i = 0; i < outer; ++i) s += fmt::format("  gl_TessLevelOuter[{}] = factor;\n", i);
    s += "  gl_TessLevelInner[0] = factor;\n";
    if (quads) s += "  gl_TessLevelInner[1] = factor;\n";
  }
  s += "  xe_out_patch_control_point_indices = patch_control_point_indices;\n";
  s += "}\n";
  return s;
}

}  // namespace qel::gpu::vulkan
