#pragma once

// The values of a setting in the text of a settings file that the reader
// refuses (a file damaged by hand): the text is read as the reader reads it,
// a table header or a key and its value at a time, so that each spelling of
// the key it would take is found (a table for each part, a dotted key, a
// quoted part with its escapes, an inline table, a value over several
// lines), and after a place where the reader would stop, reading goes on
// from the next line.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::launcher {

// The byte range of each value of `key` ("profile.name") in `text`, in the
// order of the text: a string with its quotes; where the value is no whole
// string (no closing quote, a bare word), the rest of its line.
std::vector<std::pair<size_t, size_t>> SettingValuesInLines(std::string_view text, std::string_view key);

}  // namespace corvale::launcher
