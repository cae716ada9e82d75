/*
 * Builds SPIR-V modules on top of glslang's spv::Builder, but writes the ordinary instructions of
 * function bodies as raw words in per-block buffers instead of one object each. Terminators,
 * merges, names, decorations and declarations stay instruction objects, because glslang's lookups
 * and its walk over the blocks read them; they come from a pool that can serve one builder after
 * another. Segments tie a block's words to its objects by recording how many objects precede a run
 * of words, and Serialize interleaves the two again from that. The selection and switch helpers
 * write the bodies first and the header's merge and branch last. A pool serves one builder at a
 * time, since a new builder claims the word buffers and result types from the start.
 */
#include "gpu/vulkan/spirv_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <unordered_set>
#include <utility>

#include "runtime/base/thread_local.h"

namespace qel::gpu {

namespace {
// Takes ownership of the instruction and appends it to the current block. That raises the block's
// object count, so words written afterwards open a new segment.
void AddInstruction(spv::Builder& builder, spv::Instruction* instruction) {
  builder.getBuildPoint()->addInstruction(std::unique_ptr<spv::Instruction>(instruction));
}

// An instruction made by the builder's emitters, with its operand storage
// reserved for `count` operands at once, in the slabs of an instruction
// pool. Every slab block starts with the pool that owns it, so that an
// instruction destroyed by glslang's containers finds its way back.
class SizedInstruction final : public spv::Instruction {
 public:
  // Operands must still be added by the caller; `count` only reserves room for them, so a wrong
  // count costs a reallocation and does not change the instruction.
  static spv::Instruction* Make(SPIRVInstructionPool::Slabs& pool, spv::Id result, spv::Id type, spv::Op op,
                                size_t count);
  static spv::Instruction* Make(SPIRVInstructionPool::Slabs& pool, spv::Op op, size_t count) {
    return Make(pool, spv::NoResult, spv::NoType, op, count);
  }
  // Takes the pool's instructions of `list` back into the pool (their
  // entries become empty); the others stay for the list's owner.
  static void ReleaseInBulk(SPIRVInstructionPool::Slabs& pool, std::vector<std::unique_ptr<spv::Instruction>>& list);

  // Only the pool form of new is declared, so a plain `new SizedInstruction` does not compile and
  // no object can lack the pool pointer in front of it.
  static void* operator new(size_t size, SPIRVInstructionPool::Slabs& pool);
  // Matches the placement new above: the language calls it when the constructor throws. The
  // ordinary delete below ends here too, once it has found the pool.
  static void operator delete(void* block, SPIRVInstructionPool::Slabs& pool);
  static void operator delete(void* block);

 private:
  SizedInstruction(spv::Id result, spv::Id type, spv::Op op, size_t count) : spv::Instruction(result, type, op) {
    Reserve(count);
  }
  // Both vectors grow in step, because glslang keeps a flag beside every operand that tells an id
  // from a literal.
  void Reserve(size_t count) {
    operands.reserve(count);
    idOperand.reserve(count);
  }
};
}  // namespace

// A block's instruction words, in segments: a segment follows the block's
// first `objects` instruction objects (its label, then what came before the
// segment began: a variable's initialiser store, a phi glslang made, a merge
// and a branch). The storage keeps its size from one builder to the next;
// `used` words of it hold instructions.
struct SPIRVInstructionPool::BlockWords {
  // For example, a block holds its label and 10 words, then gets a phi object, then 6 more words:
  // the segments are {1, 0} and {2, 10}, and `used` is 16.
  struct Segment {
    uint32_t objects;
    uint32_t begin;
  };
  std::vector<uint32_t> storage;
  uint32_t used = 0;
  std::vector<Segment> segments;
  // The result ids of the block's words, for DropDecorationsOfUnemittedResults.
  std::vector<spv::Id> results;

  // Returns room for `count` words at the end of the used part. The pointer goes into a vector
  // that may move when it grows, so it must be filled before the next Grow on the same block. With
  // 64 words of storage, 60 used and 5 asked for, the storage doubles to 128.
  uint32_t* Grow(size_t count) {
    if (used + count > storage.size()) storage.resize(std::max<size_t>({storage.size() * 2, used + count, 64}));
    uint32_t* at = storage.data() + used;
    used += uint32_t(count);
    return at;
  }
  // A segment stores no length: it ends where the next one begins, and the last one ends at
  // `used`, so it keeps growing while words are appended.
  uint32_t SegmentEnd(size_t segment) const {
    return segment + 1 < segments.size() ? segments[segment + 1].begin : used;
  }
  // Clearing the vectors keeps their capacity and `storage` is left at its size, with stale words
  // beyond `used` that the next instructions overwrite.
  void Clear() {
    used = 0;
    segments.clear();
    results.clear();
  }
};

namespace {
// What glslang's lookups find for a result written as words: an instruction
// object that gives the result's type (getTypeId and the queries built on
// it, such as getNumComponents) and no opcode of a constant (isConstant).
// One stands for every result of a type; its own result id is the last one
// entered, and nothing reads it.
class ResultType final : public spv::Instruction {
 public:
  ResultType() : spv::Instruction(spv::NoResult, spv::NoType, spv::OpNop) {}
  void SetType(spv::Id type) { typeId = type; }
  // The id must be set before mapInstruction, which files the object under the result id it finds
  // in it. Earlier ids keep pointing at the same object, which is what lets one object answer for
  // many results.
  void Enter(spv::Module& module, spv::Id result) {
    resultId = result;
    module.mapInstruction(this);
  }
};
}  // namespace

// Slabs of instruction blocks, the free blocks of instructions destroyed one
// by one, and the instructions released in bulk, still constructed with the
// capacity of their operand vectors; the blocks' word buffers and the result
// types of one builder, kept for the next.
struct SPIRVInstructionPool::Slabs {
  static constexpr size_t kSlabBytes = size_t(1) << 20;
  // Instructions kept for reuse at most; the rest of a bigger module is
  // freed.
  static constexpr size_t kMaxIdle = size_t(1) << 16;
  // The pool in front of every instruction, which keeps the instructions
  // aligned.
  static constexpr size_t kHeaderBytes = sizeof(void*);
  // Lies over the start of a destroyed instruction's block, in place of the pool pointer, so the
  // free list needs no memory of its own.
  struct Node {
    Node* next;
  };
  std::vector<char*> slabs;
  // The unused rest of the newest slab is [bump, bump_end). Both start as null, a rest of zero
  // bytes, so the first allocation makes the first slab.
  char* bump = nullptr;
  char* bump_end = nullptr;
  Node* free_blocks = nullptr;
  // These objects are still alive and merely out of use, unlike the raw memory in free_blocks.
  // Make takes them from the back.
  std::vector<SizedInstruction*> idle;
  // Held by pointer so that a BlockWords stays where it is when this vector grows; the builder
  // keeps a pointer to the current one.
  std::vector<std::unique_ptr<BlockWords>> block_words;
  // Entries below this count belong to the current builder, the rest are spare. result_types_used
  // splits result_types in the same way.
  size_t block_words_used = 0;
  std::vector<std::unique_ptr<ResultType>> result_types;
  size_t result_types_used = 0;
  // The current builder's result type objects by type id.
  std::vector<ResultType*> result_type_of;

