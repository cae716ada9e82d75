// Control flow, operands and results, and the ALU of the SPIR-V translator.

#include <bit>
#include <cstring>
#include <string>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

// Thin wrappers that emit one GLSL.std.450 extended instruction. The overloads differ only in
// operand count, and op is a GLSLstd450 enumerant. The caller must pick a result type that fits
// the operation, since nothing is checked here.
spv::Id SPIRVShaderTranslator::GlslStd(spv::Id type, uint32_t op, spv::Id a) {
  return builder_->createExtInst1(type, ext_inst_glsl_std_450_, op, a);
}
spv::Id SPIRVShaderTranslator::GlslStd(spv::Id type, uint32_t op, spv::Id a, spv::Id b) {
  return builder_->createExtInst2(type, ext_inst_glsl_std_450_, op, a, b);
}
spv::Id SPIRVShaderTranslator::GlslStd(spv::Id type, uint32_t op, spv::Id a, spv::Id b, spv::Id c) {
  return builder_->createExtInst3(type, ext_inst_glsl_std_450_, op, a, b, c);
}

// ---- Control flow -------------------------------------------------------

void SPIRVShaderTranslator::RequireOpenBlock() {
  // SPIR-V allows no instruction after a block terminator. Once a jump or an exit has closed the
  // block, later code still needs somewhere to go, so it gets a fresh block marked unreachable.
  // While the block is open this does nothing, which makes it cheap to call before emitting.
  if (!builder_->IsCurrentBlockTerminated()) return;
  spv::Block* block = builder_->NewBlock(true);
  block->setUnreachable();
  builder_->setBuildPoint(block);
}

// The pointer doubles as the "is it open" flag: null means there is nothing to close, and it is
// reset to null at the end so a second call is harmless. The branch is emitted only if the body
// has not already left through a jump, because a block may have just one terminator.
void SPIRVShaderTranslator::CloseMerge(spv::Block*& merge) {
  if (!merge) return;
  if (!builder_->IsCurrentBlockTerminated()) builder_->Branch(merge);
  builder_->AddBlock(merge);
  builder_->setBuildPoint(merge);
  merge = nullptr;
}

// The predicate check nests inside the exec condition, so it has to be closed first; the reverse
// order would break structured control flow. The written flag is cleared because any condition
// opened from here on loads the predicate again.
void SPIRVShaderTranslator::CloseConditionalBlocks() {
  CloseMerge(predicate_check_merge_);
  CloseMerge(exec_condition_merge_);
  exec_predicate_written_ = false;
}

// Closes just the inner check and leaves the exec condition open around the code that follows.
void SPIRVShaderTranslator::ClosePredicateCheck() { CloseMerge(predicate_check_merge_); }

// Opens an if without an else and leaves the build point in its body. The merge block is handed
// back through the reference and joins the function only when CloseMerge runs, so the caller must
// keep it until then.
void SPIRVShaderTranslator::OpenConditionalBody(spv::Id condition, bool expected, uint32_t control,
                                                spv::Block*& merge) {
  SPIRVBuilder& b = *builder_;
  merge = b.NewBlock(false);
  // The merge instruction has to come directly before the conditional branch, so nothing may be
  // emitted between these two.
  b.SelectionMerge(merge, control);
  spv::Block* body = b.NewBlock(true);
  // A condition expected to be false swaps the two targets, which saves a logical negation.
  if (expected) {
    b.BranchConditional(condition, body, merge);
  } else {
    b.BranchConditional(condition, merge, body);
  }
  b.setBuildPoint(body);
}

// Moves from the condition now open around exec code to the requested one, reusing the open block
// where that is provably the same test. The state is the merge pointer, the source (a bool
// constant index, or 0xFFFFFFFF for the predicate) and the expected value.
void SPIRVShaderTranslator::SetExecCondition(ExecKind kind, uint32_t bool_index, bool condition) {
  if (kind == ExecKind::kBoolConstant) {
    // A bool constant cannot change while the shader runs, so equal index and value are enough to
    // keep the block open.
    if (exec_condition_merge_ && exec_condition_source_ == bool_index && exec_condition_value_ == condition) return;
  } else if (kind == ExecKind::kPredicate) {
    // The predicate can change inside the body, so its block is reused only if no instruction has
    // written the predicate since the block was opened.
    if (!exec_predicate_written_ && exec_condition_merge_ && exec_condition_source_ == 0xFFFFFFFFu &&
        exec_condition_value_ == condition) {
      return;
    }
  } else if (!exec_condition_merge_) {
    // Unconditional code with no exec condition open needs no change here. An open predicate check
    // is left for the next instruction to keep or close.
    return;
  }
  CloseConditionalBlocks();
  if (kind == ExecKind::kUnconditional) return;
  RequireOpenBlock();
  SPIRVBuilder& b = *builder_;
  spv::Id cond;
  if (kind == ExecKind::kBoolConstant) {
    // Bool constants are packed 32 to a word and four words to a vector in member 0. Index 173
    // gives vector 173 >> 7 = 1, word (173 >> 5) & 3 = 1 and bit 173 & 31 = 13.
    spv::Id word = b.createLoad(
        b.AccessChain(spv::StorageClassUniform, type_uint_, BoolLoopConstants(),
                      {const_int_0_, ConstInt(int32_t(bool_index >> 7)), ConstInt(int32_t((bool_index >> 5) & 3))}),
        spv::NoPrecision);
    cond = b.createBinOp(spv::OpINotEqual, type_bool_,
                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, word, ConstUint(1u << (bool_index & 31))),
                         const_uint_0_);
    exec_condition_source_ = bool_index;
  } else {
    cond = b.createLoad(Working(kVarPredicate), spv::NoPrecision);
    exec_condition_source_ = 0xFFFFFFFFu;
  }
  exec_condition_value_ = condition;
  OpenConditionalBody(cond, condition, spv::SelectionControlDontFlattenMask, exec_condition_merge_);
}

// Called before each ALU instruction to choose its guard. Neighbouring instructions with the same
// predicate sense share one block, and a change of sense closes it and opens another.
void SPIRVShaderTranslator::SetPredicateCheck(bool predicated, bool condition) {
  if (!predicated) {
    ClosePredicateCheck();
    return;
  }
  if (predicate_check_merge_) {
    // Keeping the block is valid because ProcessALUInstruction closes the check after any
    // predicate write, so an open one still reflects the current value.
    if (predicate_check_value_ == condition) return;
    ClosePredicateCheck();
  }
  // The surrounding exec block already tests the same predicate for the same value and nothing has
  // written it since, so an inner check would be redundant.
  if (!exec_predicate_written_ && exec_condition_merge_ && exec_condition_source_ == 0xFFFFFFFFu &&
      exec_condition_value_ == condition) {
    return;
  }
  predicate_check_value_ = condition;
  RequireOpenBlock();
  spv::Id cond = builder_->createLoad(Working(kVarPredicate), spv::NoPrecision);
  OpenConditionalBody(cond, condition, spv::SelectionControlMaskNone, predicate_check_merge_);
}

// Makes a control-flow index reachable as a case of the main switch. Index 0 is skipped and gets
// no case here. For any other index the switch instruction and its header must already exist.
void SPIRVShaderTranslator::ProcessLabel(uint32_t cf_index) {
  if (cf_index == 0) return;
  // A jump can arrive here from anywhere, so the label must lie outside whatever conditional
  // blocks the preceding code had open.
  CloseConditionalBlocks();
  SPIRVBuilder& b = *builder_;
  spv::Block* block = b.NewBlock(false);
  // Switch operands come in pairs, the literal first and then the target block. They are appended
  // by hand, so the header must also be recorded by hand as a predecessor.
  main_switch_op_->addImmediateOperand(cf_index);
  main_switch_op_->addIdOperand(block->getId());
  block->addPredecessor(main_switch_header_);
  // Code before the label falls through into it unless it has already jumped or exited.
  if (!b.IsCurrentBlockTerminated()) b.Branch(block);
  b.AddBlock(block);
  b.setBuildPoint(block);
}

void SPIRVShaderTranslator::ProcessExecInstructionBegin(const ParsedExecInstruction& instr) {
  SetExecCondition(instr.type, instr.bool_constant_index, instr.condition);
}

void SPIRVShaderTranslator::ProcessExecInstructionEnd(const ParsedExecInstruction& instr) {
  // The predicate check is closed first so that the exit depends on the exec condition alone, not
  // on the predicate of the last instruction in the body. With a switch present the exit goes to
  // the switch merge, otherwise straight to the loop merge.
  if (instr.is_end) {
    ClosePredicateCheck();
    if (!builder_->IsCurrentBlockTerminated()) {
      builder_->Branch(HasLabels() ? main_switch_merge_ : main_loop_merge_);
    }
  }
  // With the same arguments as at the start this normally finds the condition already open and
  // returns. If the body wrote the predicate that guards it, the old block is closed and a new one
  // is opened on the new value.
  SetExecCondition(instr.type, instr.bool_constant_index, instr.condition);
}

