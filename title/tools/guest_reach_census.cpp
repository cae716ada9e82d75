// The census of guest/'s host functions that no path of the program reaches.
// It reads what the linker removed when it linked the program once more with
// unused sections collected (scripts/reach-link: every guest library whole,
// the roots the program's entry and the title's start), keeps the functions
// of guest/ among them (each compiled into a section of its own), and takes
// away those that a reached function of the same object holds inlined (the
// objects' debug information says so). An inline function or a template of
// guest/ (a weak symbol, one copy in each object that uses it) counts once,
// under the file that declares it, when the link kept no copy of it and no
// reached function of any of the link's objects holds it inlined; one of the
// system's libraries instantiated for guest code (a container's member) is
// not counted: it is reached when what uses it is. What stays is reached by
// tests alone, or by nothing. Each is counted under its folder, with whether
// the list of reasons (a checked-in file: "name: why no caller is given" a
// line, the name a function's or a source file's, for every unreached
// function of the file) gives it. One that the debug information says was
// inlined but not into what (a body that left no instruction, or a copy that
// went with a caller the compiler dropped) is counted only when the list
// names it.
//
//   guest_reach_census REMOVED-SECTIONS SOURCE-ROOT REASONS OUTPUT ROOT-SYMBOL
//
// Run in the build folder (the linker names the objects relative to it).
// Exits 1, writing nothing, when the title's start (ROOT-SYMBOL) is among
// what the linker removed or no object could be read; a listed name that is
// reached now is named in the census, so that it leaves the list.
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace {

// One object as the linker names it: an archive and a member, or a file.
struct ObjectName {
  std::string archive;  // empty for a plain object file
  std::string member;
  bool operator<(const ObjectName& other) const {
    return archive != other.archive ? archive < other.archive : member < other.member;
  }
};

ObjectName ParseObjectName(std::string_view file) {
  const size_t open = file.find('(');
  if (open == std::string_view::npos || !file.ends_with(')')) return {std::string(), std::string(file)};
  return {std::string(file.substr(0, open)), std::string(file.substr(open + 1, file.size() - open - 2))};
}

// What the linker removed from one object: the symbols of its function
// sections (".text.<symbol>", without a group's name), and whether its
// guest-body section went too.
struct Removed {
  std::set<std::string> functions;
  bool guest_bodies = false;
};

// What the link did: the sections it removed by object, the objects and
// archives it was given, and the functions of global or weak symbols that it
// kept.
struct Link {
  std::map<ObjectName, Removed> removed;
  std::vector<std::string> linked;
  std::set<std::string> kept;
};

// The linker's lines "removing unused section '<section>' in file '<file>'",
// and reach-link's "linked '<file>'" and "kept function '<symbol>'".
Link ReadLink(const char* path, bool& ok) {
  Link link;
  std::map<ObjectName, Removed>& removed = link.removed;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kLinked = "linked '", kKept = "kept function '";
    if (line.size() > kLinked.size() && line.starts_with(kLinked) && line.back() == '\'') {
      link.linked.push_back(line.substr(kLinked.size(), line.size() - kLinked.size() - 1));
      continue;
    }
    if (line.size() > kKept.size() && line.starts_with(kKept) && line.back() == '\'') {
      link.kept.insert(line.substr(kKept.size(), line.size() - kKept.size() - 1));
      continue;
    }
    constexpr std::string_view kSection = "removing unused section '", kFile = "' in file '";
    const size_t at = line.find(kSection);
    if (at == std::string::npos) continue;
    const size_t name_start = at + kSection.size();
    const size_t file_at = line.find(kFile, name_start);
    if (file_at == std::string::npos || line.back() != '\'') continue;
    const std::string section = line.substr(name_start, file_at - name_start);
    const std::string file = line.substr(file_at + kFile.size(), line.size() - file_at - kFile.size() - 1);
    Removed& r = removed[ParseObjectName(file)];
    if (section == "qelguest") {
      r.guest_bodies = true;
    } else if (section.starts_with(".text.")) {
      // A group's section carries the group's name in brackets; its symbol is
      // the section's name before them. A cold function (and a function's
      // cold part) lies in ".text.unlikely.<symbol>", a hot one in
      // ".text.hot.<symbol>", a static initialiser or finaliser in
      // ".text.startup.<symbol>" or ".text.exit.<symbol>": no symbol holds a
      // dot, so the word before it is the compiler's.
      std::string symbol = section.substr(6);
      for (const std::string_view kind : {"unlikely.", "hot.", "startup.", "exit."}) {
        if (symbol.starts_with(kind)) {
          symbol.erase(0, kind.size());
          break;
        }
      }
      if (const size_t bracket = symbol.find('['); bracket != std::string::npos) symbol.resize(bracket);
      r.functions.insert(std::move(symbol));
    }
  }
  return link;
}