  // For a new builder: every word buffer and result type is free again.
  void BeginBuilder() {
    // Nothing is freed here: the counts go back to zero and the buffers are cleared one by one as
    // they are taken. Any other builder still using this pool would lose its words, so the
    // previous one must be finished with.
    block_words_used = 0;
    result_types_used = 0;
    result_type_of.clear();
  }
  // Hands out the next buffer, emptied, and its place in block_words through `index`, which the
  // builder stores under the block's label.
  BlockWords& TakeBlockWords(uint32_t& index) {
    if (block_words_used == block_words.size()) block_words.push_back(std::make_unique<BlockWords>());
    index = uint32_t(block_words_used);
    BlockWords& words = *block_words[block_words_used++];
    words.Clear();
    return words;
  }
  ResultType* TakeResultType(spv::Id type) {
    if (result_types_used == result_types.size()) result_types.push_back(std::make_unique<ResultType>());
    ResultType* result = result_types[result_types_used++].get();
    result->SetType(type);
    return result;
  }

  // Tells the pool's instructions from those glslang allocated itself, which must not be put among
  // the idle ones.
  bool Owns(const void* pointer) const {
    for (const char* slab : slabs) {
      // The subtraction is unsigned, so an address below the slab wraps to a huge value and fails
      // the same single comparison that rejects addresses past the end.
      if (uintptr_t(pointer) - uintptr_t(slab) < kSlabBytes) return true;
    }
    return false;
  }
  ~Slabs() {
    // The idle instructions own operand vectors outside the slabs, so their destructors must run
    // before the slabs are freed. They are called directly, since their memory is part of a slab
    // and cannot be deleted singly.
    for (SizedInstruction* instruction : idle) instruction->~SizedInstruction();
    for (char* slab : slabs) ::operator delete(slab);
  }
};

SPIRVInstructionPool::SPIRVInstructionPool() : slabs_(std::make_unique<Slabs>()) {}
SPIRVInstructionPool::~SPIRVInstructionPool() = default;

namespace {
spv::Instruction* SizedInstruction::Make(SPIRVInstructionPool::Slabs& pool, spv::Id result, spv::Id type, spv::Op op,
                                         size_t count) {
  // A fresh object is built only when no idle one is left; it may still reuse a block from the
  // free list.
  if (pool.idle.empty()) return new (pool) SizedInstruction(result, type, op, count);
  SizedInstruction* instruction = pool.idle.back();
  pool.idle.pop_back();
  // The instructions after this one are taken soon: their memory is brought
  // in ahead (the object two ahead, the operands of the next one, whose
  // object came one call earlier).
  size_t left = pool.idle.size();
  if (left >= 2) __builtin_prefetch(pool.idle[left - 2], 1);
  if (left >= 1) {
    __builtin_prefetch(pool.idle[left - 1]->operands.data(), 1);
  }
  // A reused object still carries its last life's state, so every field is set anew. Clearing the
  // operand vectors keeps their capacity, and that is the gain over destroying and rebuilding the
  // instruction: Reserve usually has nothing left to do.
  instruction->resultId = result;
  instruction->typeId = type;
  instruction->opCode = op;
  instruction->block = nullptr;
  instruction->operands.clear();
  instruction->idOperand.clear();
  instruction->Reserve(count);
  return instruction;
}

// Releasing gives up ownership without running the destructor. The caller must drop or clear the
// list afterwards, as its released entries are null.
void SizedInstruction::ReleaseInBulk(SPIRVInstructionPool::Slabs& pool,
                                     std::vector<std::unique_ptr<spv::Instruction>>& list) {
  for (std::unique_ptr<spv::Instruction>& instruction : list) {
    // Once the idle list is full, the remaining entries stay with their owner and are destroyed in
    // the ordinary way, which puts their blocks on the free list.
    if (pool.idle.size() >= SPIRVInstructionPool::Slabs::kMaxIdle) return;
    if (!instruction || !pool.Owns(instruction.get())) continue;
    // The downcast holds because the slabs contain nothing but SizedInstruction objects.
    pool.idle.push_back(static_cast<SizedInstruction*>(instruction.release()));
  }
}

void* SizedInstruction::operator new(size_t size, SPIRVInstructionPool::Slabs& pool) {
  using Slabs = SPIRVInstructionPool::Slabs;
  static_assert(alignof(SizedInstruction) <= Slabs::kHeaderBytes);
  char* block;
  // Any free block fits, because the class is final and so all requests have the same size.
  if (pool.free_blocks) {
    block = reinterpret_cast<char*>(std::exchange(pool.free_blocks, pool.free_blocks->next));
  } else {
    // The object's size is rounded up to whole headers and one header is added. With 8-byte
    // pointers, an object of 100 bytes takes 104, and the block 112, which keeps the next block
    // aligned as well.
    size_t bytes = Slabs::kHeaderBytes + (size + Slabs::kHeaderBytes - 1) / Slabs::kHeaderBytes * Slabs::kHeaderBytes;
    // A slab's tail that is too short for a block is left unused; the new slab replaces it as the
    // place to allocate from.
    if (size_t(pool.bump_end - pool.bump) < bytes) {
      pool.bump = static_cast<char*>(::operator new(Slabs::kSlabBytes));
      pool.bump_end = pool.bump + Slabs::kSlabBytes;
      pool.slabs.push_back(pool.bump);
    }
    block = std::exchange(pool.bump, pool.bump + bytes);
  }
  *reinterpret_cast<Slabs**>(block) = &pool;
  return block + Slabs::kHeaderBytes;
}

void SizedInstruction::operator delete(void* object, SPIRVInstructionPool::Slabs& pool) {
  using Slabs = SPIRVInstructionPool::Slabs;
  // Steps back from the object to the start of its block. The list node written there overwrites
  // the pool pointer, which operator new writes again when the block is reused.
  void* block = static_cast<char*>(object) - Slabs::kHeaderBytes;
  pool.free_blocks = new (block) Slabs::Node{pool.free_blocks};
}

// Reached when a unique_ptr to spv::Instruction destroys a pooled object: the base destructor is
// virtual, so this class's delete is chosen. The pool pointer is read from the header before the
// other overload overwrites it.
void SizedInstruction::operator delete(void* object) {
  using Slabs = SPIRVInstructionPool::Slabs;
  operator delete(object, **reinterpret_cast<Slabs**>(static_cast<char*>(object) - Slabs::kHeaderBytes));
}

// Decides which instructions without operands createNoResultOp must keep as objects. A terminator
// missing here would end up in the words, and glslang would take the block for unfinished.
bool IsTerminator(spv::Op op) {
  switch (op) {
    case spv::OpBranch:
    case spv::OpBranchConditional:
    case spv::OpSwitch:
    case spv::OpKill:
    case spv::OpTerminateInvocation:
    case spv::OpReturn:
    case spv::OpReturnValue:
    case spv::OpUnreachable:
      return true;
    default:
      return false;
  }
}

// The size in words of an instruction as written to the module: one for the opcode and count, one
// each for a type and a result if present, one per operand. An OpLoad with just its pointer gives
// 1 + 1 + 1 + 1 = 4.
size_t WordCount(const spv::Instruction& instruction) {
  return 1 + (instruction.getTypeId() != spv::NoType) + (instruction.getResultId() != spv::NoResult) +
         size_t(instruction.getNumOperands());
}
}  // namespace

// Makes a result written as words known to glslang by its type. A hundred results of one type
// share a single ResultType, taken from the pool at the first of them.
void SPIRVBuilder::MapResult(spv::Id result, spv::Id type) {
  std::vector<ResultType*>& of = pool_.result_type_of;
  // The table is indexed by type id. It at least doubles when it grows, so that rising type ids do
  // not resize it each time, and the new entries are null until their type is used.
  if (type >= of.size()) of.resize(std::max<size_t>(size_t(type) + 1, of.size() * 2), nullptr);
  ResultType*& result_type = of[type];
  if (result_type == nullptr) result_type = pool_.TakeResultType(type);
  result_type->Enter(module, result);
}

// Finds the words of the block being built, gives it a buffer at its first use, and opens a
// segment if objects were added since the last words. Every raw instruction passes through here,
// so it remembers the last block and skips the lookup while the build point stays the same.
SPIRVBuilder::BlockWords& SPIRVBuilder::CurrentBlockWords() {
  spv::Block* point = getBuildPoint();
  if (point != words_block_) {
    words_block_ = point;
    const spv::Id label = point->getId();
    if (label >= words_of_label_.size()) {
      words_of_label_.resize(std::max<size_t>(size_t(label) + 1, words_of_label_.size() * 2), 0);
    }
    // Holds the buffer's index plus one, so that the zero of a new entry means that the block has
    // no words yet.
    uint32_t& slot = words_of_label_[label];
    if (slot == 0) {
      uint32_t index;
      words_ = &pool_.TakeBlockWords(index);
      slot = index + 1;
    } else {
      words_ = pool_.block_words[slot - 1].get();
    }
  }
  // The words go after every instruction object of the block so far.
  const auto objects = uint32_t(point->getInstructions().size());
  // An unchanged object count means that the new words directly follow the last ones, so they
  // extend the last segment.
  if (words_->segments.empty() || words_->segments.back().objects != objects) {
    words_->segments.push_back({objects, words_->used});
  }
  return *words_;
}

// Looks up a block's words without making any; null means that none were written to it.
const SPIRVBuilder::BlockWords* SPIRVBuilder::WordsOf(const spv::Block& block) const {
  // A block's label is its first instruction.
  const spv::Id label = block.getInstructions().front()->getResultId();
  if (label >= words_of_label_.size() || words_of_label_[label] == 0) return nullptr;
  return pool_.block_words[words_of_label_[label] - 1].get();
}

// Writes an instruction's first word, type and result, and returns the place for its operands. The
// caller must fill exactly `operand_words` words before writing anything else to the block. The
// count covers the first word too: a binary operation with type and result has 1 + 1 + 1 + 2 = 5.
uint32_t* SPIRVBuilder::Words(spv::Op op, spv::Id type, spv::Id result, size_t operand_words) {
  BlockWords& block = CurrentBlockWords();
  const size_t count = 1 + (type != spv::NoType) + (result != spv::NoResult) + operand_words;
  uint32_t* out = block.Grow(count);
  *out++ = (uint32_t(count) << spv::WordCountShift) | uint32_t(op);
  if (type != spv::NoType) *out++ = type;
  if (result != spv::NoResult) {
    *out++ = result;
    // Remembered separately because the words alone do not show which of them are results;
    // DropDecorationsOfUnemittedResults needs the ids.
    block.results.push_back(result);
    MapResult(result, type);
  }
  return out;
}

bool SPIRVBuilder::IsCurrentBlockTerminated() const {
  const spv::Block* point = getBuildPoint();
  if (!point->isTerminated()) return false;
  // Words written after the terminator end the block instead.
  const BlockWords* words = WordsOf(*point);
  // A segment that counts all of the block's objects lies behind the terminator. With a label and
  // a branch (2 objects), a last segment at 1 was written before the branch and the block is
  // terminated; one at 2 follows the branch and it is not.
  return words == nullptr || words->segments.empty() || words->segments.back().objects < point->getInstructions().size();
}

spv::Id SPIRVBuilder::IdOperation(spv::Op op, spv::Id type, std::initializer_list<spv::Id> ids) {
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(op, type, result, ids.size());
  for (spv::Id id : ids) *out++ = id;
  return result;
}

// While glslang generates specialization constants, the operation must become a constant among the
// module's declarations and not an instruction in a block, so the base class handles it. The other
// overrides that test this mode do so for the same reason.
spv::Id SPIRVBuilder::createUnaryOp(spv::Op op, spv::Id type, spv::Id a) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createUnaryOp(op, type, a);
  return IdOperation(op, type, {a});
}