// A guest jump becomes a branch to the continue block of the main loop, with the target passed as
// the next program counter. The phi needs one value and parent block pair per incoming branch, so
// each such branch must come through here. The current block must still be open.
void SPIRVShaderTranslator::JumpToContinue(uint32_t target_pc) {
  main_switch_next_pc_phi_operands_.push_back(ConstInt(int32_t(target_pc)));
  main_switch_next_pc_phi_operands_.push_back(builder_->getBuildPoint()->getId());
  builder_->Branch(main_loop_continue_);
}

spv::Id SPIRVShaderTranslator::ShiftedStack(spv::Id stack, spv::Id scalar_type, spv::Id top) {
  // A loop stack of four with its top in x: push `top`, or pop when it is 0.
  SPIRVBuilder& b = *builder_;
  // Builds a new vector and stores nothing, so the caller must write it back. Pushing 5 onto (3,
  // 7, 0, 0) gives (5, 3, 7, 0) and loses the fourth entry; popping that gives (3, 7, 0, 0) again,
  // with zero shifted in at the deep end.
  spv::Id vector_type = b.getTypeId(stack);
  auto element = [&](uint32_t i) { return b.createCompositeExtract(stack, scalar_type, i); };
  if (top) return b.createCompositeConstruct(vector_type, {top, element(0), element(1), element(2)});
  spv::Id zero = scalar_type == type_int_ ? const_int_0_ : const_uint_0_;
  return b.createCompositeConstruct(vector_type, {element(1), element(2), element(3), zero});
}

// Pushes the loop count and loop address, then jumps past the loop if the count is zero. The loop
// constant packs the count in bits 0 to 7 and the starting address in bits 8 to 15;
// ProcessLoopEndInstruction reads the step from bits 16 to 23.
void SPIRVShaderTranslator::ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) {
  CloseConditionalBlocks();
  RequireOpenBlock();
  SPIRVBuilder& b = *builder_;
  uint32_t i = instr.loop_constant_index;
  // Loop constants are in member 1, four to a vector: index 13 is vector 13 >> 2 = 3, element 13 &
  // 3 = 1. Masking with 7 keeps the vector index within eight.
  spv::Id constant = b.createLoad(
      b.AccessChain(spv::StorageClassUniform, type_uint_, BoolLoopConstants(),
                    {ConstInt(1), ConstInt(int32_t((i >> 2) & 7)), ConstInt(int32_t(i & 3))}),
      spv::NoPrecision);
  spv::Id count = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, constant, const_int_0_, ConstInt(8));
  b.createStore(ShiftedStack(b.createLoad(Working(kVarLoopCount), spv::NoPrecision), type_uint_, count),
                Working(kVarLoopCount));
  spv::Id addresses = b.createLoad(Working(kVarLoopAddress), spv::NoPrecision);
  // A repeat loop keeps the address of the enclosing loop, but still pushes a copy of it, so that
  // the pop at the loop end is the same for both kinds.
  spv::Id top = instr.is_repeat
                    ? b.createCompositeExtract(addresses, type_int_, 0)
                    : b.createUnaryOp(spv::OpBitcast, type_int_,
                                      b.createTriOp(spv::OpBitFieldUExtract, type_uint_, constant, ConstInt(8), ConstInt(8)));
  b.createStore(ShiftedStack(addresses, type_int_, top), Working(kVarLoopAddress));
  // The loop end tests only after the body has run and the count has been decremented. A zero
  // count would become 0xFFFFFFFF there and keep looping, so it has to be caught here.
  spv::Id zero = b.createBinOp(spv::OpIEqual, type_bool_, count, const_uint_0_);
  spv::Block* skip = b.NewBlock(true);
  spv::Block* body = b.NewBlock(true);
  // The body serves as the merge block, since the skip side leaves for the continue block and
  // never rejoins. The branch weights 1 and 2 hint that entering the loop is the likelier case.
  b.SelectionMerge(body, spv::SelectionControlMaskNone);
  b.BranchConditional(zero, skip, body, 1, 2);
  b.setBuildPoint(skip);
  JumpToContinue(instr.loop_skip_address);
  b.setBuildPoint(body);
}

// Decides between another pass and leaving. A count of 3 runs the body three times: the remaining
// counts 2 and 1 go back, and 0 exits. Both stacks are loaded before the branch, so either side
// can build its stores from the same values.
void SPIRVShaderTranslator::ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) {
  CloseConditionalBlocks();
  RequireOpenBlock();
  SPIRVBuilder& b = *builder_;
  spv::Id counts = b.createLoad(Working(kVarLoopCount), spv::NoPrecision);
  spv::Id remaining = b.createBinOp(spv::OpISub, type_uint_, b.createCompositeExtract(counts, type_uint_, 0), ConstUint(1));
  spv::Id addresses = b.createLoad(Working(kVarLoopAddress), spv::NoPrecision);
  spv::Block* back = b.NewBlock(true);
  spv::Block* exit = b.NewBlock(true);
  // A break on a true predicate leaves when the count is used up or the predicate is set. A break
  // on a false predicate is the mirror case and stays only while both the count and the predicate
  // are nonzero.
  if (instr.is_predicated_break && instr.predicate_condition) {
    spv::Id leave = b.createBinOp(spv::OpLogicalOr, type_bool_,
                                  b.createBinOp(spv::OpIEqual, type_bool_, remaining, const_uint_0_),
                                  b.createLoad(Working(kVarPredicate), spv::NoPrecision));
    b.SelectionMerge(exit, spv::SelectionControlMaskNone);
    b.BranchConditional(leave, exit, back, 1, 2);
  } else {
    spv::Id stay = b.createBinOp(spv::OpINotEqual, type_bool_, remaining, const_uint_0_);
    if (instr.is_predicated_break) {
      stay = b.createBinOp(spv::OpLogicalAnd, type_bool_, stay, b.createLoad(Working(kVarPredicate), spv::NoPrecision));
    }
    b.SelectionMerge(exit, spv::SelectionControlMaskNone);
    b.BranchConditional(stay, back, exit, 2, 1);
  }
  b.setBuildPoint(back);
  // Going back replaces only the top entry, so the counts of enclosing loops stay as they are.
  b.createStore(b.createCompositeInsert(remaining, counts, type_uint_vectors_[2], 0), Working(kVarLoopCount));
  uint32_t i = instr.loop_constant_index;
  spv::Id constant = b.createLoad(
      b.AccessChain(spv::StorageClassUniform, type_uint_, BoolLoopConstants(),
                    {ConstInt(1), ConstInt(int32_t((i >> 2) & 7)), ConstInt(int32_t(i & 3))}),
      spv::NoPrecision);
  // The step is sign-extended, so a loop can count downwards: a byte of 0xFF adds -1 to the
  // address, while 0x02 adds 2.
  spv::Id step = b.createTriOp(spv::OpBitFieldSExtract, type_int_, b.createUnaryOp(spv::OpBitcast, type_int_, constant),
                               ConstInt(16), ConstInt(8));
  b.createStore(b.createCompositeInsert(b.createBinOp(spv::OpIAdd, type_int_,
                                                      b.createCompositeExtract(addresses, type_int_, 0), step),
                                        addresses, type_int_vectors_[2], 0),
                Working(kVarLoopAddress));
  JumpToContinue(instr.loop_body_address);
  b.setBuildPoint(exit);
  // Leaving pops both stacks, which brings back the count and address of the enclosing loop. The
  // pop works on the vector loaded earlier, whose top entry is discarded, so the decrement need
  // not be stored first.
  b.createStore(ShiftedStack(counts, type_uint_, 0), Working(kVarLoopCount));
  b.createStore(ShiftedStack(addresses, type_int_, 0), Working(kVarLoopAddress));
}

void SPIRVShaderTranslator::ProcessCallInstruction(const ParsedCallInstruction& instr) {
  // Calls produce no code; say so rather than translating wrongly in silence.
  EmitTranslationError(("Guest call at control-flow index " + std::to_string(instr.cf_index) + " is not translated")
                           .c_str(),
                       false);
}

void SPIRVShaderTranslator::ProcessReturnInstruction(const ParsedReturnInstruction& instr) {
  // Handled like a call: the message is the whole effect, and control flow continues with the next
  // instruction.
  EmitTranslationError(("Guest return at control-flow index " + std::to_string(instr.cf_index) + " is not translated")
                           .c_str(),
                       false);
}

void SPIRVShaderTranslator::ProcessJumpInstruction(const ParsedJumpInstruction& instr) {
  // The jump condition is expressed as an exec condition, so a conditional jump is simply a branch
  // inside that body. When the condition fails, control reaches the merge block and goes on with
  // the code after the jump.
  SetExecCondition(instr.type, instr.bool_constant_index, instr.condition);
  ClosePredicateCheck();
  // If this point has already left, a second branch would be invalid and would also add a phi pair
  // for an edge that does not exist.
  if (builder_->IsCurrentBlockTerminated()) return;
  JumpToContinue(instr.target_address);
}

