// Fuzzes the problem report's scrub. Any text is scrubbed without a crash or
// a hang. Then a line with a credential is built from the input between what
// the input holds before and after it: a word for a credential in every case
// (camel case too, after another word), in the forms of settings files,
// command lines, queries and logs ("key=", "key = ", "key: ", "\"key\": "),
// its value bare or quoted (a quote closed or left open). The secret never
// stays in the scrubbed text, and what follows it on its line does, but for
// a quote left open, whose value is all the rest of its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/problem_report.h"

namespace {

constexpr std::string_view kNames[] = {"token", "password", "passwd", "passphrase", "pass", "pwd", "secret",
                                       "auth", "credential", "credentials", "key", "apikey", "sig", "signature"};
constexpr std::string_view kWords[] = {"api", "feed", "client", "access", "my", "oauth2"};
constexpr std::string_view kJoins[] = {"_", "-", ".", ""};  // "": camel case
constexpr std::string_view kLeads[] = {"", "--", "?", "&", "  ", "x.", "{\""};
constexpr std::string_view kSeparators[] = {"=", " = ", ": ", "\t=\t", " : "};
constexpr std::string_view kQuotes[] = {"", "\"", "'", "\"\"\"", "'''"};
constexpr std::string_view kEnds[] = {" ", "\t", ",", ";", "&", "#"};
constexpr std::string_view kSecret = "S3cr3t0x";
constexpr std::string_view kKept = "kept words\n";

char Flip(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)ScrubText(std::string(input), {});
  if (size < 6) return 0;

  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const uint32_t cases = data[1] | (uint32_t{data[2]} << 8);
  const uint8_t form = data[3], more = data[4];
  const std::string_view join = kJoins[form % std::size(kJoins)];
  const bool with_word = (form >> 2) & 1;
  const std::string_view lead = kLeads[(form >> 3) % std::size(kLeads)];
  const std::string_view separator = kSeparators[more % std::size(kSeparators)];
  const std::string_view quote = kQuotes[(more >> 3) % std::size(kQuotes)];
  const bool closed = (more >> 6) & 1;
  const std::string_view end = kEnds[data[5] % std::size(kEnds)];
  const std::string_view rest = input.substr(6);
  const size_t split = rest.empty() ? 0 : data[5] % (rest.size() + 1);

  // What stands before the line: the input's bytes without quotes, which
  // could open a string over the line.
  std::string text;
  for (const char c : rest.substr(0, split)) {
    if (c != '"' && c != '\'') text += c;
  }
  // The secret is the line's alone.
  if (text.find(kSecret) != std::string::npos || rest.substr(split).find(kSecret) != std::string_view::npos) return 0;
  text += '\n';
  text += lead;
  std::string key;
  if (with_word) {
    key += kWords[(form >> 6) % std::size(kWords)];
    key += join;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    // Camel case after a word: the credential's word starts with a capital.
    const bool capital = (with_word && join.empty() && i == 0) || ((cases >> (i % 16)) & 1);
    key += capital ? Flip(name[i]) : name[i];
  }
  text += key;
  if (lead == "{\"") text += '"';
  text += separator;
  text += quote;
  text += kSecret;
  if (closed) text += quote;
  text += end;
  text += kKept;
  text += rest.substr(split);

  const std::string scrubbed = ScrubText(text, {});
  if (scrubbed.find(kSecret) != std::string::npos) __builtin_trap();
  // A string of three quotes that nothing closes on the line may be closed
  // by what follows it: then all between is its value.
  const bool may_close_later = !closed && quote.size() == 3;
  if (!may_close_later) {
    const std::string kept = quote.empty() || closed ? "<credentials>" + std::string(quote) + std::string(end) +
                                                           std::string(kKept)
                                                     : "<credentials>\n";
    if (scrubbed.find(kept) == std::string::npos) __builtin_trap();
  }
  return 0;
}