std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text != nullptr ? std::string(text.get()) : symbol;
}

// A function's name as the list of reasons writes it: qualified, without its
// parameters and without the guest code's own namespace
// ("platform::SaveContentSelectDevice").
std::string ListedName(const std::string& demangled) {
  std::string name = demangled;
  int depth = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    // The parameter list is the first '(' outside template brackets that is
    // no "(anonymous namespace)".
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (name[i] == '(' && depth == 0 && name.compare(i, 21, "(anonymous namespace)") != 0) {
      name.resize(i);
      break;
    }
  }
  constexpr std::string_view kPrefix = "corvale::guest::";
  if (name.starts_with(kPrefix)) name.erase(0, kPrefix.size());
  return name;
}

// A function that the linker removed: its symbol, its listed name and its
// source file below the source tree.
struct Unreached {
  std::string symbol;
  std::string name;
  std::string source;
  bool untraced = false;  // inlined somewhere, leaving no instruction to say where: counted only when listed
  bool weak = false;      // an inline function or a template: one copy in each object that uses it
};

std::string LinkageName(Dwarf_Die* die) {
  Dwarf_Attribute attribute;
  for (const int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name}) {
    if (dwarf_attr_integrate(die, at, &attribute) != nullptr) {
      if (const char* text = dwarf_formstring(&attribute)) return text;
    }
  }
  return {};
}

bool IsConcrete(Dwarf_Die* die) {
  Dwarf_Addr low = 0;
  return dwarf_lowpc(die, &low) == 0 || dwarf_hasattr(die, DW_AT_ranges);
}

// A function's abstract instance in its unit ("@" and the instance's
// offset), which its inlined copies and its own body name; empty when it has
// none. A function of internal linkage carries no linkage name in the
// debug information the build writes: it is known by this.
std::string Origin(Dwarf_Die* die) {
  Dwarf_Attribute attribute;
  Dwarf_Die origin;
  if (dwarf_attr(die, DW_AT_abstract_origin, &attribute) == nullptr || dwarf_formref_die(&attribute, &origin) == nullptr) {
    return {};
  }
  return "@" + std::to_string(dwarf_dieoffset(&origin));
}

// The functions that `die`'s subtree holds inlined, by their linkage names
// and their abstract instances.
void CollectInlined(Dwarf_Die* die, std::set<std::string>& inlined) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    if (dwarf_tag(&child) == DW_TAG_inlined_subroutine) {
      inlined.insert(LinkageName(&child));
      if (std::string origin = Origin(&child); !origin.empty()) inlined.insert(std::move(origin));
    }
    CollectInlined(&child, inlined);
  } while (dwarf_siblingof(&child, &child) == 0);
}

// What a unit's debug information says of inlining: the functions that a
// kept function holds inlined (reached), those that only removed functions
// hold, and those inlined somewhere at all (an abstract instance), each by
// its linkage name and by its abstract instance; and the abstract instance
// of each function of the object that has a body of its own. An inlined
// body that leaves no instruction leaves no record of where it went.
struct Inlining {
  std::map<std::string, std::string> origin_of;  // symbol -> its abstract instance
  std::set<std::string> into_kept, into_removed, inlined;
  void Add(const Inlining& other) {
    into_kept.insert(other.into_kept.begin(), other.into_kept.end());
    into_removed.insert(other.into_removed.begin(), other.into_removed.end());
    inlined.insert(other.inlined.begin(), other.inlined.end());
  }
};

// A file the debug information names, as an absolute path (the compiler may
// name it relative to the folder it ran in). A compiler cache shared between
// checkouts hands out objects compiled in another checkout, whose build
// folder they keep as the unit's: so a relative name (../../guest/...) is
// first looked for below `root`, by its longest tail that names a file
// there, and only then taken from the folder the unit names (`folder`).
std::string SourcePath(const char* name, const char* folder, const std::string& root) {
  std::filesystem::path path(name);
  if (!path.is_relative()) return path.lexically_normal().generic_string();
  const std::filesystem::path normal = path.lexically_normal();
  for (auto from = normal.begin(); from != normal.end(); ++from) {
    if (*from == "..") continue;
    std::filesystem::path tail;
    for (auto part = from; part != normal.end(); ++part) tail /= *part;
    if (std::filesystem::is_regular_file(std::filesystem::path(root) / tail)) {
      return (std::filesystem::path(root) / tail).lexically_normal().generic_string();
    }
  }
  if (folder != nullptr) path = std::filesystem::path(folder) / path;
  return path.lexically_normal().generic_string();
}