void SPIRVShaderTranslator::ProcessAllocInstruction(const ParsedAllocInstruction& instr, uint8_t em_written) {
  // The export address is reset only for alloc type 3, and only in shaders that write export data
  // at all. If nothing is pending either, the method returns before touching the open blocks.
  bool reset_address = instr.type == 3 && GetCurrentShader().GetMemExportEMWritten();
  if (!em_written && !reset_address) return;
  // The stores and the reset must not depend on the predicate of the preceding instructions, so
  // the conditional blocks are closed first.
  CloseConditionalBlocks();
  RequireOpenBlock();
  // The stores must come before the reset, which would otherwise clear the data they are about to
  // use.
  if (em_written) EmitMemExportStores(em_written);
  ResetMemExportVariables(em_written, reset_address);
}

// ---- Operands and results -----------------------------------------------

SPIRVShaderTranslator::StorageIndex SPIRVShaderTranslator::ComputeStorageIndex(AddressingMode mode, uint32_t index,
                                                                              bool is_float_constant) {
  SPIRVBuilder& b = *builder_;
  // An absolute index is resolved during translation and returned with in_range 0, which tells
  // callers that no runtime check is needed. Register indices pass through unchecked here, and
  // WriteInstructionResult tests them itself.
  if (mode == AddressingMode::kAbsolute) {
    if (is_float_constant) {
      if (index > 255) index = 0;
      const Shader::ConstantRegisterMap& map = GetCurrentShader().GetConstantRegisterMap();
      // Without relative addressing only the constants in use are stored, packed together, so the
      // position is the number of used constants below the index. With 2, 5 and 70 in use, index
      // 70 maps to 2. An unused constant maps to element 0. With relative addressing the original
      // numbering is kept.
      if (!map.float_constants_relative) {
        if (map.float_constants_used[index >> 6] & (uint64_t(1) << (index & 63))) {
          uint32_t packed = 0;
          for (uint32_t i = 0; i < (index >> 6); ++i) packed += uint32_t(std::popcount(map.float_constants_used[i]));
          packed += uint32_t(std::popcount(map.float_constants_used[index >> 6] & ((uint64_t(1) << (index & 63)) - 1)));
          index = packed;
        } else {
          index = 0;
        }
      }
    }
    return {ConstInt(int32_t(index)), 0};
  }
  // The base is either the address register or the top entry of the loop address stack, and is
  // known only at run time.
  spv::Id base = mode == AddressingMode::kRelativeA0
                     ? b.createLoad(Working(kVarAddressRegister), spv::NoPrecision)
                     : b.createLoad(b.AccessChain(spv::StorageClassFunction, type_int_, Working(kVarLoopAddress),
                                                  {const_int_0_}),
                                    spv::NoPrecision);
  spv::Id id = index ? b.createBinOp(spv::OpIAdd, type_int_, base, ConstInt(int32_t(index))) : base;
  // A guest value must not address outside the array.
  uint32_t size = is_float_constant ? float_constant_array_size_ : GetRegisterCount();
  // Comparing as unsigned covers both ends with one test: an index of -1 becomes 0xFFFFFFFF and
  // fails like one that is too large. The failing index is replaced with 0 to keep the access in
  // bounds, while in_range lets the caller discard what it read or guard what it writes.
  spv::Id in_range =
      b.createBinOp(spv::OpULessThan, type_bool_, b.createUnaryOp(spv::OpBitcast, type_uint_, id), ConstUint(size));
  return {b.createTriOp(spv::OpSelect, type_int_, in_range, id, const_int_0_), in_range};
}

// Loads the whole four-component vector, before swizzle and modifiers. A shader without the
// constant buffer or the register array reads zeros.
spv::Id SPIRVShaderTranslator::ReadOperandStorage(const InstructionOperand& operand) {
  SPIRVBuilder& b = *builder_;
  RequireOpenBlock();
  bool is_constant = operand.source == OperandSource::kFloatConstant;
  spv::Id variable = is_constant ? uniform_float_constants_ : var_main_registers_;
  if (!variable) return const_float_0_[3];
  StorageIndex index = ComputeStorageIndex(operand.addressing, operand.index, is_constant);
  spv::Id value = is_constant ? b.createLoad(b.AccessChain(spv::StorageClassUniform, type_float_vectors_[2], variable,
                                                           {const_int_0_, index.index}),
                                             spv::NoPrecision)
                              : b.createLoad(b.AccessChain(spv::StorageClassFunction, type_float_vectors_[2], variable,
                                                           {index.index}),
                                             spv::NoPrecision);
  // Element 0 was loaded in place of an out-of-range index, so its contents are swapped for zeros
  // rather than leaking an unrelated register or constant.
  if (index.in_range) value = SelectWhole(type_float_vectors_[2], index.in_range, value, const_float_0_[3]);
  return value;
}

// The mask names operand components and the result holds just those, packed in ascending order.
// Mask 0b1001 gives a two-component vector with x in element 0 and w in element 1, so callers
// index by position and not by component. An empty mask gives 0, meaning no value.
spv::Id SPIRVShaderTranslator::SwizzleOperand(spv::Id storage, const InstructionOperand& operand, uint32_t mask) {
  SPIRVBuilder& b = *builder_;
  if (!mask) return 0;
  // SPIR-V has no one-component vectors, so a single component comes back as a scalar.
  if (std::popcount(mask) == 1) {
    return b.createCompositeExtract(storage, type_float_,
                                    uint32_t(operand.GetComponent(uint32_t(std::countr_zero(mask)))) & 3);
  }
  if (mask == 0b1111 && operand.component_count == 4 && operand.IsStandardSwizzle()) return storage;
  std::vector<unsigned> channels;
  for (uint32_t i = 0; i < 4; ++i) {
    if (mask & (1u << i)) channels.push_back(uint32_t(operand.GetComponent(i)) & 3);
  }
  return b.createRvalueSwizzle(spv::NoPrecision, FloatType(uint32_t(channels.size())), storage, channels);
}

// The absolute value is taken before the negation, so an operand with both yields -|x|. A zero id
// passes through, which lets the result of an empty swizzle mask be handed on unchecked.
spv::Id SPIRVShaderTranslator::ApplySourceModifiers(spv::Id value, const InstructionOperand& operand,
                                                    bool invert_negate, bool force_absolute) {
  if (!value) return value;
  spv::Id type = builder_->getTypeId(value);
  if (force_absolute || operand.is_absolute_value) value = GlslStd(type, GLSLstd450FAbs, value);
  if (operand.is_negated != invert_negate) value = builder_->createPreciseUnaryOp(spv::OpFNegate, type, value);
  return value;
}

std::pair<spv::Id, spv::Id> SPIRVShaderTranslator::ReadScalarOperandPair(spv::Id storage,
                                                                         const InstructionOperand& operand) {
  uint32_t c0 = uint32_t(operand.GetComponent(0)) & 3;
  uint32_t c1 = uint32_t(operand.GetComponent(1)) & 3;
  spv::Id first = ApplySourceModifiers(builder_->createCompositeExtract(storage, type_float_, c0), operand);
  // Returning the same id twice tells the caller during translation that both inputs are equal.
  // EmitScalarOperation relies on this to skip the zero-product rule and the min/max comparison.
  if (c0 == c1) return {first, first};
  return {first, ApplySourceModifiers(builder_->createCompositeExtract(storage, type_float_, c1), operand)};
}

spv::Id SPIRVShaderTranslator::MakeOperandAbsolute(spv::Id value, const InstructionOperand& operand) {
  // A value read with the absolute modifier and no negation is already non-negative. A negated one
  // is -|x| and still needs the instruction.
  if (operand.is_absolute_value && !operand.is_negated) return value;
  return GlslStd(builder_->getTypeId(value), GLSLstd450FAbs, value);
}

// Neither the register index nor the component is checked, so the caller must pass ones that
// exist, and the register array must have been created.
void SPIRVShaderTranslator::StoreRegisterComponent(uint32_t reg, uint32_t component, spv::Id value) {
  builder_->createStore(value, builder_->AccessChain(spv::StorageClassFunction, type_float_, var_main_registers_,
                                                     {ConstInt(int32_t(reg)), ConstInt(int32_t(component))}));
}

// Returns 0xFFFFFFFF when the feature is off, and also when the chosen interpolator has no
// register to go with it, so callers have one value to test for.
uint32_t SPIRVShaderTranslator::GetParameterGenerationInterpolator() const {
  PixelShaderModification m = GetPixelModification();
  if (!m.parameter_generation_enable) return 0xFFFFFFFFu;
  uint32_t g = uint32_t(m.parameter_generation_interpolator);
  return g < GetRegisterCount() ? g : 0xFFFFFFFFu;
}

