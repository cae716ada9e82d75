// Writes the title's guest tables from the bindings linked into this program
// (every guest library, linked whole): the function table, the
// argument-register table and RegisterGuestFunctions, as one C++ file. Exits
// non-zero, writing nothing, when the bindings are inconsistent or a class
// row refers to something nothing binds or declares or calls a routine that
// nothing binds (guest/kit/references.h), or the routine and title-data
// declarations disagree with the bindings (guest/kit/routine.h), or a body
// bound at a guest address shows itself a least form (it notes itself not
// translated, or its source logs a least form) and no note marks it. Beside
// the tables it writes the census of the program's guest code
// (guest/kit/least_form_census.h) as <tables>_census.txt, and prints its totals.
// With --least-forms it writes nothing and prints the declared routines still
// bound to a least form, one a line, in address order. With --least-form-check
// SOURCE-FOLDER it writes nothing, prints every least form that does not say
// why it stands (host least forms found by what they log in the sources of
// guest/ and title/) and exits 1 when there is one. With --known-routines LIST
// after the output, it writes nothing and exits 1 when a known routine (LIST:
// an address and the routine's name a line) gives a least form away: a host
// least form with a known routine's name (its note's, or that of the function
// that holds it), or a bound body that is also marked a host least form. A further list, APART, gives the host least forms that
// share a known routine's name but are other routines ("Name: why" a line).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/binding.h"
#include "guest/kit/least_form_census.h"
#include "guest/kit/least_form_listing.h"
#include "guest/kit/references.h"

