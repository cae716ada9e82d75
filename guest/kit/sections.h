#pragma once

// Records that the program's files leave in one named linker section, read
// back as one array: binding records, guest bodies, class-row references.
// Section names have at most 8 characters, so that PE images keep them whole.
//
// ELF linkers bound a section whose name is an identifier with the symbols
// __start_<name> and __stop_<name>. PE has no such symbols: there the linker
// sorts the grouped sections "<name>$<suffix>" into "<name>" by suffix, so the
// records go to "<name>$m" and two empty markers, in "$a" and "$z", bound them.

#include <cstddef>
#include <span>

namespace corvale::guest::detail {

// The records between two linker-made bounds. The compiler must not reason
// about the bounds as two distinct objects (an empty section has them equal).
template <class T>
std::span<const T> SectionRecords(const T* start, const T* stop) {
  __asm__("" : "+r"(start));
  __asm__("" : "+r"(stop));
  return {start, static_cast<size_t>(stop - start)};
}

}  // namespace corvale::guest::detail

#if defined(_WIN32)

// The attribute that puts a record into section `name` (a string literal).
#define QEL_SECTION(name) gnu::section(name "$m")

// Defines `std::span<const Type> function()`, the records of section `name`
// (an identifier), once in the program, in a namespace-scope .cpp file.
#define QEL_SECTION_RECORDS(Type, name, function)                                                        \
  [[gnu::section(#name "$a"), gnu::used]] constinit const Type qelsection_start_##name[0] = {};               \
  [[gnu::section(#name "$z"), gnu::used]] constinit const Type qelsection_stop_##name[0] = {};                \
  std::span<const Type> function() {                                                                   \
    return ::corvale::guest::detail::SectionRecords<Type>(qelsection_start_##name, qelsection_stop_##name); \
  }

#else

#define QEL_SECTION(name) gnu::section(name)

// The empty anchor makes the section, and with it its bounds, exist when no
// file of the program has a record for it. Anchors and markers are read-only,
// so that they add no write permission to a section of code.
#define QEL_SECTION_RECORDS(Type, name, function)                                              \
  extern "C" const Type __start_##name[];                                                      \
  extern "C" const Type __stop_##name[];                                                       \
  [[gnu::section(#name), gnu::used]] constinit const Type qelsection_anchor_##name[0] = {};          \
  std::span<const Type> function() {                                                           \
    return ::corvale::guest::detail::SectionRecords<Type>(__start_##name, __stop_##name);      \
  }

#endif
