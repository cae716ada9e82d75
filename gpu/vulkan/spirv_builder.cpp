#include "gpu/vulkan/spirv_builder.h"

#include <functional>
#include <initializer_list>
#include <new>
#include <unordered_set>
#include <utility>

namespace qel::gpu {

namespace {
void AddInstruction(spv::Builder& builder, spv::Instruction* instruction) {
  builder.getBuildPoint()->addInstruction(std::unique_ptr<spv::Instruction>(instruction));
}

// Storage of instructions, reused through a per-thread free list: a long
// shader makes and frees tens of thousands of them, and the general-purpose
// allocator spent more time on them than the translation itself. A block
// freed on another thread than the one that took it joins that thread's list.
// The list and its flag are plain thread-local values, valid for the thread's
// whole life; the cleanup object frees the list when the thread ends, and
// blocks freed after that go straight back to the allocator.
namespace instruction_pool {
constexpr size_t kBlockSize = 128;
struct Node {
  Node* next;
};
thread_local Node* free_list = nullptr;
thread_local bool closed = false;
struct Cleanup {
  ~Cleanup() {
    closed = true;
    while (free_list) ::operator delete(std::exchange(free_list, free_list->next));
  }
};
thread_local Cleanup cleanup;

void* Take() {
  if (!free_list) return ::operator new(kBlockSize);
  return std::exchange(free_list, free_list->next);
}
void Give(void* block) {
  if (closed) {
    ::operator delete(block);
    return;
  }
  (void)&cleanup;  // registers the cleanup of this thread
  free_list = new (block) Node{free_list};
}
}  // namespace instruction_pool

// An instruction whose operand storage is reserved for `count` operands,
// stored in the pool. The virtual destructor of spv::Instruction makes
// glslang's deletes come back to this class's operator delete.
class SizedInstruction : public spv::Instruction {
 public:
  SizedInstruction(spv::Id result, spv::Id type, spv::Op op, size_t count) : spv::Instruction(result, type, op) {
    Reserve(count);
  }
  SizedInstruction(spv::Op op, size_t count) : spv::Instruction(op) { Reserve(count); }

  static void* operator new(size_t size) {
    static_assert(sizeof(spv::Instruction) + 16 <= instruction_pool::kBlockSize);
    return size <= instruction_pool::kBlockSize ? instruction_pool::Take() : ::operator new(size);
  }
  static void operator delete(void* block, size_t size) {
    if (size <= instruction_pool::kBlockSize) {
      instruction_pool::Give(block);
    } else {
      ::operator delete(block);
    }
  }

 private:
  void Reserve(size_t count) {
    operands.reserve(count);
    idOperand.reserve(count);
  }
};

spv::Id AddIdOperation(spv::Builder& builder, spv::Op op, spv::Id type, std::initializer_list<spv::Id> ids) {
  auto* instruction = new SizedInstruction(builder.getUniqueId(), type, op, ids.size());
  for (spv::Id id : ids) instruction->addIdOperand(id);
  AddInstruction(builder, instruction);
  return instruction->getResultId();
}
}  // namespace

spv::Id SPIRVBuilder::createUnaryOp(spv::Op op, spv::Id type, spv::Id a) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createUnaryOp(op, type, a);
  return AddIdOperation(*this, op, type, {a});
}

spv::Id SPIRVBuilder::createBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createBinOp(op, type, a, b);
  return AddIdOperation(*this, op, type, {a, b});
}

spv::Id SPIRVBuilder::createTriOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createTriOp(op, type, a, b, c);
  return AddIdOperation(*this, op, type, {a, b, c});
}

spv::Id SPIRVBuilder::createCompositeExtract(spv::Id composite, spv::Id type, unsigned index) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createCompositeExtract(composite, type, index);
  auto* instruction = new SizedInstruction(getUniqueId(), type, spv::OpCompositeExtract, 2);
  instruction->addIdOperand(composite);
  instruction->addImmediateOperand(index);
  AddInstruction(*this, instruction);
  return instruction->getResultId();
}

// The key function: the class's vtable lives here, in a file built without
// RTTI like glslang itself.
SPIRVBuilder::~SPIRVBuilder() = default;

namespace {
// The storage of this thread's last builder, kept the same way as the
// instruction pool's list.
thread_local void* builder_storage = nullptr;
thread_local bool builder_storage_closed = false;
struct BuilderStorageCleanup {
  ~BuilderStorageCleanup() {
    builder_storage_closed = true;
    ::operator delete(std::exchange(builder_storage, nullptr));
  }
};
thread_local BuilderStorageCleanup builder_storage_cleanup;
}  // namespace

void* SPIRVBuilder::operator new(size_t size) {
  if (size == sizeof(SPIRVBuilder) && builder_storage) return std::exchange(builder_storage, nullptr);
  return ::operator new(size);
}

void SPIRVBuilder::operator delete(void* block, size_t size) {
  if (size == sizeof(SPIRVBuilder) && !builder_storage && !builder_storage_closed) {
    (void)&builder_storage_cleanup;  // registers the cleanup of this thread
    builder_storage = block;
    return;
  }
  ::operator delete(block);
}