// How a unit's functions are told kept or removed: a function of a global or
// weak symbol by whether the link kept that symbol (a weak one's copy in
// this object may be a duplicate the linker dropped for another's), one of
// the object's own by its section, a guest body by the guest-body section.
struct Kept {
  const Removed& removed;
  const std::set<std::string>& exported;  // the object's global and weak function symbols
  const std::set<std::string>& link;      // what the link kept of those
  bool operator()(const std::string& name) const {
    if (name.starts_with("qelguest_")) return !removed.guest_bodies;
    return exported.contains(name) ? link.contains(name) : !removed.functions.contains(name);
  }
};

// Where a concrete function starts: its low address, else the start of its
// first address range. False when the debug information gives neither.
bool EntryAddress(Dwarf_Die* die, Dwarf_Addr& start) {
  if (dwarf_lowpc(die, &start) == 0) return true;
  Dwarf_Addr base = 0, end = 0;
  return dwarf_ranges(die, 0, &base, &start, &end) > 0;
}

// Walks the functions of a unit (nested ones too): whether the linker kept a
// concrete one decides where what it holds inlined counts. The files that
// declare the functions named in `declared` are filled in.
void CollectInlining(Dwarf_Die* die, const Kept& kept, Inlining& inlining, std::map<std::string, std::string>& declared,
                     const char* folder, const std::string& root, const std::map<Dwarf_Addr, std::string>& at,
                     Dwarf_Addr bias) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_subprogram && IsConcrete(&child)) {
      std::string name = LinkageName(&child);
      // One with no linkage name (of internal linkage) is its symbol at its
      // address: its low address, or, for a function split into a hot and a
      // cold part (address ranges and no low address), the start of its
      // first range, where its symbol stands.
      Dwarf_Addr low = 0;
      Dwarf_Attribute attribute;
      if (dwarf_attr_integrate(&child, DW_AT_linkage_name, &attribute) == nullptr && EntryAddress(&child, low)) {
        if (const auto symbol = at.find(low + bias); symbol != at.end()) name = symbol->second;
      }
      if (std::string origin = Origin(&child); !origin.empty()) inlining.origin_of.emplace(name, std::move(origin));
      CollectInlined(&child, kept(name) ? inlining.into_kept : inlining.into_removed);
      if (const auto wanted = declared.find(name); wanted != declared.end() && wanted->second.empty()) {
        if (const char* file = dwarf_decl_file(&child)) wanted->second = SourcePath(file, folder, root);
      }
    } else if (tag == DW_TAG_subprogram) {
      Dwarf_Word how = 0;
      Dwarf_Attribute attribute;
      if (dwarf_attr(&child, DW_AT_inline, &attribute) != nullptr && dwarf_formudata(&attribute, &how) == 0 &&
          (how == DW_INL_inlined || how == DW_INL_declared_inlined)) {
        inlining.inlined.insert(LinkageName(&child));
        inlining.inlined.insert("@" + std::to_string(dwarf_dieoffset(&child)));
      }
    } else if (tag == DW_TAG_namespace || tag == DW_TAG_structure_type || tag == DW_TAG_class_type) {
      CollectInlining(&child, kept, inlining, declared, folder, root, at, bias);
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The C++ source a unit was compiled from, as an absolute path; empty for a
// unit of another source.
std::string UnitSource(Dwarf_Die* unit, const std::string& root) {
  const char* name = dwarf_diename(unit);
  if (name == nullptr || !std::string_view(name).ends_with(".cpp")) return {};
  Dwarf_Attribute attribute;
  const char* folder = dwarf_attr(unit, DW_AT_comp_dir, &attribute) != nullptr ? dwarf_formstring(&attribute) : nullptr;
  return SourcePath(name, folder, root);
}

// A weak function that the link removed from an object, and where it is
// declared (empty: nothing says).
struct RemovedWeak {
  std::string declared;
  std::string unit;  // the source of the first object that held a copy
};

// What one object (a module of libdwfl, which applies the object's
// relocations to its debug information) tells: its own functions (global
// and local symbols) that no path reaches, being its removed function
// sections, unless a kept function of the object holds them inlined; the
// weak functions it held a removed copy of, which the link kept nowhere; and
// what its units hold inlined. An object the link did not take (an
// archive's member that nothing asked for: none of its sections removed and
// none of its symbols kept) tells nothing. `source` is the unit's file.
bool ExamineObject(Dwfl_Module* module, const Removed& removed, const std::set<std::string>& link,
                   const std::string& root, std::vector<Unreached>& out, std::map<std::string, RemovedWeak>& weak,
                   Inlining& everywhere, std::string& source, bool named) {
  std::set<std::string> candidates, exported;
  std::map<std::string, std::string> declared;
  std::map<Dwarf_Addr, std::string> at;  // the object's functions by address
  const int symbols = dwfl_module_getsymtab(module);
  if (symbols < 0) return false;
  bool taken = named;
  for (int i = 0; i < symbols; ++i) {
    GElf_Sym symbol;
    GElf_Addr address = 0;
    GElf_Word section = 0;
    const char* name = dwfl_module_getsym_info(module, i, &symbol, &address, &section, nullptr, nullptr);
    if (name == nullptr || GELF_ST_TYPE(symbol.st_info) != STT_FUNC || section == SHN_UNDEF) continue;
    const int binding = GELF_ST_BIND(symbol.st_info);
    if (binding == STB_LOCAL) at.emplace(address, name);
    if (binding == STB_GLOBAL || binding == STB_WEAK) {
      exported.insert(name);
      taken = taken || link.contains(name);
    }
    if (std::strchr(name, '.') != nullptr || !removed.functions.contains(name)) continue;
    if (binding == STB_GLOBAL || binding == STB_LOCAL) candidates.insert(name);
    // A weak copy the link kept elsewhere is reached there.
    if (binding == STB_WEAK && !link.contains(name)) declared.emplace(name, std::string());
  }
  if (!taken) return true;
  Inlining inlining;
  const Kept kept{removed, exported, link};
  Dwarf_Addr bias = 0;
  bool any = false;
  for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit != nullptr;
       unit = dwfl_module_nextcu(module, unit, &bias)) {
    any = true;
    if (source.empty()) source = UnitSource(unit, root);
    Dwarf_Attribute attribute;
    const char* folder = dwarf_attr(unit, DW_AT_comp_dir, &attribute) != nullptr ? dwarf_formstring(&attribute) : nullptr;
    CollectInlining(unit, kept, inlining, declared, folder, root, at, bias);
  }
  if (!any) return symbols == 0 || (candidates.empty() && declared.empty());
  everywhere.Add(inlining);
  for (const auto& [symbol, file] : declared) {
    RemovedWeak& w = weak[symbol];
    if (w.declared.empty()) w.declared = file;
    if (w.unit.empty()) w.unit = source;
  }
  for (const std::string& symbol : candidates) {
    const auto origin = inlining.origin_of.find(symbol);
    const auto holds = [&](const std::set<std::string>& names) {
      return names.contains(symbol) || (origin != inlining.origin_of.end() && names.contains(origin->second));
    };
    if (holds(inlining.into_kept)) continue;
    // Inlined with no record of where: its callers cannot be told apart.
    const bool untraced = holds(inlining.inlined) && !holds(inlining.into_removed);
    out.push_back({symbol, ListedName(Demangled(symbol)), source, untraced});
  }
  return true;
}
// The objects of one archive (or one object file) as libdwfl reports them,
// each with its member's name; false when the file cannot be read.
template <typename Examine>
bool ForEachObject(const std::string& path, Examine examine) {
  static char* debuginfo_path = nullptr;
  static const Dwfl_Callbacks callbacks = {.find_elf = dwfl_build_id_find_elf,
                                           .find_debuginfo = dwfl_standard_find_debuginfo,
                                           .section_address = dwfl_offline_section_address,
                                           .debuginfo_path = &debuginfo_path};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  if (dwfl == nullptr) return false;
  const bool reported = dwfl_report_offline(dwfl, "o", path.c_str(), -1) != nullptr;
  dwfl_report_end(dwfl, nullptr, nullptr);
  struct Walk {
    Examine& examine;
    bool ok = true;
  } walk{examine};
  if (reported) {
    dwfl_getmodules(
        dwfl,
        [](Dwfl_Module* module, void**, const char* name, Dwarf_Addr, void* arg) -> int {
          auto& w = *static_cast<Walk*>(arg);
          std::string_view member = name != nullptr ? name : "";
          if (const size_t colon = member.find(':'); colon != std::string_view::npos) member.remove_prefix(colon + 1);
          w.ok = w.examine(module, member) && w.ok;
          return DWARF_CB_OK;
        },
        &walk, 0);
  }
  dwfl_end(dwfl);
  return reported && walk.ok;
}

