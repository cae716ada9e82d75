/*
 * Turns a register index into its static type and name. Indices below 0x4000 are found by binary
 * search in an included table, the shader constant registers in a second table whose rows are
 * generated by rule at compile time. BuildConstantTable fills those rows range by range,
 * ConstantRegisters links each row to its name, and GetRegisterInfo finds a row by adding up the
 * sizes of the ranges before it. The builder and the lookup must therefore keep the same order of
 * ranges. The tables are constant, so lookups need no locking.
 */
#include "gpu/core/registers.h"

#include <algorithm>
#include <array>

namespace qel::xenos {
namespace {

using enum RegisterValueType;

struct HardwareRegister {
  uint32_t index;
  RegisterInfo info;
};

constexpr HardwareRegister kHardwareRegisters[] = {
#include "gpu/core/register_table.inc"
};
static_assert(std::size(kHardwareRegisters) == 1152);
// The binary search in GetRegisterInfo needs this order. is_sorted alone would accept equal
// neighbours, so adjacent_find rules out duplicate indices.
static_assert(std::ranges::is_sorted(kHardwareRegisters, std::ranges::less{}, &HardwareRegister::index) &&
                  std::ranges::adjacent_find(kHardwareRegisters, std::ranges::equal_to{}, &HardwareRegister::index) ==
                      std::end(kHardwareRegisters),
              "the hardware register table is in strictly increasing index order");
// GetRegisterInfo looks for indices from 0x4000 up in the constant ranges only, so a hardware
// entry there would not be found.
static_assert(kHardwareRegisters[std::size(kHardwareRegisters) - 1].index < 0x4000);

// Shader constant registers, named by rule:
//   0x4000 + 4n + c   SHADER_CONSTANT_nnn_c       (float; c is X, Y, Z or W)
//   0x4800 + 6n + k   SHADER_CONSTANT_FETCH_nn_k
//   0x4900 + i        SHADER_CONSTANT_BOOL_lll_hhh (booleans 32i to 32i+31)
//   0x4908 + i        SHADER_CONSTANT_LOOP_nn
//   0x5000 + i        SHADER_CONSTANT_FLUSH_FETCH_i
constexpr uint32_t kFloatConstantFirst = 0x4000, kFloatConstantCount = 2048;
constexpr uint32_t kFetchConstantFirst = 0x4800, kFetchConstantCount = 192;
constexpr uint32_t kBoolConstantFirst = 0x4900, kBoolConstantCount = 8;
constexpr uint32_t kLoopConstantFirst = 0x4908, kLoopConstantCount = 32;
constexpr uint32_t kFlushFetchFirst = 0x5000, kFlushFetchCount = 3;
constexpr uint32_t kConstantRowCount =
    kFloatConstantCount + kFetchConstantCount + kBoolConstantCount + kLoopConstantCount + kFlushFetchCount;

// The longest name, such as SHADER_CONSTANT_FLUSH_FETCH_0, has 29 characters; the rest of the
// zero-filled row ends the string.
constexpr size_t kNameLength = 32;

struct ConstantTable {
  char names[kConstantRowCount][kNameLength] = {};
  RegisterInfo infos[kConstantRowCount] = {};
};

struct NameWriter {
  char* out;
  size_t length = 0;
  constexpr void Text(const char* text) {
    while (*text) out[length++] = *text++;
  }
  // Fills the digits from the right and pads with zeros, so 37 with three digits gives 037. Higher
  // digits are dropped, so the digit count must fit the largest value passed.
  constexpr void Number(uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      out[length + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    length += digits;
  }
};

constexpr ConstantTable BuildConstantTable() {
  ConstantTable table;
  uint32_t row = 0;
  auto add = [&](RegisterValueType type) -> NameWriter {
    table.infos[row].type = type;
    return NameWriter{table.names[row++]};
  };
  for (uint32_t i = 0; i < kFloatConstantCount; ++i) {
    NameWriter name = add(kFloat);
    name.Text("SHADER_CONSTANT_");
    name.Number(i / 4, 3);
    const char component[2] = {"XYZW"[i % 4], 0};
    name.Text("_");
    name.Text(component);
  }
  for (uint32_t i = 0; i < kFetchConstantCount; ++i) {
    NameWriter name = add(kDword);
    name.Text("SHADER_CONSTANT_FETCH_");
    name.Number(i / 6, 2);
    name.Text("_");
    name.Number(i % 6, 1);
  }
  for (uint32_t i = 0; i < kBoolConstantCount; ++i) {
    NameWriter name = add(kDword);
    name.Text("SHADER_CONSTANT_BOOL_");
    name.Number(32 * i, 3);
    name.Text("_");
    name.Number(32 * i + 31, 3);
  }
  for (uint32_t i = 0; i < kLoopConstantCount; ++i) {
    NameWriter name = add(kDword);
    name.Text("SHADER_CONSTANT_LOOP_");
    name.Number(i, 2);
  }
  for (uint32_t i = 0; i < kFlushFetchCount; ++i) {
    NameWriter name = add(kDword);
    name.Text("SHADER_CONSTANT_FLUSH_FETCH_");
    name.Number(i, 1);
  }
  return table;
}

// Built at compile time in static storage; the constructor points each record
// at its name inside the same object.
struct ConstantRegisters {
  ConstantTable table = BuildConstantTable();
  constexpr ConstantRegisters() {
    // The pointers are set once the table sits in its final object; set inside BuildConstantTable,
    // they could point into its local table.
    for (uint32_t row = 0; row < kConstantRowCount; ++row) table.infos[row].name = table.names[row];
  }
};
constinit const ConstantRegisters kConstantRegisters;

const RegisterInfo* ConstantRow(uint32_t row) { return &kConstantRegisters.table.infos[row]; }

}  // namespace

const RegisterInfo* GetRegisterInfo(uint32_t index) {
  if (index < kFloatConstantFirst) {
    const auto* it = std::ranges::lower_bound(kHardwareRegisters, index, std::ranges::less{}, &HardwareRegister::index);
    if (it == std::end(kHardwareRegisters) || it->index != index) return nullptr;
    return &it->info;
  }
  // Index 0x4805 passes the 2048 float rows and lands on row 2048 + 5, SHADER_CONSTANT_FETCH_00_5.
  // An index in a gap between ranges, such as 0x48C0 to 0x48FF, matches none and gives null.
  uint32_t row = 0;
  for (const auto& [first, count] : {std::pair{kFloatConstantFirst, kFloatConstantCount},
                                     std::pair{kFetchConstantFirst, kFetchConstantCount},
                                     std::pair{kBoolConstantFirst, kBoolConstantCount},
                                     std::pair{kLoopConstantFirst, kLoopConstantCount},
                                     std::pair{kFlushFetchFirst, kFlushFetchCount}}) {
    if (index >= first && index < first + count) return ConstantRow(row + (index - first));
    row += count;
  }
  return nullptr;
}

}  // namespace qel::xenos
