#pragma once

// The SPIR-V builder of the shader translator: glslang's spv::Builder with the
// instruction shapes it lacks, and two structured-control-flow builders (a
// two-way selection and a multi-way switch) that keep SPIR-V's merge rules.
// Note: spv::Builder::createAccessChain must not be called directly (it
// crashes outside glslang's own access-chain state); use AccessChain here.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glslang/SPIRV/SpvBuilder.h>

namespace qel::gpu {

class SPIRVBuilder : public spv::Builder {
 public:
  explicit SPIRVBuilder(uint32_t spirv_version) : spv::Builder(spirv_version, 0x00000001, nullptr) {}
  ~SPIRVBuilder() override;

  // The builder object is large (tables indexed by opcode); each thread keeps
  // the storage of its last one for the next instead of asking the allocator
  // for a large block per module.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // glslang's forms of these grow the operand storage one operand at a time;
  // these make the same instructions with the storage sized at once.
  spv::Id createUnaryOp(spv::Op op, spv::Id type, spv::Id a);
  spv::Id createBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b);
  spv::Id createTriOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c);
  using spv::Builder::createCompositeExtract;
  spv::Id createCompositeExtract(spv::Id composite, spv::Id type, unsigned index);

  using spv::Builder::addDecoration;
  void addDecoration(spv::Id id, spv::Decoration decoration, int number = -1);

  spv::Id createFourOperandOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d);
  spv::Id createPreciseUnaryOp(spv::Op op, spv::Id type, spv::Id a);
  spv::Id createPreciseBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b);
  spv::Id createExtInst1(spv::Id type, spv::Id set, uint32_t entry, spv::Id a);
  spv::Id createExtInst2(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b);
  spv::Id createExtInst3(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b, spv::Id c);

  // Scalar constants and pointer types, looked up in hash maps: glslang's
  // own lookups walk every constant or pointer type made so far, which made
  // them the slowest part of translating long shaders. The ids are the ones
  // glslang makes (the first use of each goes through it).
  spv::Id Uint(uint32_t value) { return CachedConstant(uint64_t(value), [&] { return makeUintConstant(value); }); }
  spv::Id Int(int32_t value) {
    return CachedConstant((uint64_t(1) << 32) | uint32_t(value), [&] { return makeIntConstant(value); });
  }
  spv::Id Float(float value) {
    return CachedConstant((uint64_t(2) << 32) | std::bit_cast<uint32_t>(value),
                          [&] { return makeFloatConstant(value); });
  }
  spv::Id Pointer(spv::StorageClass storage, spv::Id pointee);

  // OpAccessChain to a pointer of `pointee_type` in `storage`.
  spv::Id AccessChain(spv::StorageClass storage, spv::Id pointee_type, spv::Id base, const std::vector<spv::Id>& indexes);
  // OpBranchConditional with optional branch weights (both 0: none); records
  // the current block as the predecessor of both targets.
  void BranchConditional(spv::Id condition, spv::Block* true_block, spv::Block* false_block, uint32_t true_weight = 0,
                         uint32_t false_weight = 0);
  // A new block in the current function, added to it now or later.
  spv::Block* NewBlock(bool add_now);
  void AddBlock(spv::Block* block) { getBuildPoint()->getParent().addBlock(block); }
  void Branch(spv::Block* target) { createBranch(target); }
  void SelectionMerge(spv::Block* merge, uint32_t control) { createSelectionMerge(merge, control); }
  void LoopMerge(spv::Block* merge, spv::Block* continue_target, uint32_t control) {
    createLoopMerge(merge, continue_target, control, {});
  }
  bool IsCurrentBlockTerminated() const { return getBuildPoint()->isTerminated(); }
  // The blocks that serialisation emits: reachable from the function's entry
  // through branches or named as merge or continue targets.
  std::vector<const spv::Block*> EmittedBlocks(const spv::Function& function) const;
  // Removes the decorations of results made in blocks of `function` that
  // serialisation leaves out (code after a program end), which would name
  // ids the module never defines.
  void DropDecorationsOfUnemittedResults(const spv::Function& function);

 private:
  spv::Id ExtInst(spv::Id type, spv::Id set, uint32_t entry, std::initializer_list<spv::Id> arguments);
  template <typename Make>
  spv::Id CachedConstant(uint64_t key, Make make) {
    auto [it, inserted] = constants_.try_emplace(key, spv::NoResult);
    if (inserted) it->second = make();
    return it->second;
  }

  std::unordered_map<uint64_t, spv::Id> constants_;
  std::unordered_map<uint64_t, spv::Id> pointer_types_;
};

class SelectionBuilder {
 public:
  SelectionBuilder(SPIRVBuilder& builder, spv::Id condition, uint32_t control, uint32_t then_weight = 0,
                   uint32_t else_weight = 0);
  void BeginElse(bool branch_to_merge = true);
  void End(bool branch_to_merge = true);
  spv::Id MergePhi(spv::Id then_value, spv::Id else_value) const;

 private:
  SPIRVBuilder& builder_;
  spv::Id condition_;
  uint32_t control_;
  uint32_t then_weight_, else_weight_;
  spv::Function& function_;
  spv::Block* header_;
  spv::Block* then_block_;
  spv::Block* else_block_ = nullptr;
  spv::Block* merge_block_;
  spv::Id then_phi_parent_;
  spv::Id else_phi_parent_;
};

class SwitchConstructBuilder {
 public:
  SwitchConstructBuilder(SPIRVBuilder& builder, spv::Id selector, uint32_t control);
  void BeginDefault();
  void BeginCase(uint32_t literal);
  void AddCaseLiteral(uint32_t literal);
  void End();
  spv::Id GetDefaultPhiParent() const { return default_phi_parent_; }
  spv::Id GetHeaderId() const { return header_->getId(); }

 private:
  void CloseCase();

  SPIRVBuilder& builder_;
  spv::Id selector_;
  uint32_t control_;
  spv::Function& function_;
  spv::Block* header_;
  spv::Block* merge_block_;
  spv::Block* default_block_ = nullptr;
  std::vector<std::pair<uint32_t, spv::Id>> cases_;
  spv::Id default_phi_parent_;
  int state_ = 0;
};

}  // namespace qel::gpu