spv::Id SPIRVBuilder::createBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createBinOp(op, type, a, b);
  return IdOperation(op, type, {a, b});
}

spv::Id SPIRVBuilder::createTriOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createTriOp(op, type, a, b, c);
  return IdOperation(op, type, {a, b, c});
}

spv::Id SPIRVBuilder::createCompositeExtract(spv::Id composite, spv::Id type, unsigned index) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createCompositeExtract(composite, type, index);
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpCompositeExtract, type, result, 2);
  out[0] = composite;
  out[1] = index;
  return result;
}

// The loaded type is looked up from the pointer, so the pointer's id must already be known to the
// module, either as an object or through MapResult.
spv::Id SPIRVBuilder::createLoad(spv::Id pointer, spv::Decoration precision) {
  const spv::Id type = getDerefTypeId(pointer);
  const spv::Id result = getUniqueId();
  *Words(spv::OpLoad, type, result, 1) = pointer;
  return setPrecision(result, precision);
}

void SPIRVBuilder::createStore(spv::Id value, spv::Id pointer) {
  uint32_t* out = Words(spv::OpStore, spv::NoType, spv::NoResult, 2);
  // OpStore names the pointer first and the value second, the reverse of this method's parameters.
  out[0] = pointer;
  out[1] = value;
}