spv::Id SPIRVBuilder::createFourOperandOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d) {
  if (isInSpecConstCodeGenMode()) return createSpecConstantOp(op, type, {a, b, c, d}, {});
  return AddIdOperation(*this, op, type, {a, b, c, d});
}

spv::Id SPIRVBuilder::createPreciseUnaryOp(spv::Op op, spv::Id type, spv::Id a) {
  spv::Id id = createUnaryOp(op, type, a);
  addDecoration(id, spv::DecorationNoContraction);
  return id;
}

spv::Id SPIRVBuilder::createPreciseBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b) {
  spv::Id id = createBinOp(op, type, a, b);
  addDecoration(id, spv::DecorationNoContraction);
  return id;
}

void SPIRVBuilder::addDecoration(spv::Id id, spv::Decoration decoration, int number) {
  if (decoration == spv::DecorationMax) return;
  auto* instruction = new SizedInstruction(spv::OpDecorate, number >= 0 ? 3 : 2);
  instruction->addIdOperand(id);
  instruction->addImmediateOperand(decoration);
  if (number >= 0) instruction->addImmediateOperand(unsigned(number));
  decorations.push_back(std::unique_ptr<spv::Instruction>(instruction));
}

spv::Id SPIRVBuilder::ExtInst(spv::Id type, spv::Id set, uint32_t entry, std::initializer_list<spv::Id> arguments) {
  auto* instruction = new SizedInstruction(getUniqueId(), type, spv::OpExtInst, 2 + arguments.size());
  instruction->addIdOperand(set);
  instruction->addImmediateOperand(entry);
  for (spv::Id argument : arguments) instruction->addIdOperand(argument);
  AddInstruction(*this, instruction);
  return instruction->getResultId();
}

spv::Id SPIRVBuilder::createExtInst1(spv::Id type, spv::Id set, uint32_t entry, spv::Id a) {
  return ExtInst(type, set, entry, {a});
}
spv::Id SPIRVBuilder::createExtInst2(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b) {
  return ExtInst(type, set, entry, {a, b});
}
spv::Id SPIRVBuilder::createExtInst3(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b, spv::Id c) {
  return ExtInst(type, set, entry, {a, b, c});
}

spv::Id SPIRVBuilder::Pointer(spv::StorageClass storage, spv::Id pointee) {
  auto [it, inserted] = pointer_types_.try_emplace((uint64_t(storage) << 32) | pointee, spv::NoResult);
  if (inserted) it->second = makePointer(storage, pointee);
  return it->second;
}

spv::Id SPIRVBuilder::AccessChain(spv::StorageClass storage, spv::Id pointee_type, spv::Id base,
                                  const std::vector<spv::Id>& indexes) {
  auto* instruction =
      new SizedInstruction(getUniqueId(), Pointer(storage, pointee_type), spv::OpAccessChain, 1 + indexes.size());
  instruction->addIdOperand(base);
  for (spv::Id index : indexes) instruction->addIdOperand(index);
  AddInstruction(*this, instruction);
  return instruction->getResultId();
}

void SPIRVBuilder::BranchConditional(spv::Id condition, spv::Block* true_block, spv::Block* false_block,
                                     uint32_t true_weight, uint32_t false_weight) {
  auto* branch = new spv::Instruction(spv::OpBranchConditional);
  branch->addIdOperand(condition);
  branch->addIdOperand(true_block->getId());
  branch->addIdOperand(false_block->getId());
  if (true_weight || false_weight) {
    branch->addImmediateOperand(true_weight);
    branch->addImmediateOperand(false_weight);
  }
  spv::Block* current = getBuildPoint();
  AddInstruction(*this, branch);
  true_block->addPredecessor(current);
  if (false_block != true_block) false_block->addPredecessor(current);
}

spv::Block* SPIRVBuilder::NewBlock(bool add_now) {
  spv::Function& function = getBuildPoint()->getParent();
  auto* block = new spv::Block(getUniqueId(), function);
  if (add_now) function.addBlock(block);
  return block;
}

std::vector<const spv::Block*> SPIRVBuilder::EmittedBlocks(const spv::Function& function) const {
  std::vector<const spv::Block*> out;
  if (function.getBlocks().empty()) return out;
  std::unordered_set<const spv::Block*> seen;
  std::vector<const spv::Block*> stack{function.getBlocks().front()};
  while (!stack.empty()) {
    const spv::Block* block = stack.back();
    stack.pop_back();
    if (!seen.insert(block).second) continue;
    out.push_back(block);
    for (const spv::Block* successor : block->getSuccessors()) stack.push_back(successor);
    if (const spv::Instruction* merge = block->getMergeInstruction()) {
      for (int i = 0; i < (merge->getOpCode() == spv::OpLoopMerge ? 2 : 1); ++i) {
        spv::Id target = merge->getIdOperand(i);
        for (const spv::Block* candidate : function.getBlocks()) {
          if (const_cast<spv::Block*>(candidate)->getId() == target) stack.push_back(candidate);
        }
      }
    }
  }
  return out;
}

