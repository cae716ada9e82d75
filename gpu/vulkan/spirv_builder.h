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

// Storage of what builders' emitters make, kept from one builder to the
// next: the word buffers of the blocks (the instructions of function bodies
// are written there as words, as they are made) and the instruction objects
// of the rest (declarations, merges and branches, which glslang reads back).
// A long shader makes tens of thousands of instructions, and freeing their
// storage, then allocating it again for the next module, cost more than the
// translation itself. A builder destroyed hands its instructions back in
// bulk, still constructed and with the capacity of their operands, without
// touching them, and its word buffers with their capacity; the next builder
// takes them over. One builder uses a pool at a time, and the pool outlives
// it.
class SPIRVInstructionPool {
 public:
  SPIRVInstructionPool();
  ~SPIRVInstructionPool();
  SPIRVInstructionPool(const SPIRVInstructionPool&) = delete;
  SPIRVInstructionPool& operator=(const SPIRVInstructionPool&) = delete;

  struct Slabs;
  struct BlockWords;

 private:
  friend class SPIRVBuilder;
  std::unique_ptr<Slabs> slabs_;
};

class SPIRVBuilder : public spv::Builder {
 public:
  // Without a pool the builder has one of its own.
  explicit SPIRVBuilder(uint32_t spirv_version, SPIRVInstructionPool* pool = nullptr);
  ~SPIRVBuilder() override;

  // The declarations a builder has made (imports, names, decorations, types,
  // constants and global variables, with glslang's lookups of them and the
  // ids taken so far), kept to start other builders from: a builder that
  // takes them over is where the saving one was, made once for many modules.
  class Declarations {
   public:
    bool empty() const { return instructions_.empty(); }

   private:
    friend class SPIRVBuilder;
    struct Instruction {
      uint32_t section;  // 0 imports, 1 names, 2 decorations, 3 constants, types and globals
      uint32_t group;    // 0 none, 1 a type, 2 a constant, 3 a struct constant
      uint32_t group_key;
      spv::Op op;
      spv::Id result, type;
      size_t first_operand, operand_count;
    };
    std::vector<Instruction> instructions_;
    std::vector<uint32_t> operands_;
    std::vector<bool> id_operands_;
    std::vector<std::pair<uint64_t, spv::Id>> constants_, pointer_types_;
    spv::Id id_bound_ = 0;
  };
  // Only declarations and no function may have been made.
  void SaveDeclarations(Declarations& declarations) const;
  // On a builder that has made nothing yet.
  void TakeOverDeclarations(const Declarations& declarations);

