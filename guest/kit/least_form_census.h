#pragma once

// The census of one program's guest code, which the table generator prints
// and writes beside the tables at every build: per folder, the bound bodies,
// the least forms that stand at guest addresses (and whether each says why),
// the marked host least forms, the title-data least forms, the host overrides
// and the import thunks. And the check that every least form says why it
// stands: addressed least forms by their bindings and notes, host least forms
// and bodies that log themselves least forms by what they log, bodies that
// note themselves not translated by the addresses they leave.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guest/kit/binding.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest {

struct CensusCounts {
  u32 bodies = 0;            // bodies bound at an address (the platform stand-ins among them)
  u32 least_forms = 0;       // least forms bound at an address
  u32 least_unmarked = 0;    // ... of which say no reason
  u32 host_least_forms = 0;  // host least forms marked with GUEST_HOST_LEAST_FORM
  u32 host_unmarked = 0;     // host least forms found in the sources that no note marks
  u32 title_data_least = 0;  // title data whose address nothing gives (GUEST_TITLE_DATA_LEAST_FORM)
  u32 overrides = 0;         // host overrides
  u32 imports = 0;           // import thunks
  u32 import_least = 0;      // ... of which the runtime does not offer (a note at the thunk)
};

struct Census {
  std::map<std::string, CensusCounts> folders;
  CensusCounts total;
};

// The folder a source file counts under: guest/<area> for guest code, the top
// folder otherwise ("title"). `file` is a path as the compiler saw it: under
// `root` (the source tree, with its final separator), or relative to the
// build folder.
std::string CensusFolder(std::string_view file, std::string_view root);

// A file's path below the source tree.
std::string SourcePath(std::string_view file, std::string_view root);

// A body is a least form when it is one of least_forms.h's templates, when a
// note names its address, or when it shows itself one (its address is in
// `self_noted`: it notes itself not translated or logs a least form); such a
// body that no note marks says no reason. An import is a least form when a
// note names its thunk. Notes that a header leaves in several files count
// once; each title-data least form counts under its header's folder.
Census TakeCensus(std::span<const BindingRecord> bindings, std::span<const least::LeastFormNote> notes,
                  std::string_view root, std::span<const u32> self_noted = {});

// Counts `count` host least forms that no note marks in the source file
// `path` (below the source tree), under its folder.
void AddUnmarkedHostLeastForms(Census& census, std::string_view path, u32 count);

// The census as a table, one folder a line, then the totals and what the
// least forms say.
std::string FormatCensus(const Census& census);
// The totals in one line.
std::string CensusSummary(const Census& census);

// Every least form that does not say why it stands, one line each: addressed
// least forms with no note, notes with an empty reason (title data's too),
// and notes at an address where nothing is bound.
std::vector<std::string> LeastFormsWithoutReason(std::span<const BindingRecord> bindings,
                                                 std::span<const least::LeastFormNote> notes, std::string_view root);

// What stands at one of a list of guest addresses that should hold their own
// bodies: a least form (as the census counts them) or a platform stand-in (a
// body of guest/console), with the bound body's name and place.
struct StandingLeastForm {
  u32 address;
  bool stand_in;  // a platform stand-in, else a least form
  std::string name;
  std::string place;  // file:line below the source tree
};

// The least forms and platform stand-ins bound at `addresses`, in address
// order (each once). An address bound to a body of its own, to a host
// override or to nothing is not listed.
std::vector<StandingLeastForm> LeastFormsAt(std::span<const BindingRecord> bindings,
                                            std::span<const least::LeastFormNote> notes, std::span<const u32> addresses,
                                            std::string_view root);

// A routine of the title whose guest address is known: its address and its
// name (qualified by its class where it has one, "Class582::CopySubRecord").
struct KnownRoutine {
  u32 address;
  std::string name;
};

// A host function that holds a host least form's site (see
// FindHostLeastFormSites), by its name, with the place of the site.
struct HostLeastFormFunction {
  std::string name;
  std::string place;  // file:line below the source tree
};

// The least forms that a known routine gives away, one line each: a host
// least form whose name is a known routine's under any of its spellings (the
// method alone, class and method run together, a constructor also as the
// class's Construct: Class53::Construct is "Construct" and "Class53Construct"),
// or whose note's reason names one as Class::Method (Class53::Class53 too),
// past a leading clause that names who asks for it; such a least form must be
// bound there or call what is bound there; and a body bound at an
// address whose function is also marked a host least form, which counts as a
// least form (mark it at its address, or take the mark away). A host least
// form's names are its note's and those of the host functions (`functions`,
// from the sources) that hold its sites. A host least form named in `apart`
// shares its name with known routines that it is not: its name is not held
// against it (a name there that no host least form has is named, so that it
// leaves the list).
std::vector<std::string> LeastFormsOfKnownRoutines(std::span<const BindingRecord> bindings,
                                                   std::span<const least::LeastFormNote> notes,
                                                   std::span<const KnownRoutine> known,
                                                   std::span<const std::string> apart, std::string_view root,
                                                   std::span<const HostLeastFormFunction> functions = {});

// The bodies bound at guest addresses that show themselves least forms but
// that no note marks, one line each, in address order: a body whose address
// is in `self_noted` (it notes itself not translated, which leaves its
// address when it is compiled) or in `logging` (the sources show it logging a
// least form). Each must be marked at its address (GUEST_LEAST_FORM_BODY,
// with why it stands) or do its work. A noted address where no body is bound
// is named too.
std::vector<std::string> UnmarkedLeastFormBodies(std::span<const BindingRecord> bindings,
                                                 std::span<const least::LeastFormNote> notes,
                                                 std::span<const u32> self_noted, std::span<const u32> logging,
                                                 std::string_view root);

// A place in a source file where a host least form shows itself: a log-once
// text that says "least form", "not translated" or "stand-in", or a direct
// run of one of least_forms.h's templates outside a binding line. A place
// inside a macro's definition stands for each use of the macro in the file.
struct HostLeastFormSite {
  u32 line;
  std::string function;  // the enclosing function's name (its last component)
  std::string text;      // the line, trimmed
};
std::vector<HostLeastFormSite> FindHostLeastFormSites(std::string_view text);

// The sites of one file (`path` below the source tree), marked. A site in a
// function that the file binds at a guest address is that body's: the body
// shows itself a least form, which a note at its address marks. Any other
// site is a host least form's: a note of that file marks the site in the
// function of its name, and notes that name no site's function mark any
// other host sites of the file, one each.
struct MarkedSites {
  std::vector<std::string> unmarked;                  // host sites that no note marks, one line each
  std::vector<HostLeastFormFunction> host_functions;  // the functions that hold host sites, marked or not
  std::vector<u32> bodies;                            // the addresses of the bodies that hold a site
};
MarkedSites MarkLeastFormSites(std::string_view path, std::string_view text, std::span<const BindingRecord> bindings,
                               std::span<const least::LeastFormNote> notes, std::string_view root);

}  // namespace corvale::guest