spv::Id SPIRVBuilder::createCompositeConstruct(spv::Id type, const std::vector<spv::Id>& constituents) {
  if (isInSpecConstCodeGenMode()) return spv::Builder::createCompositeConstruct(type, constituents);
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpCompositeConstruct, type, result, constituents.size());
  std::copy(constituents.begin(), constituents.end(), out);
  return result;
}

spv::Id SPIRVBuilder::createCompositeInsert(spv::Id object, spv::Id composite, spv::Id type, unsigned index) {
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpCompositeInsert, type, result, 3);
  out[0] = object;
  out[1] = composite;
  out[2] = index;
  return result;
}

// One channel becomes an extract, since SPIR-V has no vectors of one component. More become a
// shuffle of the source with itself: channels {2, 1, 0} choose from the first copy, and the second
// is there because OpVectorShuffle takes two vectors.
spv::Id SPIRVBuilder::createRvalueSwizzle(spv::Decoration precision, spv::Id type, spv::Id source,
                                          const std::vector<unsigned>& channels) {
  if (channels.size() == 1) return setPrecision(createCompositeExtract(source, type, channels.front()), precision);
  if (isInSpecConstCodeGenMode()) return spv::Builder::createRvalueSwizzle(precision, type, source, channels);
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpVectorShuffle, type, result, 2 + channels.size());
  out[0] = source;
  out[1] = source;
  std::copy(channels.begin(), channels.end(), out + 2);
  return setPrecision(result, precision);
}

spv::Id SPIRVBuilder::smearScalar(spv::Decoration precision, spv::Id scalar, spv::Id vector_type) {
  int count = getNumTypeComponents(vector_type);
  // A scalar target needs no instruction: the same id comes back, without a new result or a
  // precision decoration.
  if (count == 1) return scalar;
  if (isInSpecConstCodeGenMode()) return spv::Builder::smearScalar(precision, scalar, vector_type);
  const spv::Id result = getUniqueId();
  std::fill_n(Words(spv::OpCompositeConstruct, vector_type, result, size_t(count)), count, scalar);
  return setPrecision(result, precision);
}

spv::Id SPIRVBuilder::createOp(spv::Op op, spv::Id type, const std::vector<spv::Id>& operands) {
  const spv::Id result = getUniqueId();
  std::copy(operands.begin(), operands.end(), Words(op, type, result, operands.size()));
  return result;
}

spv::Id SPIRVBuilder::createOp(spv::Op op, spv::Id type, const std::vector<spv::IdImmediate>& operands) {
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(op, type, result, operands.size());
  // An id and a literal both take one word in the stream, so the flag that tells them apart is not
  // needed once the operands are written as words.
  for (const spv::IdImmediate& operand : operands) *out++ = operand.word;
  return result;
}

void SPIRVBuilder::createNoResultOp(spv::Op op) {
  // A terminator is an object: glslang reads a block's end.
  if (IsTerminator(op)) {
    AddInstruction(*this, SizedInstruction::Make(Pool(), op, 0));
  } else {
    Words(op, spv::NoType, spv::NoResult, 0);
  }
}

void SPIRVBuilder::Branch(spv::Block* target) {
  auto* instruction = SizedInstruction::Make(Pool(), spv::OpBranch, 1);
  instruction->addIdOperand(target->getId());
  spv::Block* current = getBuildPoint();
  AddInstruction(*this, instruction);
  // addPredecessor also enters the target among the current block's successors. The walks in
  // Serialize and EmittedBlocks follow those links, not the branch operands, so a branch without
  // this call would leave its target out.
  target->addPredecessor(current);
}

// Must come directly before the block's branch, with no words between, as SPIR-V requires a merge
// to be the second to last instruction. It is an object so that getMergeInstruction finds it.
void SPIRVBuilder::SelectionMerge(spv::Block* merge, uint32_t control) {
  auto* instruction = SizedInstruction::Make(Pool(), spv::OpSelectionMerge, 2);
  instruction->addIdOperand(merge->getId());
  instruction->addImmediateOperand(control);
  AddInstruction(*this, instruction);
}

void SPIRVBuilder::LoopMerge(spv::Block* merge, spv::Block* continue_target, uint32_t control) {
  auto* instruction = SizedInstruction::Make(Pool(), spv::OpLoopMerge, 3);
  instruction->addIdOperand(merge->getId());
  instruction->addIdOperand(continue_target->getId());
  instruction->addImmediateOperand(control);
  AddInstruction(*this, instruction);
}

