// Fuzzes autoplay scripts: any text parses into commands or one message per
// bad line, the log pattern of every wait_for and press_until that parses is
// one the matcher takes, and each pattern searches a long line in one pass
// (a search that backtracked would run into the fuzzer's time-out).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "title/autoplay/harness.h"
#include "title/autoplay/log_pattern.h"
#include "title/autoplay/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::autoplay;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParseResult result = ParseScript(text);
  for (const std::string& error : result.errors) {
    if (error.empty()) __builtin_trap();
  }
  // The line searched: the script's own bytes, repeated up to the searched length.
  std::string line;
  while (!text.empty() && line.size() < kWaitForSearchBytes) line += text;
  if (line.size() > kWaitForSearchBytes) line.resize(kWaitForSearchBytes);
  for (const Command& command : result.commands) {
    if (command.kind != CommandKind::kWaitFor && command.kind != CommandKind::kPressUntil) continue;
    const auto pattern = LogPattern::Parse(command.text);
    if (!pattern) __builtin_trap();
    (void)pattern->Search(line);
  }
  // The first line as a pattern of its own, whether the script takes it or not.
  const auto pattern = LogPattern::Parse(text.substr(0, text.find('\n')));
  if (pattern) {
    (void)pattern->Search(line);
  } else if (pattern.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
