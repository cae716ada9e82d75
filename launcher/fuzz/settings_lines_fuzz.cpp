// Fuzzes the reading of a settings file's text that the reader refuses.
// - The text cut short at every byte (a full drive, a crash) gives the values
//   of the key in the order of the text, each inside it, none overlapping.
// - Of a text that the settings reader reads, every value of a key that the
//   reader finds and that is taken for the setting is inside one that the
//   lines give: in the text itself, and with a line that the reader refuses
//   put between two of its statements (at every line's start where what
//   stands before is a text the reader reads too), which is where a hand
//   edit damages a file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/settings_lines.h"
#include "runtime/base/settings.h"

namespace {

using corvale::launcher::IsKeyOfSetting;
using corvale::launcher::LineValue;
using corvale::launcher::SettingValuesInLines;

constexpr std::string_view kKey = "profile.name";

// Lines the settings reader refuses wherever they stand: damaged values,
// arrays left open (which the reader reads on into the lines below), and
// headers it can't read (whose lines below may be in the table before).
constexpr std::string_view kRefused[] = {
    "broken =\n", "=\n", "x = \"a\n", "x = {\n", "x = \"\\q\"\n", "profile = {\n", "x = 1 2\n", "'x = 1\n",
    "x = [\n", "x = [1,\n", "x = [\"a\",\n", "x = [[\n", "x = { a = [\n", "x = [ # c\n",
    "[[[[\n", "[profile\n", "[profile]]\n", "[x\n",
};

std::vector<LineValue> ValuesInside(std::string_view text) {
  std::vector<LineValue> values = SettingValuesInLines(text, kKey);
  size_t last = 0;
  for (const LineValue& value : values) {
    if (value.begin < last || value.end < value.begin || value.end > text.size()) __builtin_trap();
    last = value.end;
  }
  return values;
}

// Each of `read`, moved by `shift` from `at` on, inside a value of `values`.
void ExpectInside(const std::vector<std::pair<size_t, size_t>>& read, const std::vector<LineValue>& values,
                  size_t at, size_t shift) {
  size_t next = 0;
  for (auto [begin, end] : read) {
    if (begin >= at) {
      begin += shift;
      end += shift;
    }
    while (next < values.size() && values[next].end < end) ++next;
    if (next == values.size() || values[next].begin > begin) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t cut = 0; cut <= size; ++cut) (void)ValuesInside(text.substr(0, cut));

  const auto of_key = [](std::string_view key) { return IsKeyOfSetting(key, kKey); };
  const std::optional<std::vector<std::pair<size_t, size_t>>> read = qel::SettingValuesInText(text, of_key);
  if (!read) return 0;
  ExpectInside(*read, ValuesInside(text), 0, 0);
  // The starts of lines, after a byte order mark; and the end of a text
  // whose last line has no line end, where the refused line gets one before.
  std::vector<size_t> starts{text.starts_with("\xEF\xBB\xBF") ? size_t{3} : size_t{0}};
  for (size_t at = text.find('\n', starts[0]); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  if (size > starts[0] && !text.ends_with('\n')) starts.push_back(size);
  for (const size_t at : starts) {
    const bool after_last = at == size && !text.empty() && !text.ends_with('\n');
    if (at < size && !qel::SettingValuesInText(text.substr(0, at), of_key)) continue;
    for (const std::string_view refused : kRefused) {
      const std::string line = after_last ? "\n" + std::string(refused) : std::string(refused);
      const std::string damaged = std::string(text.substr(0, at)) + line + std::string(text.substr(at));
      ExpectInside(*read, ValuesInside(damaged), at, line.size());
    }
  }
  return 0;
}