// The key function: the class's vtable lives here, in a file built without
// RTTI like glslang itself.
SPIRVBuilder::SPIRVBuilder(uint32_t spirv_version, SPIRVInstructionPool* pool)
    : spv::Builder(spirv_version, 0x00000001, nullptr),
      own_pool_(pool ? nullptr : std::make_unique<SPIRVInstructionPool>()),
      pool_(*(pool ? pool : own_pool_.get())->slabs_) {
  // Must run before the first instruction is written, so that buffers and result types left by the
  // pool's previous builder are taken over and not added to.
  pool_.BeginBuilder();
}

SPIRVBuilder::~SPIRVBuilder() {
  // The pool's instructions go back to it in bulk; the rest, and the pool's
  // instructions beyond what it keeps, are destroyed here, before the pool
  // that may be this builder's own (members go before the base class's).
  for (const std::unique_ptr<spv::Function>& function : functions) {
    // Covers the blocks that Serialize leaves out as well, since the function owns them all the
    // same.
    for (spv::Block* block : function->getBlocks()) {
      // The block's list itself is not const; glslang gives no other access.
      SizedInstruction::ReleaseInBulk(
          pool_, const_cast<std::vector<std::unique_ptr<spv::Instruction>>&>(block->getInstructions()));
    }
  }
  SizedInstruction::ReleaseInBulk(pool_, decorations);
  SizedInstruction::ReleaseInBulk(pool_, constantsTypesGlobals);
  SizedInstruction::ReleaseInBulk(pool_, names);
  SizedInstruction::ReleaseInBulk(pool_, imports);
  // These containers belong to the base class and would otherwise outlive own_pool_, so the pooled
  // instructions left in them would be destroyed after their slabs were gone.
  functions.clear();
  decorations.clear();
  constantsTypesGlobals.clear();
  names.clear();
  imports.clear();
}

namespace {
// The storage of this thread's last builder, kept for its next one; freed
// when the thread ends.
struct BuilderStorage {
  void* block = nullptr;
  ~BuilderStorage() { ::operator delete(block); }
};
constinit qel::platform::ThreadLocal<BuilderStorage> t_builder_storage;
}  // namespace

void* SPIRVBuilder::operator new(size_t size) {
  // A derived class of another size goes to the global operator new, because the kept block has
  // room for a plain SPIRVBuilder. Taking the block empties the slot, so a second builder alive on
  // this thread gets memory of its own.
  if (size == sizeof(SPIRVBuilder)) {
    if (void* kept = std::exchange(t_builder_storage.Get().block, nullptr)) return kept;
  }
  return ::operator new(size);
}

// Keeps at most one block per thread, in the slot of the thread that destroys the builder. If the
// slot is taken or the size differs, the block is freed.
void SPIRVBuilder::operator delete(void* block, size_t size) {
  if (size == sizeof(SPIRVBuilder)) {
    BuilderStorage& storage = t_builder_storage.Get();
    if (!storage.block) {
      storage.block = block;
      return;
    }
  }
  ::operator delete(block);
}

spv::Id SPIRVBuilder::createFourOperandOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d) {
  if (isInSpecConstCodeGenMode()) return createSpecConstantOp(op, type, {a, b, c, d}, {});
  return IdOperation(op, type, {a, b, c, d});
}

// NoContraction forbids the driver to fuse the operation with another, such as a multiplication
// and an addition into one fused step, which would round differently.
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

// A negative number means that the decoration takes no literal, while zero is a real literal, as
// in location 0. DecorationMax stands for no decoration, so callers can pass an unset precision
// straight through.
void SPIRVBuilder::addDecoration(spv::Id id, spv::Decoration decoration, int number) {
  if (decoration == spv::DecorationMax) return;
  auto* instruction = SizedInstruction::Make(Pool(), spv::OpDecorate, number >= 0 ? 3 : 2);
  instruction->addIdOperand(id);
  instruction->addImmediateOperand(decoration);
  if (number >= 0) instruction->addImmediateOperand(unsigned(number));
  decorations.push_back(std::unique_ptr<spv::Instruction>(instruction));
}

void SPIRVBuilder::addMemberDecoration(spv::Id id, unsigned member, spv::Decoration decoration, int number) {
  if (decoration == spv::DecorationMax) return;
  auto* instruction = SizedInstruction::Make(Pool(), spv::OpMemberDecorate, number >= 0 ? 4 : 3);
  instruction->addIdOperand(id);
  instruction->addImmediateOperand(member);
  instruction->addImmediateOperand(decoration);
  if (number >= 0) instruction->addImmediateOperand(unsigned(number));
  decorations.push_back(std::unique_ptr<spv::Instruction>(instruction));
}

namespace {
// The literal words of a nul-terminated string.
size_t StringWords(const char* text) { return std::strlen(text) / 4 + 1; }
void AddString(spv::Instruction* instruction, const char* text) {
  size_t length = std::strlen(text);
  // Running up to and including `length` yields the same number of words as StringWords. "main"
  // becomes 0x6E69616D, lowest byte first as SPIR-V packs strings, and then a zero word that holds
  // the nul.
  for (size_t i = 0; i <= length; i += 4) {
    uint32_t word = 0;
    // The cast to uint8_t keeps a character above 0x7F from being sign-extended over the other
    // bytes of the word.
    for (size_t k = 0; k < 4 && i + k < length; ++k) word |= uint32_t(uint8_t(text[i + k])) << (8 * k);
    instruction->addImmediateOperand(word);
  }
}
}  // namespace

void SPIRVBuilder::addName(spv::Id id, const char* name) {
  spv::Instruction* instruction = SizedInstruction::Make(Pool(), spv::OpName, 1 + StringWords(name));
  instruction->addIdOperand(id);
  AddString(instruction, name);
  names.push_back(std::unique_ptr<spv::Instruction>(instruction));
}

void SPIRVBuilder::addMemberName(spv::Id id, int member, const char* name) {
  spv::Instruction* instruction = SizedInstruction::Make(Pool(), spv::OpMemberName, 2 + StringWords(name));
  instruction->addIdOperand(id);
  instruction->addImmediateOperand(unsigned(member));
  AddString(instruction, name);
  names.push_back(std::unique_ptr<spv::Instruction>(instruction));
}

