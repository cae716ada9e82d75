/*
 * Tallies bindings and least-form notes per source folder, and turns mismatches between the two
 * into lines of text. Notes are first cut down to distinct ones and keyed by guest address, with
 * address 0 meaning a host least form; bindings are then looked up in that map. Another part reads
 * source text line by line for places that log or run a least form, and pairs them with the
 * bindings and notes of the same file. Nothing is kept between calls, and all paths go through
 * SourcePath so that they compare equal.
 */
#include "guest/kit/least_form_census.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <tuple>

#include <fmt/format.h>

namespace corvale::guest {

namespace {

// Goes by the text of the binding's name, so the name must spell out guest::least:: in full. A
// binding without a name is no template.
bool IsLeastFormTemplate(const BindingRecord& b) {
  return b.name != nullptr && std::strstr(b.name, "guest::least::") != nullptr;
}

// A null reason and an empty one both count as none; the wording is not judged.
bool HasReason(const least::LeastFormNote& note) { return note.reason != nullptr && note.reason[0] != '\0'; }

// A header's note is one note, whichever files include it. Routines' notes
// unless `kind` says otherwise.
std::vector<const least::LeastFormNote*> DistinctNotes(std::span<const least::LeastFormNote> notes,
                                                       std::string_view root,
                                                       least::LeastFormKind kind = least::LeastFormKind::kRoutine) {
  std::set<std::tuple<std::string, u32, u32>> seen;
  // The pointers lead into `notes`, so the span's storage must outlive the result.
  std::vector<const least::LeastFormNote*> out;
  for (const least::LeastFormNote& note : notes) {
    if (note.kind != kind) continue;
    // The key is path, line and address. The path is cut by SourcePath first, so "../guest/a.h"
    // and "guest/a.h" give one key; of equal notes the first is kept.
    if (seen.emplace(SourcePath(note.file != nullptr ? note.file : "", root), note.line, note.address).second) {
      out.push_back(&note);
    }
  }
  return out;
}

// Host notes are left out, since they all share address 0. When two notes give the same address,
// emplace keeps the first.
std::map<u32, const least::LeastFormNote*> NotesByAddress(const std::vector<const least::LeastFormNote*>& notes) {
  std::map<u32, const least::LeastFormNote*> by_address;
  for (const least::LeastFormNote* note : notes) {
    if (note->address != 0) by_address.emplace(note->address, note);
  }
  return by_address;
}

// Returns a view into the same storage. The casts to unsigned char are needed because isspace is
// undefined for negative values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A line feed at the very end adds no empty line: "a\n" gives one line, "a\n\n" gives two. The
// views point into `text`.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Needed for a last line without a line feed: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Opening brackets less closing ones: "f(a, (b)" gives 1, which tells FindHostLeastFormSites that
// the call goes on to the next line.
int BracketDepth(std::string_view text) {
  int depth = 0;
  for (const char c : text) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
  return depth;
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before `end` in `line`.
std::string_view IdentifierBefore(std::string_view line, size_t end) {
  while (end > 0 && line[end - 1] == ' ') --end;
  // Spaces before `end` are already skipped, so "Foo (" gives Foo. If no identifier character
  // stands there, `start` stays at `end` and the result is empty.
  size_t start = end;
  while (start > 0 && IsIdentifierChar(line[start - 1])) --start;
  return line.substr(start, end - start);
}

// The texts of the string literals on the lines, joined, in lower case.
std::string LiteralsLowered(std::string_view text) {
  std::string out;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote after a backslash belongs to the literal and does not end it. Literals are joined
    // with nothing between them, so a phrase split as "least " and "form" is still found whole.
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
      inside = !inside;
      continue;
    }
    if (inside) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The phrases are in lower case, so the text must be lowered first, as LiteralsLowered does.
bool SaysLeastForm(std::string_view lowered) {
  for (const std::string_view words : {"least form", "not translated", "stand-in", "stand in"}) {
    if (lowered.find(words) != std::string_view::npos) return true;
  }
  return false;
}

// The word has to end there: "class A" starts with the word class, "classify(x)" does not.
bool StartsWithWord(std::string_view line, std::string_view word) {
  return line.starts_with(word) && (line.size() == word.size() || !IsIdentifierChar(line[word.size()]));
}

// The name of the function whose definition encloses line `at`: the nearest
// line above that starts in the first column with a declaration that has a
// parameter list. Empty at namespace scope.
std::string EnclosingFunction(const std::vector<std::string_view>& lines, size_t at) {
  // Begins with line `at` itself and goes up. Testing before the decrement lets the loop reach
  // index 0 without wrapping the unsigned counter.
  for (size_t i = at + 1; i-- > 0;) {
    const std::string_view line = lines[i];
    // Indented code, closing braces, comments and preprocessor lines begin with other characters
    // and are stepped over. This relies on the lines being passed untrimmed.
    if (line.empty() || !(IsIdentifierChar(line[0]) || line[0] == ':' || line[0] == '~')) continue;
    bool other = false;
    // Declarations that open with these words name no function, even when they have a bracket, as
    // static_assert does.
    for (const std::string_view word : {"namespace", "struct", "class", "union", "enum", "template", "using",
                                        "typedef", "static_assert", "public", "private", "protected"}) {
      other = other || StartsWithWord(line, word);
    }
    if (other) continue;
    const size_t paren = line.find('(');
    if (paren == std::string_view::npos) continue;
    // For "void Foo::Step(int x)" this gives Step, without the class. FunctionName shortens a
    // binding's name the same way, so MarkLeastFormSites can compare the two.
    const std::string_view name = IdentifierBefore(line, paren);
    // A macro at namespace scope (a binding line) closes no function.
    const bool macro = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
      return std::islower(static_cast<unsigned char>(c));
    });
    // Stops here and does not search on upward, or a site at namespace scope would be given to the
    // function above the macro line.
    if (macro) return {};
    return std::string(name);
  }
  return {};
}

// FindHostLeastFormSites uses this to pass over a template that the line binds and does not run.
bool IsBindingLine(std::string_view line) {
  for (const std::string_view macro : {"GUEST_FUNCTION", "HOST_OVERRIDE", "GUEST_IMPORT", "GUEST_STAND_IN"}) {
    if (line.find(macro) != std::string_view::npos) return true;
  }
  return false;
}

// The line with the texts of its string literals left out.
std::string WithoutLiterals(std::string_view line) {
  std::string out;
  bool inside = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // The flag flips before the character is copied, so the opening quote is dropped with the text
    // and the closing one stays: f("ab") becomes f(").
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) inside = !inside;
    if (!inside) out += line[i];
  }
  return out;
}