  // The builder object is large (tables indexed by opcode); each thread keeps
  // the storage of its last one for the next instead of asking the allocator
  // for a large block per module.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // glslang's forms of these grow the operand storage one operand at a time
  // and allocate every instruction; these write the same instructions as
  // words into the word buffer of the current block (the instructions of a
  // function body that glslang never reads back), and in specialization
  // constant mode leave them to glslang. Their results' types are known to
  // glslang's lookups (getTypeId and the queries built on it); the result
  // ids have no instruction object of their own.
  spv::Id createUnaryOp(spv::Op op, spv::Id type, spv::Id a);
  spv::Id createBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b);
  spv::Id createTriOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c);
  using spv::Builder::createCompositeExtract;
  spv::Id createCompositeExtract(spv::Id composite, spv::Id type, unsigned index);
  spv::Id createLoad(spv::Id pointer, spv::Decoration precision);
  void createStore(spv::Id value, spv::Id pointer);
  spv::Id createCompositeConstruct(spv::Id type, const std::vector<spv::Id>& constituents);
  spv::Id createCompositeInsert(spv::Id object, spv::Id composite, spv::Id type, unsigned index);
  spv::Id createRvalueSwizzle(spv::Decoration precision, spv::Id type, spv::Id source,
                              const std::vector<unsigned>& channels);
  spv::Id smearScalar(spv::Decoration precision, spv::Id scalar, spv::Id vector_type);
  spv::Id createOp(spv::Op op, spv::Id type, const std::vector<spv::Id>& operands);
  spv::Id createOp(spv::Op op, spv::Id type, const std::vector<spv::IdImmediate>& operands);
  void createNoResultOp(spv::Op op);

  using spv::Builder::addDecoration;
  void addDecoration(spv::Id id, spv::Decoration decoration, int number = -1);
  using spv::Builder::addMemberDecoration;
  void addMemberDecoration(spv::Id id, unsigned member, spv::Decoration decoration, int number = -1);
  void addName(spv::Id id, const char* name);
  void addMemberName(spv::Id id, int member, const char* name);

  spv::Id createFourOperandOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d);
  spv::Id createPreciseUnaryOp(spv::Op op, spv::Id type, spv::Id a);
  spv::Id createPreciseBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b);
  spv::Id createExtInst1(spv::Id type, spv::Id set, uint32_t entry, spv::Id a);
  spv::Id createExtInst2(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b);
  spv::Id createExtInst3(spv::Id type, spv::Id set, uint32_t entry, spv::Id a, spv::Id b, spv::Id c);

  // 32-bit scalar constants and pointer types, looked up in hash maps:
  // glslang's own lookups walk every constant or pointer type made so far,
  // so a module's cost grew with the square of its distinct constants. The
  // constants are made here and entered in glslang's tables too, for the
  // lookups of its own; the pointer types are glslang's.
  spv::Id Uint(uint32_t value) { return CachedConstant(0, value); }
  spv::Id Int(int32_t value) { return CachedConstant(1, uint32_t(value)); }
  spv::Id Float(float value) { return CachedConstant(2, std::bit_cast<uint32_t>(value)); }
  spv::Id makeIntConstant(int value, bool specialization = false) {
    return specialization ? spv::Builder::makeIntConstant(value, true) : Int(value);
  }
  spv::Id makeUintConstant(unsigned value, bool specialization = false) {
    return specialization ? spv::Builder::makeUintConstant(value, true) : Uint(value);
  }
  spv::Id makeFloatConstant(float value, bool specialization = false) {
    return specialization ? spv::Builder::makeFloatConstant(value, true) : Float(value);
  }
  spv::Id Pointer(spv::StorageClass storage, spv::Id pointee);
  // A global variable with an id taken earlier (getUniqueId): its type can
  // be declared after the code that uses the variable.
  void DeclareVariable(spv::Id id, spv::StorageClass storage, spv::Id type, const char* name);

  // OpAccessChain to a pointer of `pointee_type` in `storage`.
  spv::Id AccessChain(spv::StorageClass storage, spv::Id pointee_type, spv::Id base, const std::vector<spv::Id>& indexes);
  // OpBranchConditional with optional branch weights (both 0: none); records
  // the current block as the predecessor of both targets.
  void BranchConditional(spv::Id condition, spv::Block* true_block, spv::Block* false_block, uint32_t true_weight = 0,
                         uint32_t false_weight = 0);
  // The module's words, as glslang's dump writes them with the blocks'
  // words in their places: every block's words follow the instructions
  // that came before them. The functions' part is reserved at its size and
  // the blocks' words go in as contiguous copies.
  void Serialize(std::vector<unsigned int>& out) const;
  // glslang's dump does not know the blocks' words: it is Serialize here.
  void dump(std::vector<unsigned int>& out) const { Serialize(out); }
  // A new block in the current function, added to it now or later.
  spv::Block* NewBlock(bool add_now);
  SPIRVInstructionPool::Slabs& Pool() { return pool_; }
  void AddBlock(spv::Block* block) { getBuildPoint()->getParent().addBlock(block); }
  void Branch(spv::Block* target);
  void SelectionMerge(spv::Block* merge, uint32_t control);
  void LoopMerge(spv::Block* merge, spv::Block* continue_target, uint32_t control);
  // The current block ends in a terminator, with no words after it.
  bool IsCurrentBlockTerminated() const;
  // The blocks that serialisation emits: reachable from the function's entry
  // through branches or named as merge or continue targets.
  std::vector<const spv::Block*> EmittedBlocks(const spv::Function& function) const;
  // Removes the decorations of results made in blocks of `function` that
  // serialisation leaves out (code after a program end), which would name
  // ids the module never defines.
  void DropDecorationsOfUnemittedResults(const spv::Function& function);

 private:
  spv::Id ExtInst(spv::Id type, spv::Id set, uint32_t entry, std::initializer_list<spv::Id> arguments);
  // Kind 0 uint, 1 int, 2 float.
  spv::Id CachedConstant(uint32_t kind, uint32_t bits) {
    auto [it, inserted] = constants_.try_emplace((uint64_t(kind) << 32) | bits, spv::NoResult);
    if (inserted) it->second = MakeScalarConstant(kind, bits);
    return it->second;
  }
  spv::Id MakeScalarConstant(uint32_t kind, uint32_t bits);

  using BlockWords = SPIRVInstructionPool::BlockWords;
  spv::Id IdOperation(spv::Op op, spv::Id type, std::initializer_list<spv::Id> ids);
  // Starts an instruction of `operand_words` operand words in the current
  // block's words and gives where its operands go; a result is entered in
  // glslang's lookups with its type.
  uint32_t* Words(spv::Op op, spv::Id type, spv::Id result, size_t operand_words);
  BlockWords& CurrentBlockWords();
  // Null for a block that has no words.
  const BlockWords* WordsOf(const spv::Block& block) const;
  void MapResult(spv::Id result, spv::Id type);

  std::unordered_map<uint64_t, spv::Id> constants_;
  std::unordered_map<uint64_t, spv::Id> pointer_types_;
  std::unique_ptr<SPIRVInstructionPool> own_pool_;
  SPIRVInstructionPool::Slabs& pool_;
  // The block that words went to last, and its buffer.
  const spv::Block* words_block_ = nullptr;
  BlockWords* words_ = nullptr;
  // By block label id: 1 + the index of the block's buffer in the pool, or 0.
  std::vector<uint32_t> words_of_label_;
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