// `set` is the id of the imported instruction set, whereas `entry` is a literal number within it.
// Both stand before the arguments, which accounts for the two extra operand words.
spv::Id SPIRVBuilder::ExtInst(spv::Id type, spv::Id set, uint32_t entry, std::initializer_list<spv::Id> arguments) {
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpExtInst, type, result, 2 + arguments.size());
  out[0] = set;
  out[1] = entry;
  std::copy(arguments.begin(), arguments.end(), out + 2);
  return result;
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

// Copies the imports, names, decorations and global declarations into flat arrays that refer to no
// instruction object, so the copy can outlive this builder. Capabilities, entry points, execution
// modes and function bodies are not part of it.
void SPIRVBuilder::SaveDeclarations(Declarations& declarations) const {
  declarations = Declarations();
  // Where glslang's lookups hold each instruction.
  std::unordered_map<const spv::Instruction*, std::pair<uint32_t, uint32_t>> groups;
  for (const auto& [key, list] : groupedTypes) {
    for (const spv::Instruction* instruction : list) groups[instruction] = {1, key};
  }
  for (const auto& [key, list] : groupedConstants) {
    for (const spv::Instruction* instruction : list) groups[instruction] = {2, key};
  }
  for (const auto& [key, list] : groupedStructConstants) {
    for (const spv::Instruction* instruction : list) groups[instruction] = {3, key};
  }
  // The position in this array is saved as the section number, so TakeOverDeclarations must list
  // the same containers in the same order.
  const std::vector<std::unique_ptr<spv::Instruction>>* sections[] = {&imports, &names, &decorations,
                                                                     &constantsTypesGlobals};
  for (uint32_t section = 0; section < 4; ++section) {
    for (const std::unique_ptr<spv::Instruction>& instruction : *sections[section]) {
      auto group = groups.find(instruction.get());
      Declarations::Instruction saved{section,
                                      group == groups.end() ? 0 : group->second.first,
                                      group == groups.end() ? 0 : group->second.second,
                                      instruction->getOpCode(),
                                      instruction->getResultId(),
                                      instruction->getTypeId(),
                                      declarations.operands_.size(),
                                      size_t(instruction->getNumOperands())};
      for (int i = 0; i < instruction->getNumOperands(); ++i) {
        bool id = instruction->isIdOperand(i);
        declarations.operands_.push_back(id ? instruction->getIdOperand(i) : instruction->getImmediateOperand(i));
        // One flag per operand, parallel to operands_, because glslang keeps ids and literals
        // apart and refuses to read one as the other.
        declarations.id_operands_.push_back(id);
      }
      declarations.instructions_.push_back(saved);
    }
  }
  declarations.constants_.assign(constants_.begin(), constants_.end());
  declarations.pointer_types_.assign(pointer_types_.begin(), pointer_types_.end());
  declarations.id_bound_ = uniqueId;
}

// Rebuilds the saved declarations with their old ids. Since uniqueId is overwritten at the end,
// this belongs at the start of a builder's life, before it has handed out ids that could clash
// with the saved ones.
void SPIRVBuilder::TakeOverDeclarations(const Declarations& declarations) {
  std::vector<std::unique_ptr<spv::Instruction>>* sections[] = {&imports, &names, &decorations, &constantsTypesGlobals};
  for (const Declarations::Instruction& saved : declarations.instructions_) {
    spv::Instruction* instruction =
        SizedInstruction::Make(pool_, saved.result, saved.type, saved.op, saved.operand_count);
    for (size_t i = saved.first_operand; i < saved.first_operand + saved.operand_count; ++i) {
      if (declarations.id_operands_[i]) {
        instruction->addIdOperand(declarations.operands_[i]);
      } else {
        instruction->addImmediateOperand(declarations.operands_[i]);
      }
    }
    sections[saved.section]->push_back(std::unique_ptr<spv::Instruction>(instruction));
    // Names and decorations have no result id and are not entered in the module's table.
    if (saved.result) module.mapInstruction(instruction);
    // Without its group, a type or constant would be in the module but glslang's search for an
    // equal one would miss it and declare it again, which SPIR-V forbids for types such as
    // integers and floats.
    switch (saved.group) {
      case 1: groupedTypes[saved.group_key].push_back(instruction); break;
      case 2: groupedConstants[saved.group_key].push_back(instruction); break;
      case 3: groupedStructConstants[saved.group_key].push_back(instruction); break;
      default: break;
    }
  }
  constants_.insert(declarations.constants_.begin(), declarations.constants_.end());
  pointer_types_.insert(declarations.pointer_types_.begin(), declarations.pointer_types_.end());
  // New ids continue after the last one the saved builder had given out, so they cannot meet an id
  // taken over here.
  uniqueId = declarations.id_bound_;
}

// `kind` is 2 for float, 1 for signed and anything else for unsigned, and `bits` is the raw
// pattern: 1.0f is passed as 0x3F800000. A new constant is made at each call, without a search for
// an equal one.
spv::Id SPIRVBuilder::MakeScalarConstant(uint32_t kind, uint32_t bits) {
  spv::Id type = kind == 2 ? makeFloatType(32) : kind == 1 ? makeIntType(32) : makeUintType(32);
  spv::Instruction* constant = SizedInstruction::Make(pool_, getUniqueId(), type, spv::OpConstant, 1);
  constant->addImmediateOperand(bits);
  constantsTypesGlobals.push_back(std::unique_ptr<spv::Instruction>(constant));
  // Signed and unsigned constants share the OpTypeInt group. Being listed here lets glslang's own
  // constant functions find this one and use it again.
  groupedConstants[kind == 2 ? spv::OpTypeFloat : spv::OpTypeInt].push_back(constant);
  module.mapInstruction(constant);
  return constant->getResultId();
}

// Caches pointer types under storage class and pointee in one 64-bit key: storage class 2 with
// type id 7 gives 0x0000000200000007. The entry is made with a placeholder and filled only if it
// was new, which saves a second search.
spv::Id SPIRVBuilder::Pointer(spv::StorageClass storage, spv::Id pointee) {
  auto [it, inserted] = pointer_types_.try_emplace((uint64_t(storage) << 32) | pointee, spv::NoResult);
  if (inserted) it->second = makePointer(storage, pointee);
  return it->second;
}