// Writes one ALU result to its guest destination. value holds only the used result components,
// packed, or a single scalar that is repeated, or 0 if nothing was computed. The steps are to find
// the target, work out which components are constants, merge with the old contents if the write is
// partial, then store.
void SPIRVShaderTranslator::WriteInstructionResult(const InstructionResult& result, spv::Id value,
                                                   bool allow_export_address) {
  SPIRVBuilder& b = *builder_;
  uint32_t mask = result.GetUsedWriteMask();
  if (!mask) return;
  bool saturate = result.saturate;
  RequireOpenBlock();
  spv::Id target = 0;
  spv::StorageClass storage = spv::StorageClassFunction;
  // The number of components in the target. The cases for narrower targets lower it, and the
  // merging below depends on it.
  uint32_t t = 4;
  spv::Id in_range = 0;
  switch (result.target) {
    case ResultTarget::kTempRegister: {
      if (!var_main_registers_) return;
      StorageIndex index = ComputeStorageIndex(result.addressing, result.index, false);
      // The register array has no such element, so the write is dropped during translation.
      if (result.addressing == AddressingMode::kAbsolute && result.index >= GetRegisterCount()) return;
      in_range = index.in_range;
      target = b.AccessChain(storage, type_float_vectors_[2], var_main_registers_, {index.index});
      break;
    }
    case ResultTarget::kInterpolatorExport:
      if (result.index < 16) target = interpolators_[result.index];
      storage = spv::StorageClassOutput;
      break;
    case ResultTarget::kPositionExport:
      if (output_per_vertex_) {
        storage = spv::StorageClassOutput;
        target = b.AccessChain(storage, type_float_vectors_[2], output_per_vertex_, {const_int_0_});
      }
      break;
    case ResultTarget::kPointSizeEdgeKillExport:
      target = var_main_point_size_edge_flag_kill_vertex_;
      t = 3;
      break;
    case ResultTarget::kMemExportAddress:
      // A write to the export address without permission leaves the target at 0 and is dropped
      // further down.
      if (allow_export_address) target = var_main_memexport_address_;
      break;
    case ResultTarget::kMemExportData:
      if (result.index < 5 && var_main_memexport_data_[result.index]) {
        target = var_main_memexport_data_[result.index];
        // Records which data elements the shader has written, one bit each, so writing index 2
        // sets 0b100.
        b.createStore(b.createBinOp(spv::OpBitwiseOr, type_uint_,
                                    b.createLoad(var_main_memexport_data_written_, spv::NoPrecision),
                                    ConstUint(1u << result.index)),
                      var_main_memexport_data_written_);
      }
      break;
    case ResultTarget::kColorExport:
      if (result.index >= 4) break;
      // With fragment shader interlock, colour goes to a local variable plus a written bit instead
      // of to a stage output, so the storage class stays Function.
      if (edram_fragment_shader_interlock_) {
        target = var_main_fragment_data_[result.index];
        if (target) {
          b.createStore(b.createBinOp(spv::OpBitwiseOr, type_uint_,
                                      b.createLoad(var_main_fsi_color_written_, spv::NoPrecision),
                                      ConstUint(1u << result.index)),
                        var_main_fsi_color_written_);
        }
        break;
      }
      target = output_fragment_data_[result.index];
      storage = spv::StorageClassOutput;
      break;
    case ResultTarget::kDepthExport:
      target = edram_fragment_shader_interlock_ ? var_main_fragment_depth_ : output_fragment_depth_;
      storage = edram_fragment_shader_interlock_ ? spv::StorageClassFunction : spv::StorageClassOutput;
      // Depth is clamped to 0..1 whatever the instruction says, and has one component.
      saturate = true;
      t = 1;
      break;
    default:
      return;
  }
  if (!target) return;
  uint32_t ones = 0;
  uint32_t constants = result.GetUsedConstantComponents(ones);
  // Without a computed value each written component is treated as a constant: those flagged in
  // ones get 1 and the rest get 0.
  if (!value) constants = mask;
  uint32_t value_mask = mask & ~constants;
  uint32_t n = value ? uint32_t(b.getNumComponents(value)) : 0;
  // NClamp returns the lower bound for a NaN, so saturating a NaN gives 0. Constant components are
  // already 0 or 1 and need no clamp.
  if (value_mask && saturate) value = GlslStd(FloatType(n), GLSLstd450NClamp, value, const_float_0_[n - 1], const_float_1_[n - 1]);
  uint32_t used = result.GetUsedResultComponents();
  // Turns a destination component into an element of the packed value by counting the used
  // components below its source. With y and w used (0b1010), a destination that takes w finds one
  // used bit below it and reads element 1. A scalar is element 0 for each of them.
  auto element_of = [&](uint32_t component) -> uint32_t {
    if (n <= 1) return 0;
    uint32_t source = uint32_t(result.components[component]) & 3;
    return std::min(uint32_t(std::popcount(used & ((1u << source) - 1))), n - 1);
  };
  // A relative register write outside the array is dropped.
  std::unique_ptr<SelectionBuilder> guard;
  // ComputeStorageIndex turned a bad index into 0, so without this guard the write would land in
  // register 0.
  if (in_range) guard = std::make_unique<SelectionBuilder>(b, in_range, spv::SelectionControlMaskNone);
  spv::Id final_value;
  spv::Id target_type = FloatType(t);
  // A partial write must preserve the other components, so the old value is loaded and the new
  // parts are merged into it.
  if (mask != (1u << t) - 1) {
    spv::Id current = b.createLoad(target, spv::NoPrecision);
    if (constants) {
      spv::Id shuffle_ops[] = {current, const_float2_0_1_};
      std::vector<spv::IdImmediate> ops{{true, shuffle_ops[0]}, {true, shuffle_ops[1]}};
      for (uint32_t i = 0; i < t; ++i) {
        // The second shuffle source is the vector (0, 1), numbered from t. For a four-component
        // target, 4 selects zero and 5 selects one, so setting only w to one gives the indices 0,
        // 1, 2, 5.
        ops.push_back({false, (constants & (1u << i)) ? t + ((ones >> i) & 1) : i});
      }
      current = b.createOp(spv::OpVectorShuffle, target_type, ops);
    }
    if (value_mask) {
      if (n > 1) {
        std::vector<spv::IdImmediate> ops{{true, current}, {true, value}};
        for (uint32_t i = 0; i < t; ++i) ops.push_back({false, (value_mask & (1u << i)) ? t + element_of(i) : i});
        current = b.createOp(spv::OpVectorShuffle, target_type, ops);
      } else {
        for (uint32_t i = 0; i < t; ++i) {
          if (value_mask & (1u << i)) current = b.createCompositeInsert(value, current, target_type, i);
        }
      }
    }
    // From here on each target component is written, so the old contents are not loaded: first a
    // mix of constants and values, then constants alone, then values alone.
    final_value = current;
  } else if (constants && value_mask) {
    std::vector<spv::Id> parts;
    for (uint32_t i = 0; i < t; ++i) {
      if (constants & (1u << i)) {
        parts.push_back(((ones >> i) & 1) ? const_float_1_[0] : const_float_0_[0]);
      } else {
        parts.push_back(n > 1 ? b.createCompositeExtract(value, type_float_, element_of(i)) : value);
      }
    }
    final_value = b.createCompositeConstruct(target_type, parts);
  } else if (constants) {
    std::vector<spv::Id> parts;
    for (uint32_t i = 0; i < t; ++i) parts.push_back(((ones >> i) & 1) ? const_float_1_[0] : const_float_0_[0]);
    final_value = t == 1 ? parts[0] : b.makeCompositeConstant(target_type, parts);
  } else if (t == 1) {
    final_value = n > 1 ? b.createCompositeExtract(value, type_float_, element_of(0)) : value;
  } else if (n > 1) {
    std::vector<unsigned> channels;
    bool identity = n == t;
    for (uint32_t i = 0; i < t; ++i) {
      channels.push_back(element_of(i));
      // If the packed value already has the target's layout it is stored as it is, without a
      // shuffle.
      identity = identity && element_of(i) == i;
    }
    final_value = identity ? value : b.createRvalueSwizzle(spv::NoPrecision, target_type, value, channels);
  } else {
    final_value = b.smearScalar(spv::NoPrecision, value, target_type);
  }
  // The first component is clamped between two system constants by comparing bit patterns as
  // signed integers. Positive floats keep their order this way (1.0 is 0x3F800000, 2.0 is
  // 0x40000000), and a positive NaN sorts above the finite values and is cut to the upper bound.
  if (result.target == ResultTarget::kPointSizeEdgeKillExport && (mask & 1)) {
    spv::Id x = b.createUnaryOp(spv::OpBitcast, type_int_, b.createCompositeExtract(final_value, type_float_, 0));
    spv::Id lo = b.createUnaryOp(spv::OpBitcast, type_int_, LoadSystemConstant(11, type_float_));
    spv::Id hi = b.createUnaryOp(spv::OpBitcast, type_int_, LoadSystemConstant(13, type_float_));
    x = GlslStd(type_int_, GLSLstd450SMin, hi, GlslStd(type_int_, GLSLstd450SMax, lo, x));
    final_value = b.createCompositeInsert(b.createUnaryOp(spv::OpBitcast, type_float_, x), final_value, target_type, 0);
  }
  b.createStore(final_value, target);
  if (guard) guard->End();
}

