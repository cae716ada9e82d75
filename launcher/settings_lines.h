#pragma once

// The values of a setting in the text of a settings file that the reader
// refuses (a file damaged by hand): the text is read as the reader reads it,
// a table header or a key and its value at a time, so that each spelling of
// the key it would take is found (a table for each part, a dotted key, a
// quoted part with its escapes, an inline table, a value over several
// lines), and after a place where the reader would stop, reading goes on
// from the next line, or, where an array that went on over lines stops, from
// the start of the line it stops on. Where it can't be followed, what may be
// the key's value is taken to its line's end: all past the next "=" on the
// line where an inline table that may hold the key stops; a string of three
// quotes of another key that nothing closes stops the reading where it
// starts. A hand edit may mean more than one reading, and what any of them
// takes for a value is one: an inline table that may hold the key, left open
// at its line's end, is also read as going on below; an array left open at
// its line's end that the reader stops in, as ending there; and the lines
// under a table header the reader refuses go into the table it looks like
// and into the table before it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// A value of a key in the text: its bytes.
struct LineValue {
  size_t begin;
  size_t end;
  // A whole value: a string with its quotes, an array through its closing
  // bracket. Else a value cut short (no closing quote, a bare word, a value
  // where the reading stops), which runs to the end of its line, or, a
  // string of three quotes that nothing closes, of the text.
  bool whole;
  bool operator==(const LineValue&) const = default;
};

// Whether the settings take `key` (its parts joined by dots) for the setting
// `name` ("profile.name"), or for a part of it: `name` itself, a key they
// would name as a misspelling of it, or a key below either.
bool IsKeyOfSetting(std::string_view key, std::string_view name);

// Each value in `text` of a key that IsKeyOfSetting takes for `name`, in the
// order of the text; values that overlap are one.
std::vector<LineValue> SettingValuesInLines(std::string_view text, std::string_view name);

}  // namespace corvale::launcher