// The folder a source counts under: guest/<area>.
std::string Folder(std::string_view source) {
  const size_t first = source.find('/');
  const size_t second = first == std::string_view::npos ? first : source.find('/', first + 1);
  return std::string(source.substr(0, second));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s REMOVED-SECTIONS SOURCE-ROOT REASONS OUTPUT ROOT-SYMBOL\n", argv[0]);
    return 2;
  }
  bool read = false;
  const Link link = ReadLink(argv[1], read);
  if (!read) {
    std::fprintf(stderr, "guest_reach_census: cannot read %s\n", argv[1]);
    return 1;
  }
  if (link.linked.empty() || link.kept.empty()) {
    std::fprintf(stderr,
                 "guest_reach_census: %s names no linked object or no kept function (an older scripts/reach-link "
                 "wrote it): link the program again\n",
                 argv[1]);
    return 1;
  }
  const std::map<ObjectName, Removed>& removed = link.removed;
  std::string root = std::filesystem::path(argv[2]).lexically_normal().generic_string();
  if (!root.ends_with('/')) root += '/';
  const std::string start = argv[5];

  // The list of reasons: "name: why" a line; # starts a comment.
  std::map<std::string, std::string> reasons;
  {
    std::ifstream in(argv[3]);
    if (!in) {
      std::fprintf(stderr, "guest_reach_census: cannot read %s\n", argv[3]);
      return 1;
    }
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      const size_t colon = line.find(": ");
      if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "guest_reach_census: %s:%u: a line must be a name, a colon and why\n", argv[3], number);
        return 1;
      }
      reasons.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
  }

  if (!link.kept.contains(start)) {
    std::fprintf(stderr, "guest_reach_census: the title's start %s is not in the program's link\n", start.c_str());
    return 1;
  }
  // The program's own objects and archives (the system's libraries are named
  // by absolute paths), each read whole: one with nothing removed may still
  // hold an inline function of guest/ inlined; which of them are guest/'s
  // their units' sources say.
  std::set<std::string> files;
  for (const std::string& file : link.linked) {
    if (!file.starts_with("/")) files.insert(file);
  }
  for (const auto& [object, what] : removed) {
    const std::string& file = object.archive.empty() ? object.member : object.archive;
    if (!file.starts_with("/")) files.insert(file);
  }
  std::vector<Unreached> unreached;
  std::map<std::string, RemovedWeak> weak;
  Inlining everywhere;
  const Removed nothing;
  for (const std::string& file : files) {
    const bool read_all = ForEachObject(file, [&](Dwfl_Module* module, std::string_view member) {
      const bool archive = file.ends_with(".a");
      const auto entry = removed.find(archive ? ObjectName{file, std::string(member)} : ObjectName{{}, file});
      const bool named = entry != removed.end() || !archive;
      std::vector<Unreached> found;
      std::string source;
      if (!ExamineObject(module, named && entry != removed.end() ? entry->second : nothing, link.kept, root, found,
                         weak, everywhere, source, named)) {
        return false;
      }
      if (source.starts_with(root)) source.erase(0, root.size());
      if (!source.starts_with("guest/")) return true;
      for (Unreached& u : found) {
        u.source = source;
        unreached.push_back(std::move(u));
      }
      return true;
    });
    if (!read_all) {
      std::fprintf(stderr, "guest_reach_census: cannot read the objects of %s\n", file.c_str());
      return 1;
    }
  }
  // A weak function counts once, under the file of guest/ that declares it
  // (else, with no file named, the first object's that held it, when it is
  // guest code's own); one that a reached function of any object holds
  // inlined is reached.
  for (const auto& [symbol, w] : weak) {
    if (everywhere.into_kept.contains(symbol)) continue;
    const std::string demangled = Demangled(symbol);
    if (w.declared.empty() && demangled.find("corvale::guest::") == std::string::npos) continue;
    std::string source = w.declared.empty() ? w.unit : w.declared;
    if (!source.starts_with(root)) continue;
    source.erase(0, root.size());
    if (!source.starts_with("guest/")) continue;
    const bool untraced = everywhere.inlined.contains(symbol) && !everywhere.into_removed.contains(symbol);
    unreached.push_back({symbol, ListedName(demangled), source, untraced, true});
  }

  struct Counts {
    unsigned unreached = 0, listed = 0;
  };
  unsigned weak_counted = 0;
  std::map<std::string, Counts> folders;
  Counts total;
  std::map<std::string, std::vector<const Unreached*>> not_listed;  // by folder
  std::set<std::string> named;
  std::vector<const Unreached*> untraced;
  // An untraced function is counted when the list gives a reason for it by
  // its name: the list says that no path calls it (its inlined copy went with
  // a caller the compiler dropped), which the debug information cannot tell.
  const auto counted = [&](const Unreached& u) { return !u.untraced || reasons.contains(u.name); };
  for (const Unreached& u : unreached) {
    if (!counted(u)) {
      untraced.push_back(&u);
      continue;
    }
    Counts& c = folders[Folder(u.source)];
    ++c.unreached;
    ++total.unreached;
    if (u.weak) ++weak_counted;
    named.insert(u.name);
    named.insert(u.source);
    // A reason given by the function's name, or for every function of its file.
    if (reasons.contains(u.name) || reasons.contains(u.source)) {
      ++c.listed;
      ++total.listed;
    } else {
      not_listed[Folder(u.source)].push_back(&u);
    }
  }

  std::string text =
      "Host functions of guest/ that no path of the program reaches (the program linked with its unused sections "
      "collected, from its entry and the title's start; a function inlined into a reached one is reached), per "
      "folder: how many, how many of them the list of reasons gives (why no caller is given), and how many it does "
      "not.\n";
  constexpr std::string_view kRow = "{:<16} {:>10} {:>8} {:>11}\n";
  text += fmt::format(kRow, "folder", "unreached", "listed", "not listed");
  for (const auto& [folder, c] : folders) text += fmt::format(kRow, folder, c.unreached, c.listed, c.unreached - c.listed);
  text += fmt::format(kRow, "total", total.unreached, total.listed, total.unreached - total.listed);
  text += fmt::format("{} host functions of guest/ that no path of the program reaches, {} of them with the reason no "
                      "caller is given and {} without.\n",
                      total.unreached, total.listed, total.unreached - total.listed);
  text += fmt::format("{} of them inline functions or templates, each counted once under the file that declares "
                      "it.\n",
                      weak_counted);
  // The functions themselves go to the list beside the census.
  const std::filesystem::path list_path = std::filesystem::path(argv[4]).replace_extension().string() + "_list.txt";
  text += fmt::format("Each of them, and what is not counted: {}\n", list_path.string());
  std::string list;
  for (const auto& [folder, functions] : not_listed) {
    list += fmt::format("Not listed in {}:\n", folder);
    for (const Unreached* u : functions) list += fmt::format("  {} ({})\n", u->name, u->source);
  }
  for (const Unreached& u : unreached) {
    if (counted(u) && (reasons.contains(u.name) || reasons.contains(u.source))) {
      list += fmt::format("Listed: {} ({}): {}\n", u.name, u.source,
                          reasons.contains(u.name) ? reasons.at(u.name) : reasons.at(u.source));
    }
  }
  if (!untraced.empty()) {
    text += fmt::format("Not counted: {} functions that the linker removed but that are inlined in their own "
                        "objects (an inline function or a template: in the link's objects), leaving no instruction "
                        "that says into what (a body that is a constant or nothing).\n",
                        untraced.size());
    list += "Not counted (inlined, leaving no instruction that says into what):\n";
    for (const Unreached* u : untraced) list += fmt::format("  {} ({})\n", u->name, u->source);
  }
  for (const auto& [name, why] : reasons) {
    if (!named.contains(name)) text += fmt::format("Listed but reached, or gone: {}: take it off the list.\n", name);
  }
  for (const auto& [path, content] : {std::pair{std::filesystem::path(argv[4]), &text}, std::pair{list_path, &list}}) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << *content;
    file.close();
    if (!file) {
      std::fprintf(stderr, "guest_reach_census: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  std::printf("guest_reach_census: %u host functions of guest/ that no path of the program reaches, %u of them listed "
              "with a reason (%s)\n",
              total.unreached, total.listed, argv[4]);
  return 0;
}