// ---- ALU -----------------------------------------------------------------

spv::Id SPIRVShaderTranslator::ApplyZeroProductRule(spv::Id product, spv::Id abs_a, spv::Id abs_b) {
  SPIRVBuilder& b = *builder_;
  spv::Id zero = b.createBinOp(spv::OpFOrdEqual, type_bool_, GlslStd(type_float_, GLSLstd450NMin, abs_a, abs_b),
                               const_float_0_[0]);
  return b.createTriOp(spv::OpSelect, type_float_, zero, const_float_0_[0], product);
}

// Kills the pixel if the condition holds. The order inside matters: memory writes have no effect
// once an invocation is demoted, so the pending exports are stored first. Without the demote
// feature the kill is recorded only in the variable.
void SPIRVShaderTranslator::EmitPixelKill(spv::Id condition, uint8_t em_written) {
  SPIRVBuilder& b = *builder_;
  SelectionBuilder s(b, condition, spv::SelectionControlMaskNone);
  // What the guest exported before the kill still reaches memory.
  EmitMemExportStores(em_written);
  if (var_main_kill_pixel_) b.createStore(b.makeBoolConstant(true), var_main_kill_pixel_);
  if (features_.demote_to_helper_invocation && IsPixelShader()) {
    b.createNoResultOp(spv::OpDemoteToHelperInvocationEXT);
  }
  s.End();
}

spv::Id SPIRVShaderTranslator::ExtractComponent(spv::Id vector, uint32_t component) {
  // A one-component read produces a scalar, which cannot be the source of a composite extract, so
  // it is returned as it is and the component is ignored.
  if (builder_->getNumComponents(vector) == 1) return vector;
  return builder_->createCompositeExtract(vector, type_float_, component);
}

// Floors, then clamps to -256..255 so that the integer conversion is always defined: 3.7 gives 3,
// -0.5 gives -1, and a NaN gives -256. Callers that need rounding to nearest add 0.5 first.
spv::Id SPIRVShaderTranslator::AddressRegisterFromFloat(spv::Id value) {
  SPIRVBuilder& b = *builder_;
  spv::Id clamped = GlslStd(type_float_, GLSLstd450NClamp, GlslStd(type_float_, GLSLstd450Floor, value),
                            ConstFloat(-256.0f), ConstFloat(255.0f));
  spv::Id a0 = b.createUnaryOp(spv::OpConvertFToS, type_int_, clamped);
  b.createStore(a0, Working(kVarAddressRegister));
  return a0;
}

namespace {
// Maps a vector opcode to its comparison. The ordered forms are false when an operand is NaN,
// while not-equal is unordered and therefore true. The default serves opcode 3, the minimum;
// opcodes that compare nothing also receive it but do not use it.
spv::Op VectorCompare(uint32_t opcode) {
  switch (opcode) {
    case 4: case 12: case 20: case 24: return spv::OpFOrdEqual;
    case 5: case 14: case 22: case 25: return spv::OpFOrdGreaterThan;
    case 6: case 13: case 23: case 26: case 2: case 29: return spv::OpFOrdGreaterThanEqual;
    case 7: case 21: case 27: return spv::OpFUnordNotEqual;
    default: return spv::OpFOrdLessThan;
  }
}
}  // namespace

