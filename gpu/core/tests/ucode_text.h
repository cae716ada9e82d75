#pragma once

// Builds shader disassembly text the way analysis prints it: control-flow
// lines with their pair prefixes, the clause lines of each exec numbered from
// the end of the control-flow program, and label lines.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace qel::gpu::testing {

class UcodeText {
 public:
  // A control-flow line as printed after its prefix ("      cnop"); an empty
  // text is opcode 15, which prints nothing after its prefix.
  UcodeText& Cf(std::string text, std::vector<std::string> clause = {}) {
    entries_.push_back({std::move(text), std::move(clause)});
    return *this;
  }
  UcodeText& Label(uint32_t cf_index) {
    labels_.insert(cf_index);
    return *this;
  }

  // A clause line: "   ", the predicate field, the instruction.
  static std::string Line(std::string_view text, std::string_view predicate = "      ") {
    return fmt::format("   {}{}\n", predicate, text);
  }
  static std::string Serialized(std::string_view line) { return "         serialize\n             " + std::string(line); }
  // An ALU instruction with a vector and a scalar line.
  static std::string Pair(std::string_view vector, std::string_view scalar, std::string_view predicate = "      ") {
    return fmt::format("   {}{}\n              + {}{}\n", predicate, vector, predicate, scalar);
  }

  std::string Build() const {
    uint32_t pairs = uint32_t((entries_.size() + 1) / 2);
    uint32_t next_instruction = pairs;
    std::string text;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      if (labels_.contains(i)) text += fmt::format("                label L{}\n", i);
      text += fmt::format("/* {:4d}.{} */ ", i / 2, i % 2);
      if (!entries_[i].text.empty()) text += entries_[i].text + "\n";
      for (const std::string& line : entries_[i].clause) {
        text += fmt::format("/* {:4d}   */ ", next_instruction++) + line;
      }
    }
    return text;
  }

 private:
  struct Entry {
    std::string text;
    std::vector<std::string> clause;
  };
  std::vector<Entry> entries_;
  std::set<uint32_t> labels_;
};

}  // namespace qel::gpu::testing