// Declares a variable without initialiser in the module's global section, under an id the caller
// obtained beforehand, so code that refers to the variable can be written before its declaration.
void SPIRVBuilder::DeclareVariable(spv::Id id, spv::StorageClass storage, spv::Id type, const char* name) {
  spv::Instruction* variable = SizedInstruction::Make(pool_, id, Pointer(storage, type), spv::OpVariable, 1);
  variable->addImmediateOperand(storage);
  constantsTypesGlobals.push_back(std::unique_ptr<spv::Instruction>(variable));
  module.mapInstruction(variable);
  addName(id, name);
}

// The caller states the type the chain ends at; it is not worked out from the indexes. The pointer
// type is made first because it may itself need a new declaration and id.
spv::Id SPIRVBuilder::AccessChain(spv::StorageClass storage, spv::Id pointee_type, spv::Id base,
                                  const std::vector<spv::Id>& indexes) {
  const spv::Id type = Pointer(storage, pointee_type);
  const spv::Id result = getUniqueId();
  uint32_t* out = Words(spv::OpAccessChain, type, result, 1 + indexes.size());
  out[0] = base;
  std::copy(indexes.begin(), indexes.end(), out + 1);
  return result;
}

void SPIRVBuilder::BranchConditional(spv::Id condition, spv::Block* true_block, spv::Block* false_block,
                                     uint32_t true_weight, uint32_t false_weight) {
  // Branch weights come as a pair or not at all: if either is nonzero both are written, giving
  // five operands instead of three. Weights 0 and 1 are thus written, 0 and 0 mean none.
  auto* branch = SizedInstruction::Make(Pool(), spv::OpBranchConditional, true_weight || false_weight ? 5 : 3);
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
  // When both sides go to the same block, the edge is recorded once, so the block does not list
  // the same predecessor twice.
  if (false_block != true_block) false_block->addPredecessor(current);
}

// The block belongs to the current function in either case, but with `add_now` false the function
// does not own it yet, and the caller must add it later. This lets it be placed after blocks made
// in the meantime.
spv::Block* SPIRVBuilder::NewBlock(bool add_now) {
  spv::Function& function = getBuildPoint()->getParent();
  auto* block = new spv::Block(getUniqueId(), function);
  if (add_now) function.addBlock(block);
  return block;
}

void SPIRVBuilder::Serialize(std::vector<unsigned int>& out) const {
  for (const std::unique_ptr<spv::Function>& function : functions) {
    // A function with a line instruction (setEmitOpLines, which no user of
    // this builder turns on) is left to glslang, which keeps that
    // instruction to itself; glslang's dump knows no block words, so this
    // holds only while there are none.
    if (function->hasDebugLineInfo() && pool_.block_words_used == 0) {
      spv::Builder::dump(out);
      return;
    }
  }
  // glslang's dump up to the functions.
  out.push_back(spv::MagicNumber);
  out.push_back(spvVersion);
  out.push_back(unsigned(builderNumber));
  // The header wants a bound above every id used, and uniqueId is the last one given out.
  out.push_back(uniqueId + 1);
  out.push_back(0);
  // The sections from here to the globals follow the order SPIR-V prescribes for a module, so they
  // cannot be swapped.
  for (spv::Capability capability : capabilities) {
    spv::Instruction instruction(spv::NoResult, spv::NoType, spv::OpCapability);
    instruction.addImmediateOperand(capability);
    instruction.dump(out);
  }
  for (const std::string& extension : extensions) {
    spv::Instruction instruction(spv::NoResult, spv::NoType, spv::OpExtension);
    instruction.addStringOperand(extension.c_str());
    instruction.dump(out);
  }
  dumpInstructions(out, imports);
  spv::Instruction memory_model(spv::NoResult, spv::NoType, spv::OpMemoryModel);
  memory_model.addImmediateOperand(addressModel);
  memory_model.addImmediateOperand(memoryModel);
  memory_model.dump(out);
  dumpInstructions(out, entryPoints);
  dumpInstructions(out, executionModes);
  dumpInstructions(out, strings);
  dumpSourceInstructions(out);
  for (const char* extension : sourceExtensions) {
    spv::Instruction instruction(spv::NoResult, spv::NoType, spv::OpSourceExtension);
    instruction.addStringOperand(extension);
    instruction.dump(out);
  }
  dumpInstructions(out, names);
  dumpModuleProcesses(out);
  dumpInstructions(out, decorations);
  dumpInstructions(out, constantsTypesGlobals);
  dumpInstructions(out, externals);

  // The functions, their blocks in glslang's readable order, reserved at
  // the size of all their blocks (those left out too).
  size_t function_words = 0;
  for (const std::unique_ptr<spv::Function>& function : functions) {
    function_words += 1 + 5 + 3 * 16;  // the end, the header and parameters of up to 16 words
    for (const spv::Block* block : function->getBlocks()) {
      for (const auto& instruction : block->getInstructions()) function_words += WordCount(*instruction);
      for (const auto& variable : block->getLocalVariables()) function_words += WordCount(*variable);
      if (const BlockWords* words = WordsOf(*block)) function_words += words->used;
    }
  }
  out.reserve(out.size() + function_words);
  for (const std::unique_ptr<spv::Function>& function : functions) {
    const spv::Instruction* header = module.getInstruction(function->getId());
    header->dump(out);
    // Operand 0 of OpFunction is the function control and operand 1 the function type. That type
    // lists the return type and then the parameters, so a type with 3 operands has parameters 0
    // and 1, which is why the loop stops one short.
    const spv::Instruction* type = module.getInstruction(header->getIdOperand(1));
    for (int i = 0; i + 1 < type->getNumOperands(); ++i) module.getInstruction(function->getParamId(i))->dump(out);
    spv::inReadableOrder(function->getEntryBlock(), [&](spv::Block* block, spv::ReachReason, spv::Block*) {
      const std::vector<std::unique_ptr<spv::Instruction>>& instructions = block->getInstructions();
      instructions[0]->dump(out);
      // SPIR-V wants a function's variables at the start of its first block, so they go right
      // after the label and before any words.
      for (const std::unique_ptr<spv::Instruction>& variable : block->getLocalVariables()) variable->dump(out);
      const BlockWords* words = WordsOf(*block);
      size_t segment = 0;
      // Runs to instructions.size() inclusive, so that words after the last object are written
      // too. With a label, a branch and a segment at 1, the pass for i = 1 writes the words and
      // then the branch, and the pass for i = 2 finds nothing more.
      for (size_t i = 1; i <= instructions.size(); ++i) {
        // The segments that follow the first i objects, then object i.
        for (; words != nullptr && segment < words->segments.size() && words->segments[segment].objects == i; ++segment) {
          const uint32_t* first = words->storage.data();
          out.insert(out.end(), first + words->segments[segment].begin, first + words->SegmentEnd(segment));
        }
        if (i < instructions.size()) instructions[i]->dump(out);
      }
    });
    out.push_back((1u << spv::WordCountShift) | spv::OpFunctionEnd);
  }
}