// Emits the vector half of an ALU instruction and returns its value without writing the
// destination. The result is packed to the used components, or is a scalar for operations that
// repeat one value, or is 0 for no value. Predicate, address register and kill effects are emitted
// here directly.
spv::Id SPIRVShaderTranslator::EmitVectorOperation(const ParsedALUInstruction& instr, uint8_t em_written,
                                                   bool& predicate_written) {
  SPIRVBuilder& b = *builder_;
  predicate_written = false;
  uint32_t opcode = instr.vector_opcode;
  uint32_t used = instr.vector_and_constant_result.GetUsedResultComponents();
  // Opcodes 20 to 27 and 29 change the predicate, kill the pixel or set the address register, so
  // they are emitted even when no result component is used.
  bool side_effect = opcode >= 20 && opcode <= 29 && opcode != 28;
  if (!used && !side_effect) return 0;
  if (opcode > 29) {
    EmitTranslationError("Unknown ALU vector operation", true);
    return 0;
  }
  const InstructionOperand* ops = instr.vector_operands;
  spv::Id storage[3] = {};
  // Opcode 18 takes all its inputs from the first operand, so the second is not loaded.
  uint32_t operand_count = opcode == 18 ? 1 : instr.vector_operand_count;
  for (uint32_t i = 0; i < operand_count && i < 3; ++i) storage[i] = ReadOperandStorage(ops[i]);
  RequireOpenBlock();
  uint32_t width = uint32_t(std::popcount(used));
  // Side effects can occur with no used component, so the width is raised to 1 to keep the type
  // valid.
  spv::Id type = FloatType(std::max(width, 1u));
  auto read = [&](uint32_t i, uint32_t mask) { return ReadOperandComponents(storage[i], ops[i], mask); };
  spv::Op compare = VectorCompare(opcode);
  switch (opcode) {
    case 0:
      return b.createPreciseBinOp(spv::OpFAdd, type, read(0, used), read(1, used));
    case 1:
    case 11: {
      spv::Id a = read(0, used), bv = read(1, used);
      spv::Id product = b.createPreciseBinOp(spv::OpFMul, type, a, bv);
      // The zero-product rule on the used components whose operands are
      // different guest values, as one vector operation over them.
      uint32_t rule = used & ~ops[0].GetIdenticalComponents(ops[1]);
      if (rule) {
        std::vector<unsigned> elements;  // positions among the used components
        // Converts component numbers into positions in the packed vectors. With x, y and w used
        // and the rule needed for x and w, the positions are 0 and 2.
        for (uint32_t i = 0, element = 0; i < 4; ++i) {
          if (!(used & (1u << i))) continue;
          if (rule & (1u << i)) elements.push_back(element);
          ++element;
        }
        uint32_t n = uint32_t(elements.size());
        auto limit = [&](spv::Id v) {
          return n == width ? v : b.createRvalueSwizzle(spv::NoPrecision, FloatType(n), v, elements);
        };
        spv::Id zero = b.createBinOp(spv::OpFOrdEqual, n == 1 ? type_bool_ : type_bool_vectors_[n - 2],
                                     GlslStd(FloatType(n), GLSLstd450NMin, MakeOperandAbsolute(limit(a), ops[0]),
                                             MakeOperandAbsolute(limit(bv), ops[1])),
                                     const_float_0_[n - 1]);
        spv::Id p = b.createTriOp(spv::OpSelect, FloatType(n), zero, const_float_0_[n - 1], limit(product));
        if (n == width) {
          // Every used component took the rule: the selection is the product.
          product = p;
        } else if (n == 1) {
          product = b.createCompositeInsert(p, product, type, elements[0]);
        } else {
          // Puts the corrected elements back among the untouched ones. Continuing with positions 0
          // and 2 of three, the shuffle indices are 3, 1, 4, where 3 and up refer to the corrected
          // vector.
          std::vector<spv::IdImmediate> shuffle{{true, product}, {true, p}};
          for (uint32_t i = 0, k = 0; i < width; ++i) {
            bool selected = k < n && elements[k] == i;
            shuffle.push_back({false, selected ? width + k++ : i});
          }
          product = b.createOp(spv::OpVectorShuffle, type, shuffle);
        }
      }
      // The addend comes in after the rule, so a forced zero product leaves exactly the third
      // operand.
      if (opcode == 11) product = b.createPreciseBinOp(spv::OpFAdd, type, product, read(2, used));
      return product;
    }
    case 2:
    case 3:
    case 29: {
      uint32_t mask = used;
      // Opcode 29 also sets the address register from w of the first operand, so w is read even if
      // the result does not use it. As the highest component it is the last packed element.
      if (opcode == 29) mask |= 0b1000;
      spv::Id a = read(0, mask);
      spv::Id bv = read(1, mask);
      if (opcode == 29) AddressRegisterFromFloat(b.createPreciseBinOp(spv::OpFAdd, type_float_,
                                                                      ExtractComponent(a, uint32_t(std::popcount(mask)) - 1),
                                                                      ConstFloat(0.5f)));
      if (!used) return 0;
      uint32_t identical = ops[0].GetIdenticalComponents(ops[1]) & used;
      uint32_t read_width = uint32_t(std::popcount(mask));
      spv::Id value;
      // The maximum or minimum of a value with itself is that value, so no comparison is emitted.
      if (identical == used) {
        value = a;
      } else if (!identical) {
        spv::Id read_type = FloatType(read_width);
        spv::Id c = b.createBinOp(compare, read_width == 1 ? type_bool_ : type_bool_vectors_[read_width - 2], a, bv);
        // A comparison and selection, not a built-in maximum: a NaN on either side makes the
        // comparison false and selects the second operand.
        value = b.createTriOp(spv::OpSelect, read_type, c, a, bv);
      } else {
        std::vector<spv::Id> parts;
        uint32_t element = 0;
        for (uint32_t i = 0; i < 4; ++i) {
          if (!(mask & (1u << i))) continue;
          if (used & (1u << i)) {
            spv::Id ai = ExtractComponent(a, element), bi = ExtractComponent(bv, element);
            // With some components equal and some not, each is handled alone, and only the used
            // ones are collected. This path is therefore already at its final width and returns
            // directly.
            parts.push_back((identical & (1u << i)) ? ai
                                                     : b.createTriOp(spv::OpSelect, type_float_,
                                                                     b.createBinOp(compare, type_bool_, ai, bi), ai, bi));
          }
          ++element;
        }
        return width == 1 ? parts[0] : b.createCompositeConstruct(type, parts);
      }
      if (read_width == width) return value;
      // maxa read w only for a0: the used components are the first ones.
      if (width == 1) return b.createCompositeExtract(value, type_float_, 0);
      std::vector<unsigned> first(width);
      for (uint32_t i = 0; i < width; ++i) first[i] = i;
      return b.createRvalueSwizzle(spv::NoPrecision, type, value, first);
    }
    case 4: case 5: case 6: case 7: {
      spv::Id c = b.createBinOp(compare, width == 1 ? type_bool_ : type_bool_vectors_[width - 2], read(0, used), read(1, used));
      return b.createTriOp(spv::OpSelect, type, c, const_float_1_[width - 1], const_float_0_[width - 1]);
    }
    case 8:
      return GlslStd(type, GLSLstd450Fract, read(0, used));
    case 9:
      return GlslStd(type, GLSLstd450Trunc, read(0, used));
    case 10:
      return GlslStd(type, GLSLstd450Floor, read(0, used));
    case 12: case 13: case 14: {
      spv::Id c = b.createBinOp(compare, width == 1 ? type_bool_ : type_bool_vectors_[width - 2], read(0, used),
                                const_float_0_[width - 1]);
      // The first operand is compared with zero per component, choosing the second operand if it
      // passes and the third otherwise. A NaN fails and takes the third.
      return b.createTriOp(spv::OpSelect, type, c, read(1, used), read(2, used));
    }
    case 15: case 16: case 17: {
      // Opcodes 15, 16 and 17 are dot products over four, three and two components; 17 then adds
      // the first component of the third operand.
      uint32_t count = opcode == 15 ? 4 : opcode == 16 ? 3 : 2;
      uint32_t mask = (1u << count) - 1;
      spv::Id a = read(0, mask), bv = read(1, mask);
      uint32_t identical = ops[0].GetIdenticalComponents(ops[1]);
      spv::Id sum = 0;
      for (uint32_t i = 0; i < count; ++i) {
        spv::Id ai = ExtractComponent(a, i), bi = ExtractComponent(bv, i);
        spv::Id p = b.createPreciseBinOp(spv::OpFMul, type_float_, ai, bi);
        // The rule is applied to each product before it is summed, so one zero factor cancels an
        // infinity in its own term without turning the sum into NaN.
        if (!(identical & (1u << i))) p = ApplyZeroProductRule(p, MakeOperandAbsolute(ai, ops[0]), MakeOperandAbsolute(bi, ops[1]));
        sum = sum ? b.createPreciseBinOp(spv::OpFAdd, type_float_, sum, p) : p;
      }
      if (opcode == 17) sum = b.createPreciseBinOp(spv::OpFAdd, type_float_, sum, read(2, 1));
      return sum;
    }
    case 18: {
      // The packed read of components x, z and w delivers the direction's z, x and y in that
      // order, which is why the indices below are rearranged.
      spv::Id a = read(0, 0b1101);
      spv::Id x = b.createCompositeExtract(a, type_float_, 1), y = b.createCompositeExtract(a, type_float_, 2),
              z = b.createCompositeExtract(a, type_float_, 0);
      bool plain_abs = ops[0].is_absolute_value && !ops[0].is_negated;
      spv::Id ax = plain_abs ? x : GlslStd(type_float_, GLSLstd450FAbs, x);
      spv::Id ay = plain_abs ? y : GlslStd(type_float_, GLSLstd450FAbs, y);
      spv::Id az = plain_abs ? z : GlslStd(type_float_, GLSLstd450FAbs, z);
      auto neg = [&](spv::Id v) { return b.createPreciseUnaryOp(spv::OpFNegate, type_float_, v); };
      auto sel = [&](spv::Id cond, spv::Id t, spv::Id f) { return b.createTriOp(spv::OpSelect, type_float_, cond, t, f); };
      auto lt0 = [&](spv::Id v) { return b.createBinOp(spv::OpFOrdLessThan, type_bool_, v, const_float_0_[0]); };
      // Picks the cube face from the largest magnitude, with ties going to z first and then to y.
      // For (1, 0.5, -2) z wins and is negative, so the results are -0.5, -1, -4 and face 5, where
      // -4 is the major axis doubled at the end.
      spv::Id zmajor = b.createBinOp(spv::OpLogicalAnd, type_bool_,
                                     b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, az, ay),
                                     b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, az, ax));
      spv::Id zres[4], yres[4], xres[4];
      SelectionBuilder sz(b, zmajor, spv::SelectionControlMaskNone);
      zres[0] = neg(y), zres[1] = sel(lt0(z), neg(x), x), zres[2] = z, zres[3] = sel(lt0(z), ConstFloat(5.0f), ConstFloat(4.0f));
      sz.BeginElse();
      spv::Id ymajor = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, ay, ax);
      SelectionBuilder sy(b, ymajor, spv::SelectionControlMaskNone);
      yres[0] = sel(lt0(y), neg(z), z), yres[1] = x, yres[2] = y, yres[3] = sel(lt0(y), ConstFloat(3.0f), ConstFloat(2.0f));
      sy.BeginElse();
      xres[0] = neg(y), xres[1] = sel(lt0(x), z, neg(z)), xres[2] = x, xres[3] = sel(lt0(x), const_float_1_[0], const_float_0_[0]);
      sy.End();
      // The inner phis are placed before the outer selection ends, so they belong to the outer
      // else branch and can feed the outer phis.
      spv::Id inner[4];
      for (uint32_t i = 0; i < 4; ++i) inner[i] = (used & (1u << i)) ? sy.MergePhi(yres[i], xres[i]) : 0;
      sz.End();
      // Every phi first: they must lead the merge block.
      spv::Id merged[4] = {};
      for (uint32_t i = 0; i < 4; ++i) merged[i] = (used & (1u << i)) ? sz.MergePhi(zres[i], inner[i]) : 0;
      std::vector<spv::Id> parts;
      for (uint32_t i = 0; i < 4; ++i) {
        if (!merged[i]) continue;
        parts.push_back(i == 2 ? b.createPreciseBinOp(spv::OpFMul, type_float_, merged[i], ConstFloat(2.0f)) : merged[i]);
      }
      return width == 1 ? parts[0] : b.createCompositeConstruct(type, parts);
    }
    case 19: {
      spv::Id a = ApplySourceModifiers(storage[0], ops[0]);
      uint32_t components = 0;
      // Collects the stored components that the swizzle selects, so each is compared once however
      // often it repeats. A swizzle of xxyy needs a single maximum. NMax ignores a NaN if the
      // other side is a number.
      for (uint32_t i = 0; i < 4; ++i) components |= 1u << (uint32_t(ops[0].GetComponent(i)) & 3);
      spv::Id result = 0;
      for (uint32_t c = 0; c < 4; ++c) {
        if (!(components & (1u << c))) continue;
        spv::Id v = b.createCompositeExtract(a, type_float_, c);
        result = result ? GlslStd(type_float_, GLSLstd450NMax, result, v) : v;
      }
      return result;
    }
    case 20: case 21: case 22: case 23: {
      // The w components decide the predicate and the x components give the result, so x is read
      // only if the result is used. Without it the reads are scalars and w is element 0.
      spv::Id a = read(0, used ? 0b1001 : 0b1000), bv = read(1, used ? 0b1001 : 0b1000);
      spv::Id aw = ExtractComponent(a, used ? 1 : 0), bw = ExtractComponent(bv, used ? 1 : 0);
      b.createStore(b.createBinOp(spv::OpLogicalAnd, type_bool_,
                                  b.createBinOp(spv::OpFOrdEqual, type_bool_, aw, const_float_0_[0]),
                                  b.createBinOp(compare, type_bool_, bw, const_float_0_[0])),
                    Working(kVarPredicate));
      predicate_written = true;
      if (!used) return 0;
      spv::Id ax = ExtractComponent(a, 0), bx = ExtractComponent(bv, 0);
      spv::Id cond = b.createBinOp(spv::OpLogicalAnd, type_bool_,
                                   b.createBinOp(spv::OpFOrdEqual, type_bool_, ax, const_float_0_[0]),
                                   b.createBinOp(compare, type_bool_, bx, const_float_0_[0]));
      // The result is 0 when the test passes and x + 1 otherwise: an x of 2 gives 3, and an x of 0
      // with a passing second operand gives -1 + 1 = 0.
      return b.createPreciseBinOp(spv::OpFAdd, type_float_, b.createTriOp(spv::OpSelect, type_float_, cond, ConstFloat(-1.0f), ax),
                                  const_float_1_[0]);
    }
    case 24: case 25: case 26: case 27: {
      // The test looks at all four components whatever the write mask says, and a single one
      // passing is enough to kill. The result is zero.
      spv::Id c4 = b.createBinOp(compare, type_bool_vectors_[2], read(0, 0b1111), read(1, 0b1111));
      EmitPixelKill(b.createUnaryOp(spv::OpAny, type_bool_, c4), em_written);
      return const_float_0_[0];
    }
    case 28: {
      // Builds (1, a.y * b.y, a.z, b.w). Each operand is read only for the components needed, so
      // ai and bi count through the packed elements: if y is unused, a.z is element 0.
      spv::Id a = read(0, used & 0b0110), bv = read(1, used & 0b1010);
      std::vector<spv::Id> parts;
      uint32_t ai = 0, bi = 0;
      if (used & 1) parts.push_back(const_float_1_[0]);
      if (used & 2) {
        spv::Id ay = ExtractComponent(a, ai++), by = ExtractComponent(bv, bi++);
        spv::Id p = b.createPreciseBinOp(spv::OpFMul, type_float_, ay, by);
        if (!(ops[0].GetIdenticalComponents(ops[1]) & 2)) {
          p = ApplyZeroProductRule(p, MakeOperandAbsolute(ay, ops[0]), MakeOperandAbsolute(by, ops[1]));
        }
        parts.push_back(p);
      }
      if (used & 4) parts.push_back(ExtractComponent(a, ai++));
      if (used & 8) parts.push_back(ExtractComponent(bv, bi++));
      return width == 1 ? parts[0] : b.createCompositeConstruct(type, parts);
    }
    default:
      return 0;
  }
}