void SPIRVBuilder::DropDecorationsOfUnemittedResults(const spv::Function& function) {
  const std::vector<const spv::Block*> emitted = EmittedBlocks(function);
  const std::unordered_set<const spv::Block*> kept(emitted.begin(), emitted.end());
  std::unordered_set<spv::Id> dropped;
  for (const spv::Block* block : function.getBlocks()) {
    if (kept.contains(block)) continue;
    for (const auto& instruction : block->getInstructions()) {
      if (instruction->getResultId() != spv::NoResult) dropped.insert(instruction->getResultId());
    }
  }
  if (dropped.empty()) return;
  std::erase_if(decorations, [&](const std::unique_ptr<spv::Instruction>& decoration) {
    return decoration->getOpCode() == spv::OpDecorate && dropped.contains(decoration->getIdOperand(0));
  });
}

SelectionBuilder::SelectionBuilder(SPIRVBuilder& builder, spv::Id condition, uint32_t control, uint32_t then_weight,
                                   uint32_t else_weight)
    : builder_(builder),
      condition_(condition),
      control_(control),
      then_weight_(then_weight),
      else_weight_(else_weight),
      function_(builder.getBuildPoint()->getParent()),
      header_(builder.getBuildPoint()) {
  then_block_ = new spv::Block(builder_.getUniqueId(), function_);
  merge_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(then_block_);
  then_phi_parent_ = else_phi_parent_ = header_->getId();
  builder_.setBuildPoint(then_block_);
}

void SelectionBuilder::BeginElse(bool branch_to_merge) {
  if (branch_to_merge && !builder_.IsCurrentBlockTerminated()) {
    then_phi_parent_ = builder_.getBuildPoint()->getId();
    builder_.Branch(merge_block_);
  }
  else_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(else_block_);
  builder_.setBuildPoint(else_block_);
}

void SelectionBuilder::End(bool branch_to_merge) {
  if (branch_to_merge && !builder_.IsCurrentBlockTerminated()) {
    (else_block_ ? else_phi_parent_ : then_phi_parent_) = builder_.getBuildPoint()->getId();
    builder_.Branch(merge_block_);
  }
  builder_.setBuildPoint(header_);
  builder_.SelectionMerge(merge_block_, control_);
  builder_.BranchConditional(condition_, then_block_, else_block_ ? else_block_ : merge_block_, then_weight_,
                             else_weight_);
  function_.addBlock(merge_block_);
  builder_.setBuildPoint(merge_block_);
}

spv::Id SelectionBuilder::MergePhi(spv::Id then_value, spv::Id else_value) const {
  return builder_.createOp(spv::OpPhi, builder_.getTypeId(then_value),
                           {then_value, then_phi_parent_, else_value, else_phi_parent_});
}

SwitchConstructBuilder::SwitchConstructBuilder(SPIRVBuilder& builder, spv::Id selector, uint32_t control)
    : builder_(builder),
      selector_(selector),
      control_(control),
      function_(builder.getBuildPoint()->getParent()),
      header_(builder.getBuildPoint()),
      default_phi_parent_(header_->getId()) {
  merge_block_ = new spv::Block(builder_.getUniqueId(), function_);
}

void SwitchConstructBuilder::CloseCase() {
  if ((state_ == 1 || state_ == 2) && !builder_.IsCurrentBlockTerminated()) {
    if (state_ == 1) default_phi_parent_ = builder_.getBuildPoint()->getId();
    builder_.Branch(merge_block_);
  }
  state_ = 0;
}

void SwitchConstructBuilder::BeginDefault() {
  CloseCase();
  default_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(default_block_);
  default_block_->addPredecessor(header_);
  builder_.setBuildPoint(default_block_);
  state_ = 1;
}

void SwitchConstructBuilder::BeginCase(uint32_t literal) {
  CloseCase();
  auto* block = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(block);
  cases_.emplace_back(literal, block->getId());
  block->addPredecessor(header_);
  builder_.setBuildPoint(block);
  state_ = 2;
}

void SwitchConstructBuilder::AddCaseLiteral(uint32_t literal) { cases_.emplace_back(literal, cases_.back().second); }

void SwitchConstructBuilder::End() {
  CloseCase();
  builder_.setBuildPoint(header_);
  builder_.SelectionMerge(merge_block_, control_);
  auto* instruction = new spv::Instruction(spv::OpSwitch);
  instruction->addIdOperand(selector_);
  instruction->addIdOperand(default_block_ ? default_block_->getId() : merge_block_->getId());
  if (!default_block_) merge_block_->addPredecessor(header_);
  for (const auto& [literal, label] : cases_) {
    instruction->addImmediateOperand(literal);
    instruction->addIdOperand(label);
  }
  header_->addInstruction(std::unique_ptr<spv::Instruction>(instruction));
  function_.addBlock(merge_block_);
  builder_.setBuildPoint(merge_block_);
  state_ = 3;
}

}  // namespace qel::gpu