// Literals are taken out first, so a message that merely mentions a template does not match. The
// angle bracket in each pattern asks for the name with its template arguments.
bool RunsLeastFormTemplate(std::string_view line) {
  const std::string code = WithoutLiterals(line);
  for (const std::string_view name : {"least::NotTranslated<", "least::NoEffect<", "least::NeutralFloat<",
                                      "least::Answer<", "least::NoteNotTranslated<"}) {
    if (code.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Makes paths from different builds of the name comparable. With root "/src/", "/src/guest/a.cpp"
// gives "guest/a.cpp"; a path outside the root loses its leading steps, so "../../guest/a.cpp"
// gives the same. The root should end in a slash, or the result would begin with one.
std::string SourcePath(std::string_view file, std::string_view root) {
  if (!root.empty() && file.starts_with(root)) {
    file.remove_prefix(root.size());
  } else {
    for (;;) {
      if (file.starts_with("../")) {
        file.remove_prefix(3);
      } else if (file.starts_with("./")) {
        file.remove_prefix(2);
      } else {
        break;
      }
    }
  }
  return std::string(file);
}

// Folders under guest are kept one level deeper than others: "guest/kit/a.cpp" gives "guest/kit",
// "runtime/base/clock.h" gives "runtime" and "guest/a.cpp" gives "guest". A path without a slash
// is returned whole.
std::string CensusFolder(std::string_view file, std::string_view root) {
  const std::string path = SourcePath(file, root);
  const size_t first = path.find('/');
  if (first == std::string::npos) return path;
  if (path.compare(0, first, "guest") == 0) {
    const size_t second = path.find('/', first + 1);
    if (second != std::string::npos) return path.substr(0, second);
  }
  return path.substr(0, first);
}

Census TakeCensus(std::span<const BindingRecord> bindings, std::span<const least::LeastFormNote> notes,
                  std::string_view root, std::span<const u32> self_noted) {
  // Only routines' notes are matched with bindings; title-data notes are counted apart at the end,
  // so a data address does not mark a body.
  const std::vector<const least::LeastFormNote*> distinct = DistinctNotes(notes, root);
  const std::map<u32, const least::LeastFormNote*> by_address = NotesByAddress(distinct);
  const std::set<u32> shows_itself(self_noted.begin(), self_noted.end());
  Census census;
  // `field` is a pointer to a member of CensusCounts. Raising the folder and the total together
  // keeps the total equal to the sum of the folders; a folder's entry is made at its first count.
  auto count = [&](const std::string& folder, auto field) {
    ++(census.folders[folder].*field);
    ++(census.total.*field);
  };
  for (const BindingRecord& b : bindings) {
    const std::string folder = CensusFolder(b.file != nullptr ? b.file : "", root);
    const auto note = by_address.find(b.address);
    const bool noted = note != by_address.end();
    switch (b.kind) {
      case BindingKind::kOverride:
        count(folder, &CensusCounts::overrides);
        break;
      case BindingKind::kImport:
        count(folder, &CensusCounts::imports);
        // A noted import raises both fields: import_least is a part of imports, not a count beside
        // it.
        if (noted) count(folder, &CensusCounts::import_least);
        break;
      case BindingKind::kBody:
        // One of three signs is enough: the template name, a note at the address, or the address
        // being in `self_noted`. Each body raises either least_forms or bodies, not both.
        if (IsLeastFormTemplate(b) || noted || shows_itself.contains(b.address)) {
          count(folder, &CensusCounts::least_forms);
          // `noted` is tested first because `note` is the end iterator without a note and must not
          // be read. A least form with neither note nor reason text counts as unmarked.
          if (!noted || !HasReason(*note->second)) count(folder, &CensusCounts::least_unmarked);
        } else {
          count(folder, &CensusCounts::bodies);
        }
        break;
    }
  }
  // Notes with an address were met through their bindings above, so only host notes are counted
  // here. A note whose address has no binding is counted nowhere; LeastFormsWithoutReason reports
  // it.
  for (const least::LeastFormNote* note : distinct) {
    if (note->address == 0) count(CensusFolder(note->file != nullptr ? note->file : "", root), &CensusCounts::host_least_forms);
  }
  for (const least::LeastFormNote* note : DistinctNotes(notes, root, least::LeastFormKind::kTitleData)) {
    count(CensusFolder(note->file != nullptr ? note->file : "", root), &CensusCounts::title_data_least);
  }
  return census;
}

// Adds to a census already taken, so it belongs before FormatCensus. The root is passed as empty,
// so `path` should already be relative to it. A count of 0 returns early and makes no folder row
// of zeros.
void AddUnmarkedHostLeastForms(Census& census, std::string_view path, u32 count) {
  if (count == 0) return;
  census.folders[CensusFolder(path, {})].host_unmarked += count;
  census.total.host_unmarked += count;
}

std::string FormatCensus(const Census& census) {
  std::string out =
      "Guest census, per folder: bodies bound at guest addresses; least forms bound at guest addresses, and those "
      "of them that say no reason; host least forms, and those of them that say no reason; title data whose "
      "address nothing gives (least forms); host overrides; import thunks, and those of them whose runtime export "
      "is a least form.\n";
  // The heading and the rows share these ten columns, so a column added here needs an argument in
  // both calls.
  constexpr std::string_view kRow = "{:<16} {:>7} {:>6} {:>10} {:>11} {:>10} {:>11} {:>10} {:>8} {:>12}\n";
  out += fmt::format(kRow, "folder", "bodies", "least", "no reason", "host least", "no reason", "title data",
                     "overrides", "imports", "not offered");
  auto row = [&](std::string_view name, const CensusCounts& c) {
    // host_unmarked is not part of host_least_forms, so the column shows their sum: 5 noted and 2
    // unmarked print as 7 and 2.
    out += fmt::format(kRow, name, c.bodies, c.least_forms, c.least_unmarked, c.host_least_forms + c.host_unmarked,
                       c.host_unmarked, c.title_data_least, c.overrides, c.imports, c.import_least);
  };
  for (const auto& [folder, counts] : census.folders) row(folder, counts);
  row("total", census.total);
  out += CensusSummary(census) + ".\n";
  return out;
}

// The two kinds are stored differently. least_unmarked is a part of least_forms and is subtracted:
// 10 least forms with 3 unmarked leave 7. host_unmarked stands beside host_least_forms and is
// added: 5 and 2 give 7 in all.
std::string CensusSummary(const Census& census) {
  const CensusCounts& t = census.total;
  return fmt::format(
      "{} bound bodies; {} least forms at guest addresses, {} of them with a reason and {} without; {} host least "
      "forms, {} of them with a reason and {} without; {} title-data least forms; {} host overrides; {} import "
      "thunks, {} of them least forms of the runtime",
      t.bodies, t.least_forms, t.least_forms - t.least_unmarked, t.least_unmarked, t.host_least_forms + t.host_unmarked,
      t.host_least_forms, t.host_unmarked, t.title_data_least, t.overrides, t.imports, t.import_least);
}

// Reports template bodies without a note, notes with an empty reason, notes at addresses where
// nothing is bound, and title data with an empty reason. An empty result means that none of these
// was found.
std::vector<std::string> LeastFormsWithoutReason(std::span<const BindingRecord> bindings,
                                                 std::span<const least::LeastFormNote> notes, std::string_view root) {
  const std::vector<const least::LeastFormNote*> distinct = DistinctNotes(notes, root);
  const std::map<u32, const least::LeastFormNote*> by_address = NotesByAddress(distinct);
  std::map<u32, std::string> faults;  // in address order
  std::set<u32> bound;
  for (const BindingRecord& b : bindings) {
    // Comes before the filter, so that bindings of every kind count as bound and a note on an
    // import or an override is not reported as standing alone.
    bound.insert(b.address);
    // A body whose note has an empty reason passes here; the loop over the notes reports it, so it
    // is not listed twice.
    if (b.kind != BindingKind::kBody || !IsLeastFormTemplate(b) || by_address.contains(b.address)) continue;
    faults.emplace(b.address, fmt::format("{:08X} {} ({}:{}) is a least form that says no reason", b.address, b.name,
                                          SourcePath(b.file != nullptr ? b.file : "", root), b.line));
  }
  std::vector<std::string> out;
  // These lines come out by address, while those added below follow the order of the notes.
  for (auto& [address, fault] : faults) out.push_back(std::move(fault));
  for (const least::LeastFormNote* note : distinct) {
    const std::string where = fmt::format("{}:{}", SourcePath(note->file != nullptr ? note->file : "", root), note->line);
    if (!HasReason(*note)) {
      out.push_back(note->address != 0 ? fmt::format("{:08X} ({}) has a note with an empty reason", note->address, where)
                                       : fmt::format("host least form {} ({}) has an empty reason",
                                                     note->name != nullptr ? note->name : "?", where));
    }
    // Not an else of the test above: a note with an empty reason at an unbound address gives two
    // lines.
    if (note->address != 0 && !bound.contains(note->address)) {
      out.push_back(fmt::format("{:08X} ({}) has a note, but nothing is bound there", note->address, where));
    }
  }
  for (const least::LeastFormNote* note : DistinctNotes(notes, root, least::LeastFormKind::kTitleData)) {
    if (HasReason(*note)) continue;
    out.push_back(fmt::format("title data {} at {:08X} ({}:{}) is a least form with an empty reason",
                              note->name != nullptr ? note->name : "?", note->address,
                              SourcePath(note->file != nullptr ? note->file : "", root), note->line));
  }
  return out;
}

std::vector<StandingLeastForm> LeastFormsAt(std::span<const BindingRecord> bindings,
                                            std::span<const least::LeastFormNote> notes, std::span<const u32> addresses,
                                            std::string_view root) {
  const std::map<u32, const least::LeastFormNote*> by_address = NotesByAddress(DistinctNotes(notes, root));
  const std::set<u32> wanted(addresses.begin(), addresses.end());
  std::map<u32, StandingLeastForm> found;  // in address order
  for (const BindingRecord& b : bindings) {
    if (b.kind != BindingKind::kBody || !wanted.contains(b.address)) continue;
    const bool least = IsLeastFormTemplate(b) || by_address.contains(b.address);
    const bool stand_in = !least && CensusFolder(b.file != nullptr ? b.file : "", root) == "guest/console";
    if (!least && !stand_in) continue;
    found.emplace(b.address, StandingLeastForm{b.address, stand_in, b.name != nullptr ? b.name : "?",
                                               fmt::format("{}:{}", SourcePath(b.file != nullptr ? b.file : "", root), b.line)});
  }
  std::vector<StandingLeastForm> out;
  for (auto& [address, standing] : found) out.push_back(std::move(standing));
  return out;
}

namespace {

// A body's name as its function is named: its last component, without
// template arguments or brackets ("(ops::Fn<3>)" gives "Fn").
std::string_view FunctionName(std::string_view name) {
  while (!name.empty() && (name.front() == '(' || name.front() == '&')) name.remove_prefix(1);
  while (!name.empty() && name.back() == ')') name.remove_suffix(1);
  // The template arguments must go before the search for the last "::", as they may hold one
  // themselves: "ops::Fn<a::B>" would otherwise give "B>".
  if (const size_t angle = name.find('<'); angle != std::string_view::npos) name = name.substr(0, angle);
  if (const size_t colons = name.rfind("::"); colons != std::string_view::npos) name.remove_prefix(colons + 2);
  return name;
}

// One routine is spelt in several ways: "Class53::Construct" is also
// "Construct" (the method alone) and "Class53Construct" (class and method
// run together); a constructor, "Class53::Class53" or "Class53::Construct",
// is also spelt the other way. The spellings of a known routine's name that
// an identifier (a host least form's name) may take.
bool IsConstructorName(std::string_view klass, std::string_view method) {
  return method == klass || method == "Construct";
}
std::vector<std::string> IdentifierSpellings(std::string_view name) {
  const std::string_view method = FunctionName(name);
  std::vector<std::string> out{std::string(method)};
  const size_t colons = name.rfind("::");
  if (colons == std::string_view::npos) return out;
  std::string_view klass = name.substr(0, colons);
  // Only the innermost class is kept: "outer::Class53::Step" is spelt Step and Class53Step.
  if (const size_t outer = klass.rfind("::"); outer != std::string_view::npos) klass.remove_prefix(outer + 2);
  out.push_back(std::string(klass) + std::string(method));
  // "Class53::Class53" gives Class53, Class53Class53 and Class53Construct. For
  // "Class53::Construct" the last two are equal; LeastFormsOfKnownRoutines drops the repeat.
  if (IsConstructorName(klass, method)) out.push_back(std::string(klass) + "Construct");
  return out;
}

// The routine names written as Class::Method in a note's reason, the
// constructor spelt as Class::Construct. A reason that starts by naming who
// asks for the least form ("asked for by Class12::Step (guest/area); ...")
// names its callers first: that clause, up to the first semicolon, is not
// read. Nor is the record of the search that was made ("... searched by
// name, by Class140::SyncState's fields ..."), from "searched" on: it names
// the routines that were compared and found to be others.
std::vector<std::string> QualifiedNamesIn(std::string_view reason) {
  for (const std::string_view lead : {"asked for by ", "called by ", "reached by "}) {
    if (reason.starts_with(lead)) {
      const size_t semicolon = reason.find(';');
      // Without a semicolon the whole reason is the callers' clause, and nothing of it is read.
      reason = semicolon == std::string_view::npos ? std::string_view() : reason.substr(semicolon + 1);
      break;
    }
  }
  if (const size_t search = reason.find("searched"); search != std::string_view::npos) reason = reason.substr(0, search);
  std::vector<std::string> out;
  // The search goes on right after each "::", so a name of three parts gives two pairs: "a::b::c"
  // yields a::b and b::c.
  for (size_t at = reason.find("::"); at != std::string_view::npos; at = reason.find("::", at + 2)) {
    const std::string_view klass = IdentifierBefore(reason, at);
    size_t end = at + 2;
    // Lets a destructor such as Class12::~Class12 be read as one method. Its name differs from the
    // class's, so it is not respelt as Construct.
    if (end < reason.size() && reason[end] == '~') ++end;
    while (end < reason.size() && IsIdentifierChar(reason[end])) ++end;
    const std::string_view method = reason.substr(at + 2, end - at - 2);
    if (klass.empty() || method.empty() || method == "~") continue;
    out.push_back(std::string(klass) + "::" + std::string(IsConstructorName(klass, method) ? "Construct" : method));
  }
  return out;
}

// A known routine's name as QualifiedNamesIn writes it: its class and
// method, the constructor spelt as Class::Construct.
std::string QualifiedSpelling(std::string_view name) {
  // "outer::Class53::Class53" becomes "Class53::Construct". A name without "::" is returned as it
  // is and matches nothing from QualifiedNamesIn, whose results all contain one.
  const std::string_view method = FunctionName(name);
  const size_t colons = name.rfind("::");
  if (colons == std::string_view::npos) return std::string(name);
  std::string_view klass = name.substr(0, colons);
  if (const size_t outer = klass.rfind("::"); outer != std::string_view::npos) klass.remove_prefix(outer + 2);
  return std::string(klass) + "::" + std::string(IsConstructorName(klass, method) ? "Construct" : method);
}

}  // namespace

// Reports host least forms that seem to have a known guest routine: by the note's name, by the
// name of the function that holds the site, or by a Class::Method in the reason. It also reports a
// host note that shares its name with a bound body. Names in `apart` are exempt from the first
// three checks, and a listed name that is no longer met is itself reported.
std::vector<std::string> LeastFormsOfKnownRoutines(std::span<const BindingRecord> bindings,
                                                   std::span<const least::LeastFormNote> notes,
                                                   std::span<const KnownRoutine> known,
                                                   std::span<const std::string> apart, std::string_view root,
                                                   std::span<const HostLeastFormFunction> functions) {
  // Starts with every name in the list; check_name takes out those it meets, and the rest are
  // reported near the end.
  std::set<std::string_view> apart_unused(apart.begin(), apart.end());
  // std::less<> lets the maps be searched with a string_view without building a string.
  std::map<std::string, std::vector<const KnownRoutine*>, std::less<>> known_by_name, known_by_qualified_name;
  for (const KnownRoutine& routine : known) {
    std::set<std::string> spellings;  // a spelling that two rules give counts once
    for (std::string& spelling : IdentifierSpellings(routine.name)) {
      // The set takes a copy, so the spelling can still be moved into the map's key afterwards.
      if (spellings.insert(spelling).second) known_by_name[std::move(spelling)].push_back(&routine);
    }
    known_by_qualified_name[QualifiedSpelling(routine.name)].push_back(&routine);
  }
  std::map<std::string_view, std::vector<const BindingRecord*>> bodies_by_name;
  for (const BindingRecord& b : bindings) {
    // Template bodies are left out, since FunctionName would give the template's name, such as
    // NoEffect, for each of them.
    if (b.kind == BindingKind::kBody && b.name != nullptr && !IsLeastFormTemplate(b)) {
      bodies_by_name[FunctionName(b.name)].push_back(&b);
    }
  }
  std::vector<std::string> out;
  // A host least form's name that a known routine has, unless it is given apart.
  auto check_name = [&](std::string_view name, std::string_view what, std::string_view where) {
    // Done before the test against `apart`, so that a listed name still in use is not reported as
    // unused.
    apart_unused.erase(name);
    if (std::find(apart.begin(), apart.end(), name) != apart.end()) return;
    if (const auto routines = known_by_name.find(name); routines != known_by_name.end()) {
      for (const KnownRoutine* routine : routines->second) {
        out.push_back(fmt::format("host least form {} ({}) has the name of the routine {} at {:08X}: bind it there or "
                                  "call what is bound there",
                                  what, where, routine->name, routine->address));
      }
    }
  };
  std::set<std::string_view> note_names;
  for (const least::LeastFormNote* note : DistinctNotes(notes, root)) {
    if (note->address == 0 && note->name != nullptr) note_names.insert(note->name);
  }
  // The C++ function that holds a host least form's site may be named apart
  // from its note ("TextLayoutNewLine" marking TextNewLine): both names count.
  std::set<std::string_view> functions_seen;
  for (const HostLeastFormFunction& function : functions) {
    // A function that shares its name with a note is left to the loop over the notes, which gives
    // the note's place. The insert comes last and lets each other name through once, however many
    // sites the function has.
    if (function.name.empty() || note_names.contains(function.name) || !functions_seen.insert(function.name).second) {
      continue;
    }
    check_name(function.name, fmt::format("in {}", function.name), function.place);
  }
  for (const least::LeastFormNote* note : DistinctNotes(notes, root)) {
    if (note->address != 0 || note->name == nullptr) continue;
    const std::string where = fmt::format("{}:{}", SourcePath(note->file != nullptr ? note->file : "", root), note->line);
    check_name(note->name, note->name, where);
    // A routine that the note names as Class::Method in its reason.
    if (note->reason != nullptr && std::find(apart.begin(), apart.end(), note->name) == apart.end()) {
      // A reason may name one routine several times; the set keeps that to one report for each
      // routine and note.
      std::set<std::string> named;
      for (const std::string& qualified : QualifiedNamesIn(note->reason)) {
        const auto routines = known_by_qualified_name.find(qualified);
        if (routines == known_by_qualified_name.end() || !named.insert(qualified).second) continue;
        for (const KnownRoutine* routine : routines->second) {
          out.push_back(fmt::format("host least form {} ({}) names the routine {} at {:08X} in its note: bind it there "
                                    "or call what is bound there",
                                    note->name, where, routine->name, routine->address));
        }
      }
    }
    // `apart` is not asked here: a bound body and a host note of one name are reported even when
    // the name is listed.
    if (const auto bodies = bodies_by_name.find(note->name); bodies != bodies_by_name.end()) {
      for (const BindingRecord* b : bodies->second) {
        out.push_back(fmt::format("{} is bound at {:08X} ({}:{}) and marked a host least form ({}): it counts as a least "
                                  "form; mark it at its address or take the mark away",
                                  note->name, b->address, SourcePath(b->file != nullptr ? b->file : "", root), b->line,
                                  where));
      }
    }
  }
  for (const std::string_view name : apart_unused) {
    out.push_back(fmt::format("no host least form is named {} now: take it off the list of names apart", name));
  }
  std::sort(out.begin(), out.end());  // the notes' order is the linker's
  return out;
}

// Works in two passes. The first finds sites and collects the macros whose definitions hold one;
// the second adds the uses of those macros, because a definition by itself runs nothing.
std::vector<HostLeastFormSite> FindHostLeastFormSites(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  std::vector<HostLeastFormSite> sites;
  std::set<std::string> macros;  // macros whose definitions hold a site
  std::string define;            // the macro being defined on this line, if any
  bool continued = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    // `continued` still speaks of the line before. Only a line that starts afresh may change
    // `define`, so the later lines of a macro keep its name.
    if (!continued) {
      define.clear();
      if (line.starts_with("#")) {
        std::string_view rest = Trim(line.substr(1));
        if (StartsWithWord(rest, "define")) {
          // 6 is the length of "define". For "# define NOTE(x)" the name read after it ends at the
          // bracket and is NOTE.
          rest = Trim(rest.substr(6));
          size_t end = 0;
          while (end < rest.size() && IsIdentifierChar(rest[end])) ++end;
          define = std::string(rest.substr(0, end));
        }
      }
    }
    // Set before the lines below can leave this round, so the next line knows whether it is still
    // in the definition. A backslash outside a define is not followed.
    continued = !define.empty() && line.ends_with('\\');
    if (line.starts_with("//")) continue;
    bool site = false;
    if (const size_t at = line.find("GUEST_LOG_ONCE("); at != std::string_view::npos) {
      // The call's text runs to its closing bracket, at most a few lines on.
      std::string call(line.substr(at));
      int depth = BracketDepth(call);
      // Stops once the brackets balance, or after eight further lines, so a bracket inside a
      // literal that upsets the count cannot make the call run on through the file.
      for (size_t j = i + 1; depth > 0 && j < lines.size() && j <= i + 8; ++j) {
        const std::string_view more = Trim(lines[j]);
        call += more;
        depth += BracketDepth(more);
      }
      // Only the literals are searched: the same words in a comment or an identifier of the call
      // do not make it a site.
      site = SaysLeastForm(LiteralsLowered(call));
    }
    // The first line of a define is not taken by its template, but its continued lines are, and
    // these then mark the macro.
    site = site || (RunsLeastFormTemplate(line) && !IsBindingLine(line) && !line.starts_with("#"));
    if (!site) continue;
    if (!define.empty()) {
      // Only the name is kept here, since the second pass lists the places where the macro is
      // used.
      macros.insert(define);
      continue;
    }
    // Lines are counted from 1. A log call that spans several lines is placed at its first.
    sites.push_back({static_cast<u32>(i + 1), EnclosingFunction(lines, i), std::string(line)});
  }
  // Each use of a macro that holds a site is a site.
  for (const std::string& macro : macros) {
    bool in_definition = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string_view line = Trim(lines[i]);
      // The definition is skipped with its continued lines, or "#define NOTE(x)" would itself be
      // read as a use of NOTE.
      const bool starts_definition = line.starts_with("#") && line.find(macro) != std::string_view::npos &&
                                     StartsWithWord(Trim(line.substr(1)), "define");
      if (starts_definition || in_definition) {
        in_definition = line.ends_with('\\');
        continue;
      }
      if (line.starts_with("//")) continue;
      for (size_t at = line.find(macro + "("); at != std::string_view::npos; at = line.find(macro + "(", at + 1)) {
        // Passes over a longer name that ends in the macro's, as MYNOTE( does for NOTE(. The break
        // below gives at most one site per macro and line.
        if (at > 0 && IsIdentifierChar(line[at - 1])) continue;
        sites.push_back({static_cast<u32>(i + 1), EnclosingFunction(lines, i), std::string(line)});
        break;
      }
    }
  }
  // The second pass appends its sites after those of the first, so they are put back in line
  // order, which MarkLeastFormSites relies on when it hands out spare notes.
  std::sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
  return sites;
}

// Sorts the sites in one file's text into those of bound bodies, those of host functions with a
// note, and those left unmarked. `path` is compared as it stands, so it must be spelt as
// SourcePath gives it.
MarkedSites MarkLeastFormSites(std::string_view path, std::string_view text, std::span<const BindingRecord> bindings,
                               std::span<const least::LeastFormNote> notes, std::string_view root) {
  // The bodies this file binds at guest addresses, by their functions' names.
  std::map<std::string_view, std::vector<u32>> bound;
  for (const BindingRecord& b : bindings) {
    if (b.kind != BindingKind::kBody || b.name == nullptr || IsLeastFormTemplate(b)) continue;
    // One function may be bound at several addresses, so each name keeps a list.
    if (SourcePath(b.file != nullptr ? b.file : "", root) == path) bound[FunctionName(b.name)].push_back(b.address);
  }
  // The named notes of this file: host notes, and the notes of addressed
  // least forms that name their logging body. Only a host note that names no
  // site marks another one.
  std::vector<std::string> names;
  // Runs parallel to `names`: the entry at an index tells whether that note is a host note.
  std::vector<bool> host;
  for (const least::LeastFormNote* note : DistinctNotes(notes, root)) {
    if (note->name != nullptr && SourcePath(note->file != nullptr ? note->file : "", root) == path) {
      names.emplace_back(note->name);
      host.push_back(note->address == 0);
    }
  }
  MarkedSites marked;
  std::vector<const HostLeastFormSite*> unnamed;
  std::vector<bool> used(names.size(), false);
  const std::vector<HostLeastFormSite> sites = FindHostLeastFormSites(text);
  for (const HostLeastFormSite& site : sites) {
    // A site at namespace scope has an empty function name, which must match neither a body nor a
    // note.
    if (const auto body = bound.find(site.function); !site.function.empty() && body != bound.end()) {
      // A body's site: a note at its address marks it.
      for (const u32 address : body->second) {
        // A body with several sites, or a function bound at several addresses, still lists each
        // address once.
        if (std::find(marked.bodies.begin(), marked.bodies.end(), address) == marked.bodies.end()) {
          marked.bodies.push_back(address);
        }
      }
      continue;
    }
    if (!site.function.empty()) marked.host_functions.push_back({site.function, fmt::format("{}:{}", path, site.line)});
    const auto named = std::find(names.begin(), names.end(), site.function);
    if (!site.function.empty() && named != names.end()) {
      used[static_cast<size_t>(named - names.begin())] = true;
    } else {
      // Points into `sites`, which is const and stays alive to the end of the function.
      unnamed.push_back(&site);
    }
  }
  size_t spare = 0;
  // Counts the host notes that no site matched by name. Each covers one unnamed site in line
  // order: with 1 spare note and 3 such sites, the first passes as marked and the other two are
  // reported.
  for (size_t i = 0; i < names.size(); ++i) spare += host[i] && !used[i] ? 1 : 0;
  for (const HostLeastFormSite* site : unnamed) {
    if (spare > 0) {
      --spare;
      continue;
    }
    marked.unmarked.push_back(fmt::format("{}:{}: host least form{}{} marked by no GUEST_HOST_LEAST_FORM: {}", path,
                                          site->line, site->function.empty() ? "" : " in ", site->function, site->text));
  }
  return marked;
}

// Checks both ways: a body listed in `self_noted` or `logging` must be a template or have a note
// at its address, and an address in `self_noted` must have a body bound.
std::vector<std::string> UnmarkedLeastFormBodies(std::span<const BindingRecord> bindings,
                                                 std::span<const least::LeastFormNote> notes,
                                                 std::span<const u32> self_noted, std::span<const u32> logging,
                                                 std::string_view root) {
  const std::map<u32, const least::LeastFormNote*> by_address = NotesByAddress(DistinctNotes(notes, root));
  const std::set<u32> noting(self_noted.begin(), self_noted.end());
  const std::set<u32> logs(logging.begin(), logging.end());
  std::set<u32> bodies;
  std::map<u32, std::string> faults;  // in address order
  for (const BindingRecord& b : bindings) {
    if (b.kind != BindingKind::kBody) continue;
    // Comes before the marked bodies are passed over, so the loop below knows them as bound too.
    bodies.insert(b.address);
    if (IsLeastFormTemplate(b) || by_address.contains(b.address)) continue;
    // For an address in both lists the message says that the body notes itself.
    const bool notes_itself = noting.contains(b.address);
    if (!notes_itself && !logs.contains(b.address)) continue;
    faults.emplace(b.address,
                   fmt::format("{} is bound at {:08X} ({}:{}) and {} a least form, but no note marks it: mark it at its "
                               "address (GUEST_LEAST_FORM_BODY) with why it stands, or let it do its work",
                               b.name != nullptr ? b.name : "?", b.address,
                               SourcePath(b.file != nullptr ? b.file : "", root), b.line,
                               notes_itself ? "notes itself" : "logs itself"));
  }
  // Adds only addresses without a body, while the loop above adds only those with one, so the two
  // never compete for a key in `faults`.
  for (const u32 address : noting) {
    if (!bodies.contains(address)) {
      faults.emplace(address, fmt::format("the routine at {:08X} is noted not translated, but no body is bound there: "
                                          "only the body bound at an address notes that address",
                                          address));
    }
  }
  std::vector<std::string> out;
  for (auto& [address, fault] : faults) out.push_back(std::move(fault));
  return out;
}

}  // namespace corvale::guest