// Rounds a float to the given number of mantissa bits by working on its bit pattern, with halves
// going away from zero. With 21 bits, d is 2: 0x3F800001 becomes 0x3F800000 and 0x3F800002 becomes
// 0x3F800004. bits must be below 23, because the half-step shift uses d - 1.
spv::Id SPIRVShaderTranslator::RoundToMantissaBits(spv::Id value, uint32_t bits) {
  SPIRVBuilder& b = *builder_;
  uint32_t d = 23 - bits;
  spv::Id u = b.createUnaryOp(spv::OpBitcast, type_uint_, value);
  spv::Id truncated = b.createBinOp(spv::OpBitwiseAnd, type_uint_, u, ConstUint(~((1u << d) - 1)));
  // A carry out of the mantissa moves into the exponent, which is the correct next value:
  // 0x3FFFFFFE rounds up to 0x40000000, that is 2.0.
  spv::Id up = b.createBinOp(spv::OpIAdd, type_uint_, truncated, ConstUint(1u << d));
  spv::Id round = b.createBinOp(spv::OpUGreaterThanEqual, type_bool_,
                                b.createBinOp(spv::OpBitwiseAnd, type_uint_, u, ConstUint((1u << d) - 1)),
                                ConstUint(1u << (d - 1)));
  spv::Id finite = b.createBinOp(spv::OpINotEqual, type_bool_,
                                 b.createBinOp(spv::OpBitwiseAnd, type_uint_, u, ConstUint(0x7F800000)), ConstUint(0x7F800000));
  // Rounding up near the largest finite value would produce infinity, so the truncated pattern is
  // kept: 0x7F7FFFFF becomes 0x7F7FFFFC. Infinities and NaNs are returned with their bits
  // unchanged.
  spv::Id overflow = b.createBinOp(
      spv::OpLogicalAnd, type_bool_, finite,
      b.createBinOp(spv::OpIEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, up, ConstUint(0x7F800000)),
                    ConstUint(0x7F800000)));
  spv::Id rounded = b.createTriOp(spv::OpSelect, type_uint_, round,
                                  b.createTriOp(spv::OpSelect, type_uint_, overflow, truncated, up), truncated);
  return b.createUnaryOp(spv::OpBitcast, type_float_, b.createTriOp(spv::OpSelect, type_uint_, finite, rounded, u));
}