// Collects the blocks that can be reached from the entry by branches or by being named in a merge,
// which are the ones Serialize writes. Their order in the result is that of a stack walk, not the
// order in the module. A function without blocks gives an empty list.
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
      // OpLoopMerge names two blocks, the merge and the continue target, and OpSelectionMerge one.
      // They count even if no branch leads to them, because the merge instruction refers to their
      // labels and these must exist.
      for (int i = 0; i < (merge->getOpCode() == spv::OpLoopMerge ? 2 : 1); ++i) {
        // A block's label knows its block.
        if (const spv::Block* target = module.getInstruction(merge->getIdOperand(i))->getBlock()) {
          stack.push_back(target);
        }
      }
    }
  }
  return out;
}

// Removes decorations whose target is never written, for instance a precise operation in a block
// behind a return; a decoration of an id the module does not define is invalid. The function's
// branches must be complete by now, or blocks still to be linked would count as left out.
void SPIRVBuilder::DropDecorationsOfUnemittedResults(const spv::Function& function) {
  const std::vector<const spv::Block*> emitted = EmittedBlocks(function);
  const std::unordered_set<const spv::Block*> kept(emitted.begin(), emitted.end());
  std::unordered_set<spv::Id> dropped;
  for (const spv::Block* block : function.getBlocks()) {
    if (kept.contains(block)) continue;
    for (const auto& instruction : block->getInstructions()) {
      if (instruction->getResultId() != spv::NoResult) dropped.insert(instruction->getResultId());
    }
    if (const BlockWords* words = WordsOf(*block)) dropped.insert(words->results.begin(), words->results.end());
  }
  if (dropped.empty()) return;
  std::erase_if(decorations, [&](const std::unique_ptr<spv::Instruction>& decoration) {
    return decoration->getOpCode() == spv::OpDecorate && dropped.contains(decoration->getIdOperand(0));
  });
}

// Starts a selection at the current block and moves the build point into the then side. The header
// stays without a terminator until End, because only then is it known whether there is an else
// block, so nothing else may write to it meanwhile.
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
  // Both phi parents start as the header. Without an else side, the false edge runs from the
  // header straight to the merge block, so that value is already right for the else parent.
  then_phi_parent_ = else_phi_parent_ = header_->getId();
  builder_.setBuildPoint(then_block_);
}

void SelectionBuilder::BeginElse(bool branch_to_merge) {
  if (branch_to_merge && !builder_.IsCurrentBlockTerminated()) {
    // The parent is the block where the then side ends, which is not then_block_ if a nested
    // selection or loop moved the build point.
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
  // Returns to the header to finish it, with the merge instruction directly before the branch.
  builder_.setBuildPoint(header_);
  builder_.SelectionMerge(merge_block_, control_);
  builder_.BranchConditional(condition_, then_block_, else_block_ ? else_block_ : merge_block_, then_weight_,
                             else_weight_);
  // Added last so that the merge block comes after the blocks of both sides, including nested
  // ones, in the function's list.
  function_.addBlock(merge_block_);
  builder_.setBuildPoint(merge_block_);
}

// To be called after End and before anything else is written to the merge block, since phis must
// open a block. The parents are right when both sides reach the merge block by the branches made
// here, or when there is no else side.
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

// Ends the open case by a branch to the merge block, unless its code already left by itself. The
// state is 0 between cases, 1 in the default, 2 in a case and 3 after End; in state 0 the build
// point may still be the header, which must not get a branch here.
void SwitchConstructBuilder::CloseCase() {
  if ((state_ == 1 || state_ == 2) && !builder_.IsCurrentBlockTerminated()) {
    // Taken from the build point because nested control flow may have moved the end of the default
    // case to another block.
    if (state_ == 1) default_phi_parent_ = builder_.getBuildPoint()->getId();
    builder_.Branch(merge_block_);
  }
  state_ = 0;
}

void SwitchConstructBuilder::BeginDefault() {
  CloseCase();
  default_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(default_block_);
  // The edge is recorded now although the OpSwitch is written in End, which therefore links just
  // the merge block, and that only if there is no default.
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

// Gives the latest case another literal, so BeginCase must have been called before. BeginCase(0),
// AddCaseLiteral(1) and BeginCase(2) give (0, A), (1, A) and (2, B); A keeps a single edge from
// the header.
void SwitchConstructBuilder::AddCaseLiteral(uint32_t literal) { cases_.emplace_back(literal, cases_.back().second); }

void SwitchConstructBuilder::End() {
  CloseCase();
  builder_.setBuildPoint(header_);
  builder_.SelectionMerge(merge_block_, control_);
  // Selector and default label make two operands, and each literal adds itself and its label:
  // three literals give 2 + 2 * 3 = 8.
  auto* instruction = SizedInstruction::Make(builder_.Pool(), spv::OpSwitch, 2 + 2 * cases_.size());
  instruction->addIdOperand(selector_);
  instruction->addIdOperand(default_block_ ? default_block_->getId() : merge_block_->getId());
  // Without a default case, unmatched selectors jump from the header to the merge block. This edge
  // must be recorded for the walk over the blocks, and it is why default_phi_parent_ starts as the
  // header.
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