namespace {

// Every routine that a class row calls must be bound: a declaration alone
// (a neighbour's routine, a platform routine) leaves the call to stop the
// program where it runs. Each unbound call is named with its row.
bool RowCallsAreBound(std::span<const corvale::guest::ResolvedBinding> resolved) {
  const auto checked = corvale::guest::CheckRowCallsBound(resolved, corvale::guest::LinkedReferences());
  if (checked) return true;
  std::fprintf(stderr, "guest_table_gen: %s\n", checked.error().message.c_str());
  return false;
}

// The source tree as the compiler named it, for the census's folders.
constexpr std::string_view kSourceRoot = CORVALE_SOURCE_DIR "/";

// What the sources of guest/ and title/ show of the least forms: the host
// least forms that no note marks (per file), the host functions that hold a
// host least form's site, and the bodies bound at guest addresses that log
// themselves least forms.
struct SourceScan {
  std::vector<std::pair<std::string, std::vector<std::string>>> unmarked;
  std::vector<corvale::guest::HostLeastFormFunction> host_functions;
  std::vector<corvale::guest::u32> logging_bodies;
};

// Reads every source file of guest/ and title/ below `sources` (tests and
// tools left out) and marks its least-form sites; false when the folders
// cannot be read.
bool ScanSources(const std::filesystem::path& sources, SourceScan& scan) {
  const auto notes = corvale::guest::least::LinkedLeastFormNotes();
  const auto bindings = corvale::guest::LinkedBindings();
  std::vector<std::filesystem::path> files;
  for (const char* top : {"guest", "title"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(sources / top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (it->is_directory() && (name == "tests" || name == "testing" || name == "fuzz" || name == "tools")) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string extension = it->path().extension().string();
      if (it->is_regular_file() && (extension == ".cpp" || extension == ".h")) files.push_back(it->path());
    }
    if (error) {
      std::fprintf(stderr, "guest_table_gen: cannot read %s: %s\n", (sources / top).string().c_str(),
                   error.message().c_str());
      return false;
    }
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::string path = std::filesystem::relative(file, sources).generic_string();
    if (path == "guest/kit/least_forms.h") continue;  // the least forms' own templates
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corvale::guest::MarkedSites marked =
        corvale::guest::MarkLeastFormSites(path, text.str(), bindings, notes, kSourceRoot);
    if (!marked.unmarked.empty()) scan.unmarked.emplace_back(path, std::move(marked.unmarked));
    for (auto& function : marked.host_functions) scan.host_functions.push_back(std::move(function));
    scan.logging_bodies.insert(scan.logging_bodies.end(), marked.bodies.begin(), marked.bodies.end());
  }
  return true;
}

// The addresses that the program's bodies note not translated.
std::vector<corvale::guest::u32> SelfNotedAddresses() {
  std::vector<corvale::guest::u32> out;
  for (const auto& noted : corvale::guest::least::LinkedSelfNotedAddresses()) out.push_back(noted.address);
  return out;
}

// The bodies bound at guest addresses that show themselves least forms with
// no note to mark them, each on the error output; false when there is one.
bool BodiesPoseAsNoLeastForm(const SourceScan& scan, std::span<const corvale::guest::u32> self_noted) {
  const std::vector<std::string> faults = corvale::guest::UnmarkedLeastFormBodies(
      corvale::guest::LinkedBindings(), corvale::guest::least::LinkedLeastFormNotes(), self_noted, scan.logging_bodies,
      kSourceRoot);
  for (const std::string& fault : faults) std::fprintf(stderr, "guest_table_gen: %s\n", fault.c_str());
  return faults.empty();
}

// All that shows itself a least form: the bodies that note their address or
// that the sources show logging one.
std::vector<corvale::guest::u32> ShowingThemselves(const SourceScan& scan,
                                                  std::span<const corvale::guest::u32> self_noted) {
  std::vector<corvale::guest::u32> out(self_noted.begin(), self_noted.end());
  out.insert(out.end(), scan.logging_bodies.begin(), scan.logging_bodies.end());
  return out;
}

// The census beside the tables at `tables` (guest_tables.cpp gives
// guest_tables_census.txt), and its totals on the build's output. The host
// least forms that no note marks are counted from the sources the program was
// built from.
bool WriteCensus(const std::filesystem::path& tables, const SourceScan& scan,
                 std::span<const corvale::guest::u32> self_noted) {
  corvale::guest::Census census =
      corvale::guest::TakeCensus(corvale::guest::LinkedBindings(), corvale::guest::least::LinkedLeastFormNotes(),
                                 kSourceRoot, ShowingThemselves(scan, self_noted));
  for (const auto& [path, faults] : scan.unmarked) {
    corvale::guest::AddUnmarkedHostLeastForms(census, path, static_cast<corvale::guest::u32>(faults.size()));
  }
  const std::filesystem::path path = tables.parent_path() / (tables.stem().string() + "_census.txt");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << corvale::guest::FormatCensus(census);
  file.close();
  if (!file) {
    std::fprintf(stderr, "guest_table_gen: cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("guest_table_gen: census: %s (%s)\n", corvale::guest::CensusSummary(census).c_str(), path.string().c_str());
  return true;
}

// Every least form that says no reason: the addressed ones from the bindings
// and notes, the host ones from what the sources of guest/ and title/ log, and
// the bodies that show themselves least forms with no note.
int CheckLeastFormReasons(const SourceScan& scan, std::span<const corvale::guest::u32> self_noted) {
  std::vector<std::string> faults = corvale::guest::LeastFormsWithoutReason(
      corvale::guest::LinkedBindings(), corvale::guest::least::LinkedLeastFormNotes(), kSourceRoot);
  for (std::string& fault : corvale::guest::UnmarkedLeastFormBodies(corvale::guest::LinkedBindings(),
                                                                    corvale::guest::least::LinkedLeastFormNotes(),
                                                                    self_noted, scan.logging_bodies, kSourceRoot)) {
    faults.push_back(std::move(fault));
  }
  size_t host = 0;
  for (const auto& [path, found] : scan.unmarked) {
    host += found.size();
    faults.insert(faults.end(), found.begin(), found.end());
  }
  for (const std::string& fault : faults) std::printf("%s\n", fault.c_str());
  if (faults.empty()) {
    std::printf("guest_table_gen: every least form says why it stands\n");
    return 0;
  }
  std::printf("guest_table_gen: %zu least forms say no reason (%zu of them host least forms)\n", faults.size(), host);
  return 1;
}

// Runs `take` on each line of a list file that holds something (its text
// from the first non-blank, with the line's number), passing over empty lines
// and lines starting with #; false when the file cannot be read or `take`
// refuses a line (it says why).
template <typename Take>
bool ForEachListLine(const char* path, Take take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "guest_table_gen: cannot read %s\n", path);
    return false;
  }
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    if (!take(std::string_view(line).substr(start), number)) return false;
  }
  return true;
}

// The addresses of a list file, one a line, each "0x" and eight hex digits,
// with the rest of the line kept as its text (a reason); empty lines and
// lines starting with # are passed over. False, with a message naming the
// file and line, when the file cannot be read or a line holds no address.
bool ReadAddressList(const char* path, std::vector<std::pair<corvale::guest::u32, std::string>>& out) {
  return ForEachListLine(path, [&](std::string_view rest, unsigned number) {
    corvale::guest::u32 address = 0;
    bool ok = rest.size() >= 10 && rest.substr(0, 2) == "0x" && (rest.size() == 10 || rest[10] == ' ' || rest[10] == '\t' || rest[10] == '\r');
    for (size_t i = 2; ok && i < 10; ++i) {
      const char c = rest[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      ok = digit >= 0;
      address = address << 4 | static_cast<corvale::guest::u32>(digit);
    }
    if (!ok) {
      std::fprintf(stderr, "guest_table_gen: %s:%u: a line must start with an address such as 0x82100000\n", path, number);
      return false;
    }
    std::string text(rest.substr(10));
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r");
    out.emplace_back(address, first == std::string::npos ? std::string() : text.substr(first, last - first + 1));
    return true;
  });
}

// The least forms and platform stand-ins bound at the addresses of
// `addresses_path`, one a line; those that `known_path` lists are shown with
// its reason. Exits 1 when one stands that the known list does not give, or
// when a listed address that the known list gives holds its own body now (it
// is named, so that it leaves the known list).
int CheckLeastFormsAt(const char* addresses_path, const char* known_path) {
  std::vector<std::pair<corvale::guest::u32, std::string>> listed, known_list;
  if (!ReadAddressList(addresses_path, listed) || !ReadAddressList(known_path, known_list)) return 2;
  std::vector<corvale::guest::u32> addresses;
  for (const auto& [address, text] : listed) addresses.push_back(address);
  std::map<corvale::guest::u32, std::string> known(known_list.begin(), known_list.end());
  const std::vector<corvale::guest::StandingLeastForm> standing = corvale::guest::LeastFormsAt(
      corvale::guest::LinkedBindings(), corvale::guest::least::LinkedLeastFormNotes(), addresses, kSourceRoot);
  size_t unknown = 0;
  for (const corvale::guest::StandingLeastForm& f : standing) {
    const auto reason = known.find(f.address);
    std::printf("%08X %s %s (%s)%s%s\n", f.address, f.stand_in ? "stand-in" : "least form", f.name.c_str(),
                f.place.c_str(), reason != known.end() ? ": known: " : "",
                reason != known.end() ? reason->second.c_str() : "");
    if (reason == known.end()) {
      ++unknown;
    } else {
      known.erase(reason);
    }
  }
  // What is left of the known list and was asked about holds its body now;
  // the known addresses that were not asked about say nothing here.
  const std::set<corvale::guest::u32> asked(addresses.begin(), addresses.end());
  size_t stale = 0;
  for (const auto& [address, reason] : known) {
    if (!asked.contains(address)) continue;
    std::printf("%08X holds no least form or stand-in now: take it off %s\n", address, known_path);
    ++stale;
  }
  std::printf("guest_table_gen: %zu of %zu listed addresses hold a least form or stand-in, %zu of them not known, "
              "%zu known that hold their bodies\n",
              standing.size(), addresses.size(), unknown, stale);
  return unknown == 0 && stale == 0 ? 0 : 1;
}

// The least forms that the known routines of `path` give away, each on the
// error output; false when there is one or the list cannot be read. A line
// without a name (an address alone) names no routine.
bool KnownRoutinesHoldNoLeastForm(const char* path, const char* apart_path,
                                  std::span<const corvale::guest::HostLeastFormFunction> functions) {
  std::vector<std::pair<corvale::guest::u32, std::string>> listed;
  if (!ReadAddressList(path, listed)) return false;
  std::vector<std::string> apart;
  if (apart_path != nullptr && !ForEachListLine(apart_path, [&](std::string_view rest, unsigned number) {
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos || colon == 0 || rest.find_first_not_of(" \t\r", colon + 1) == std::string_view::npos) {
          std::fprintf(stderr, "guest_table_gen: %s:%u: a line must be a name, a colon and why\n", apart_path, number);
          return false;
        }
        apart.emplace_back(rest.substr(0, colon));
        return true;
      })) {
    return false;
  }
  std::vector<corvale::guest::KnownRoutine> known;
  for (auto& [address, text] : listed) {
    const std::string name = text.substr(0, text.find_first_of(" \t"));
    if (!name.empty()) known.push_back({address, name});
  }
  const std::vector<std::string> faults = corvale::guest::LeastFormsOfKnownRoutines(
      corvale::guest::LinkedBindings(), corvale::guest::least::LinkedLeastFormNotes(), known, apart, kSourceRoot,
      functions);
  for (const std::string& fault : faults) std::fprintf(stderr, "guest_table_gen: %s\n", fault.c_str());
  return faults.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const bool least_forms = argc == 2 && std::string_view(argv[1]) == "--least-forms";
  const bool least_form_check = argc == 3 && std::string_view(argv[1]) == "--least-form-check";
  const bool least_forms_at = argc == 4 && std::string_view(argv[1]) == "--least-forms-at";
  const bool known_routines = (argc == 4 || argc == 5) && std::string_view(argv[2]) == "--known-routines";
  if ((argc != 2 && !least_form_check && !least_forms_at && !known_routines) || std::string_view(argv[1]) == "--help") {
    std::fprintf(stderr,
                 "usage: %s OUTPUT.cpp [--known-routines LIST [APART]]   (LIST: a routine's address and name a line;\n"
                 "           fail on a host least form with a listed name, unless APART gives it (\"Name: why\" a\n"
                 "           line), or a bound body marked a host least form)\n"
                 "       %s --least-forms   list the declared routines still bound to a least form\n"
                 "       %s --least-form-check SOURCE-FOLDER   list the least forms that say no reason\n"
                 "       %s --least-forms-at ADDRESSES KNOWN   list the least forms and platform stand-ins at the\n"
                 "           addresses of ADDRESSES; fail on one that KNOWN (address and reason a line) does not give\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  auto resolved = corvale::guest::ResolveBindings(corvale::guest::LinkedBindings());
  if (!resolved) {
    std::fprintf(stderr, "guest_table_gen: %s\n", resolved.error().message.c_str());
    return 1;
  }
  if (auto checked = corvale::guest::CheckReferences(*resolved, corvale::guest::LinkedReferences(),
                                                           corvale::guest::LinkedDeclarations()); !checked) {
    std::fprintf(stderr, "guest_table_gen: %s\n", checked.error().message.c_str());
    return 1;
  }
  if (auto checked = corvale::guest::CheckDeclarations(*resolved, corvale::guest::LinkedDeclarations()); !checked) {
    std::fprintf(stderr, "guest_table_gen: %s\n", checked.error().message.c_str());
    return 1;
  }
  if (!RowCallsAreBound(*resolved)) return 1;

  if (least_forms_at) return CheckLeastFormsAt(argv[2], argv[3]);
  if (least_forms) {
    const auto waiting = corvale::guest::DeclarationsOnLeastForms(*resolved, corvale::guest::LinkedDeclarations());
    for (const corvale::guest::DeclarationRecord* d : waiting) {
      std::printf("%08X %s (%s:%u)\n", d->address, d->name, d->file, d->line);
    }
    std::printf("%zu declared routines are bound to least forms\n", waiting.size());
    return 0;
  }
  SourceScan scan;
  if (!ScanSources(least_form_check ? std::filesystem::path(argv[2]) : std::filesystem::path(CORVALE_SOURCE_DIR), scan)) {
    return 2;
  }
  const std::vector<corvale::guest::u32> self_noted = SelfNotedAddresses();
  if (least_form_check) return CheckLeastFormReasons(scan, self_noted);
  // A body that shows itself a least form counts as one only when a note
  // marks it, so an unmarked one stops the build.
  if (!BodiesPoseAsNoLeastForm(scan, self_noted)) return 1;
  if (known_routines && !KnownRoutinesHoldNoLeastForm(argv[3], argc == 5 ? argv[4] : nullptr, scan.host_functions)) {
    return 1;
  }

  std::string out;
  out += "// Generated by guest_table_gen from the program's guest bindings. Do not edit.\n";
  out += "#include \"title/guest_image.h\"\n\n";
  out += "extern \"C\" {\n";
  for (const auto& b : *resolved) out += fmt::format("void {}(qel::ppc::PPCContext&, uint8_t*);\n", b.symbol);
  for (const auto& b : *resolved) {
    if (b.kind == corvale::guest::BindingKind::kOverride && b.body != nullptr) {
      out += fmt::format("void {}(qel::ppc::PPCContext&, uint8_t*);\n", b.body->symbol);
    }
  }
  out += "}\n\nnamespace corvale {\n\n";

  out += "constinit const qel::ppc::PPCFuncMapping GuestFunctionTable[] = {\n";
  for (const auto& b : *resolved) out += fmt::format("    {{0x{:08X}, 0, &{}}},  // {}\n", b.address, b.symbol, b.name);
  out += "    {0, 0, nullptr},\n};\n\n";

  out += "constinit const qel::ppc::PPCArgumentMask GuestArgumentRegisterTable[] = {\n";
  for (const auto& b : *resolved) {
    if (b.mask != 0) out += fmt::format("    {{0x{:08X}, 0x{:X}}},\n", b.address, b.mask);
  }
  out += "    {0, 0},\n};\n\n";

  // The bodies that overrides take the place of. An override runs its body by
  // name, and no other table names the body, so this one links it in.
  out += "extern const qel::ppc::PPCFuncMapping GuestOverriddenBodyTable[];\n";
  out += "constinit const qel::ppc::PPCFuncMapping GuestOverriddenBodyTable[] = {\n";
  for (const auto& b : *resolved) {
    if (b.kind == corvale::guest::BindingKind::kOverride && b.body != nullptr) {
      out += fmt::format("    {{0x{:08X}, 0, &{}}},  // {}\n", b.address, b.body->symbol, b.body->name);
    }
  }
  out += "    {0, 0, nullptr},\n};\n\n";
  out += "bool RegisterGuestFunctions(GuestFunctionRegistrar& registrar) {\n";
  if (resolved->empty()) {
    out += "  (void)registrar;\n  return false;\n";
  } else {
    for (size_t i = 0; i + 1 < resolved->size(); ++i) {
      out += fmt::format("  registrar.RegisterFunction(0x{:08X}, &{});\n", (*resolved)[i].address, (*resolved)[i].symbol);
    }
    out += fmt::format("  return registrar.RegisterFunction(0x{:08X}, &{});\n", resolved->back().address,
                       resolved->back().symbol);
  }
  out += "}\n\n}  // namespace corvale\n";

  if (!WriteCensus(argv[1], scan, self_noted)) return 1;

  // Leave an unchanged file alone, so that nothing rebuilds for it.
  std::ifstream existing(argv[1], std::ios::binary);
  std::stringstream current;
  current << existing.rdbuf();
  if (existing && current.str() == out) return 0;
  existing.close();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "guest_table_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "guest_table_gen: %zu guest functions\n", resolved->size());
  return 0;
}