// Emits the scalar half of an ALU instruction and returns one float, or 0 for no value. The
// previous scalar is only read here; ProcessALUInstruction stores the new one. As in the vector
// half, predicate, address register and kill effects are emitted directly.
spv::Id SPIRVShaderTranslator::EmitScalarOperation(const ParsedALUInstruction& instr, uint8_t em_written,
                                                   bool& predicate_written) {
  SPIRVBuilder& b = *builder_;
  predicate_written = false;
  uint32_t opcode = instr.scalar_opcode;
  // Opcode 50 computes nothing. The 0 returned leaves the previous scalar in place, and the caller
  // may still write it to the destination.
  if (opcode == 50) return 0;
  if (opcode == 41 || opcode > 50) {
    EmitTranslationError("Unknown ALU scalar operation", true);
    return 0;
  }
  const InstructionOperand* ops = instr.scalar_operands;
  spv::Id storage[2] = {};
  for (uint32_t i = 0; i < instr.scalar_operand_count && i < 2; ++i) storage[i] = ReadOperandStorage(ops[i]);
  RequireOpenBlock();
  const spv::Id f = type_float_;
  // These lambdas emit instructions each time they are called, so a value needed twice is kept in
  // a local.
  auto x = [&] { return ReadOperandComponents(storage[0], ops[0], 1); };
  auto x1 = [&] { return ReadOperandComponents(storage[1], ops[1], 1); };
  auto prev = [&] { return b.createLoad(Working(kVarPreviousScalar), spv::NoPrecision); };
  auto sel = [&](spv::Id c, spv::Id t, spv::Id e) { return b.createTriOp(spv::OpSelect, f, c, t, e); };
  auto cmp = [&](spv::Op op, spv::Id l, spv::Id r) { return b.createBinOp(op, type_bool_, l, r); };
  const spv::Id zero = const_float_0_[0], one = const_float_1_[0];
  // The largest and lowest finite floats and negative zero are made from their bit patterns, which
  // keeps them exact.
  uint32_t max_bits = 0x7F7FFFFFu, lowest_bits = 0xFF7FFFFFu, neg_zero_bits = 0x80000000u;
  float fmax, flowest, fnegzero, inf = std::numeric_limits<float>::infinity();
  std::memcpy(&fmax, &max_bits, 4);
  std::memcpy(&flowest, &lowest_bits, 4);
  std::memcpy(&fnegzero, &neg_zero_bits, 4);
  auto set_predicate = [&](spv::Id p) {
    b.createStore(p, Working(kVarPredicate));
    predicate_written = true;
  };
  // Replaces infinities in one of two ways. Flushing turns them into zero of the same sign;
  // otherwise they become the largest finite value of the same sign. A NaN compares unequal to
  // both and passes through.
  auto clamp_infinities = [&](spv::Id v, bool flush) {
    if (flush) {
      v = sel(cmp(spv::OpFOrdEqual, v, ConstFloat(inf)), zero, v);
      return sel(cmp(spv::OpFOrdEqual, v, ConstFloat(-inf)), ConstFloat(fnegzero), v);
    }
    v = sel(cmp(spv::OpFOrdEqual, v, ConstFloat(-inf)), ConstFloat(flowest), v);
    return sel(cmp(spv::OpFOrdEqual, v, ConstFloat(inf)), ConstFloat(fmax), v);
  };
  switch (opcode) {
    case 0: case 25: case 2: case 5: case 6: case 23: case 24: {
      auto [a, bv] = ReadScalarOperandPair(storage[0], ops[0]);
      if (opcode == 0) return b.createPreciseBinOp(spv::OpFAdd, f, a, bv);
      if (opcode == 25) return b.createPreciseBinOp(spv::OpFSub, f, a, bv);
      if (opcode == 2) {
        spv::Id p = b.createPreciseBinOp(spv::OpFMul, f, a, bv);
        // If both inputs are the same value no rule is needed, since zero times itself is already
        // +0.
        if (a != bv) p = ApplyZeroProductRule(p, MakeOperandAbsolute(a, ops[0]), MakeOperandAbsolute(bv, ops[0]));
        return p;
      }
      // Both opcodes set the address register from the first input, 23 rounding to nearest and 24
      // rounding down, and then return the maximum like opcode 5.
      if (opcode == 23 || opcode == 24) {
        spv::Id v = opcode == 23 ? b.createPreciseBinOp(spv::OpFAdd, f, a, ConstFloat(0.5f)) : a;
        AddressRegisterFromFloat(v);
      }
      if (a == bv) return a;
      return sel(cmp(opcode == 6 ? spv::OpFOrdLessThan : spv::OpFOrdGreaterThanEqual, a, bv), a, bv);
    }
    case 1: return b.createPreciseBinOp(spv::OpFAdd, f, x(), prev());
    case 26: return b.createPreciseBinOp(spv::OpFSub, f, x(), prev());
    case 3: {
      spv::Id xv = x(), pv = prev();
      return ApplyZeroProductRule(b.createPreciseBinOp(spv::OpFMul, f, xv, pv), MakeOperandAbsolute(xv, ops[0]),
                                  GlslStd(f, GLSLstd450FAbs, pv));
    }
    case 4: {
      auto [xv, yv] = ReadScalarOperandPair(storage[0], ops[0]);
      spv::Id pv = prev();
      spv::Id lowest = ConstFloat(flowest);
      // The multiplication runs only if the previous scalar is not the lowest finite float, both
      // it and the second component are finite, and the second component is above zero. Otherwise
      // the result is the lowest finite float. Testing -|v| against that float rejects infinities
      // and NaN together.
      spv::Id ok = cmp(spv::OpFUnordNotEqual, pv, lowest);
      ok = b.createBinOp(spv::OpLogicalAnd, type_bool_, ok,
                         cmp(spv::OpFOrdGreaterThanEqual,
                             b.createUnaryOp(spv::OpFNegate, f, GlslStd(f, GLSLstd450FAbs, pv)), lowest));
      ok = b.createBinOp(spv::OpLogicalAnd, type_bool_, ok,
                         cmp(spv::OpFOrdGreaterThanEqual,
                             b.createUnaryOp(spv::OpFNegate, f, GlslStd(f, GLSLstd450FAbs, yv)), lowest));
      ok = b.createBinOp(spv::OpLogicalAnd, type_bool_, ok, cmp(spv::OpFOrdGreaterThan, yv, zero));
      SelectionBuilder s(b, ok, spv::SelectionControlMaskNone);
      spv::Id v = ApplyZeroProductRule(b.createPreciseBinOp(spv::OpFMul, f, xv, pv), MakeOperandAbsolute(xv, ops[0]),
                                       GlslStd(f, GLSLstd450FAbs, pv));
      s.End();
      return s.MergePhi(v, lowest);
    }
    case 7: return sel(cmp(spv::OpFOrdEqual, x(), zero), one, zero);
    case 8: return sel(cmp(spv::OpFOrdGreaterThan, x(), zero), one, zero);
    case 9: return sel(cmp(spv::OpFOrdGreaterThanEqual, x(), zero), one, zero);
    case 10: return sel(cmp(spv::OpFUnordNotEqual, x(), zero), one, zero);
    case 11: return GlslStd(f, GLSLstd450Fract, x());
    case 12: return GlslStd(f, GLSLstd450Trunc, x());
    case 13: return GlslStd(f, GLSLstd450Floor, x());
    case 14: return RoundToMantissaBits(GlslStd(f, GLSLstd450Exp2, x()), 21);
    case 15: {
      spv::Id v = RoundToMantissaBits(GlslStd(f, GLSLstd450Log2, x()), 21);
      // The logarithm of zero is negative infinity, which becomes the lowest finite float here.
      // Opcode 16 returns the same value without this clamp.
      return sel(cmp(spv::OpFOrdEqual, v, ConstFloat(-inf)), ConstFloat(flowest), v);
    }
    case 16: return RoundToMantissaBits(GlslStd(f, GLSLstd450Log2, x()), 21);
    case 17: case 18: case 19:
    case 20: case 21: case 22: {
      spv::Id xv = x();
      // Opcodes 17 to 19 are reciprocals and 20 to 22 reciprocal square roots. In each group the
      // first limits infinities to finite values, the second flushes them to zero and the third
      // leaves them. Rounding passes infinities through, so testing for them afterwards works.
      spv::Id v = opcode <= 19 ? b.createPreciseBinOp(spv::OpFDiv, f, one, xv) : GlslStd(f, GLSLstd450InverseSqrt, xv);
      v = RoundToMantissaBits(v, 21);
      if (opcode == 17 || opcode == 20) return clamp_infinities(v, false);
      if (opcode == 18 || opcode == 21) return clamp_infinities(v, true);
      return v;
    }
    case 27: case 28: case 29: case 30: {
      spv::Op op = opcode == 27 ? spv::OpFOrdEqual
                   : opcode == 28 ? spv::OpFUnordNotEqual
                   : opcode == 29 ? spv::OpFOrdGreaterThan
                                  : spv::OpFOrdGreaterThanEqual;
      spv::Id p = cmp(op, x(), zero);
      set_predicate(p);
      // The result is the inverse of the predicate as a number: 0 when the test passes, 1 when it
      // fails.
      return sel(p, zero, one);
    }
    case 31: {
      spv::Id xv = x();
      spv::Id p = cmp(spv::OpFOrdEqual, xv, one);
      set_predicate(p);
      // An input of 1 sets the predicate and gives 0, an input of 0 gives 1, and other values pass
      // through with the predicate false.
      return sel(p, zero, sel(cmp(spv::OpFOrdEqual, xv, zero), one, xv));
    }
    case 32: {
      // Counts down by one and sets the predicate once the counter reaches zero or below: 3 gives
      // 2 and false, 1 gives 0 and true. The result does not go below zero.
      spv::Id v = b.createPreciseBinOp(spv::OpFSub, f, x(), one);
      spv::Id p = cmp(spv::OpFOrdLessThanEqual, v, zero);
      set_predicate(p);
      return sel(p, zero, v);
    }
    case 33:
      set_predicate(b.makeBoolConstant(false));
      return ConstFloat(fmax);
    case 34: {
      spv::Id xv = x();
      // Zero sets the predicate, while any other value clears it and is returned unchanged.
      spv::Id p = cmp(spv::OpFOrdEqual, xv, zero);
      set_predicate(p);
      return sel(p, zero, xv);
    }
    case 35: case 36: case 37: case 38: case 39: {
      spv::Op op = opcode == 35 || opcode == 39 ? spv::OpFOrdEqual
                   : opcode == 36               ? spv::OpFOrdGreaterThan
                   : opcode == 37               ? spv::OpFOrdGreaterThanEqual
                                                : spv::OpFUnordNotEqual;
      // Opcode 39 compares with one, the others with zero. A NaN kills only under opcode 38, whose
      // not-equal test is unordered.
      EmitPixelKill(cmp(op, x(), opcode == 39 ? one : zero), em_written);
      return zero;
    }
    case 40: return RoundToMantissaBits(GlslStd(f, GLSLstd450Sqrt, x()), 21);
    case 42: case 43: {
      spv::Id a = x(), c = x1();
      spv::Id p = b.createPreciseBinOp(spv::OpFMul, f, a, c);
      if (!(ops[0].GetIdenticalComponents(ops[1]) & 1)) {
        p = ApplyZeroProductRule(p, MakeOperandAbsolute(a, ops[0]), MakeOperandAbsolute(c, ops[1]));
      }
      return p;
    }
    case 44: case 45: return b.createPreciseBinOp(spv::OpFAdd, f, x(), x1());
    case 46: case 47: return b.createPreciseBinOp(spv::OpFSub, f, x(), x1());
    case 48: return GlslStd(f, GLSLstd450Sin, x());
    case 49: return GlslStd(f, GLSLstd450Cos, x());
    default: return 0;
  }
}

// Translates one ALU instruction under its predicate. Both halves are computed before either
// destination is written, so the scalar half reads registers as they were before the vector
// result.
void SPIRVShaderTranslator::ProcessALUInstruction(const ParsedALUInstruction& instr, uint8_t em_written) {
  if (instr.IsNop()) return;
  SetPredicateCheck(instr.is_predicated, instr.predicate_condition);
  bool vector_predicate = false, scalar_predicate = false;
  spv::Id vector = EmitVectorOperation(instr, em_written, vector_predicate);
  spv::Id scalar = EmitScalarOperation(instr, em_written, scalar_predicate);
  RequireOpenBlock();
  // A computed scalar becomes the new previous scalar. If none was computed but the destination
  // wants one, the retained value is written instead.
  if (scalar) {
    builder_->createStore(scalar, Working(kVarPreviousScalar));
  } else if (instr.scalar_result.GetUsedWriteMask()) {
    scalar = builder_->createLoad(Working(kVarPreviousScalar), spv::NoPrecision);
  }
  // The vector result is stored first, so the scalar wins where both write the same component.
  // Only the vector half may write the export address, and only if the instruction has a stream
  // constant.
  WriteInstructionResult(instr.vector_and_constant_result, vector, instr.GetMemExportStreamConstant() != 0xFFFFFFFFu);
  WriteInstructionResult(instr.scalar_result, scalar, false);
  // Done after the results are stored, so they remain under the predicate value the instruction
  // started with. The flag and the closed check make later instructions and exec clauses load the
  // new predicate.
  if (vector_predicate || scalar_predicate) {
    exec_predicate_written_ = true;
    ClosePredicateCheck();
  }
}

}  // namespace qel::gpu
