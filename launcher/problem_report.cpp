#include "launcher/problem_report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/install/folders.h"
#include "launcher/install/install_record.h"
#include "launcher/log.h"
#include "launcher/settings_lines.h"
#include "launcher/updater/version.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {
namespace fs = std::filesystem;
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from) {
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  for (size_t at = from; at + pattern.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < pattern.size() && Lower(text[at + i]) == Lower(pattern[i])) ++i;
    if (i == pattern.size()) return at;
  }
  return std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FindNoCase(a, b, 0) == 0;
}

// Letters, digits, the underscore and every byte of a UTF-8 sequence: what a
// name is made of.
bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_';
}

// Whether the match of `pattern` at `at` stands as a whole word: an end of the
// pattern that is part of a word has no word byte beside it (a host named
// "vm" is not found in "llvmpipe").
bool IsWholeWord(std::string_view text, size_t at, std::string_view pattern) {
  const size_t end = at + pattern.size();
  const bool start_ok = !IsWordByte(pattern.front()) || at == 0 || !IsWordByte(text[at - 1]);
  const bool end_ok = !IsWordByte(pattern.back()) || end == text.size() || !IsWordByte(text[end]);
  return start_ok && end_ok;
}

// The next whole-word match of `pattern` from `from`, ASCII case ignored.
size_t FindWord(std::string_view text, std::string_view pattern, size_t from) {
  for (size_t at = FindNoCase(text, pattern, from); at != std::string_view::npos;
       at = FindNoCase(text, pattern, at + 1)) {
    if (IsWholeWord(text, at, pattern)) return at;
  }
  return std::string_view::npos;
}

constexpr std::string_view kCredentialsMask = "<credentials>";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Whether a key names a credential: its last words, read case-blind, are a
// word for one ("api_token", "feed-password", "clientSecret", "passWord",
// "tOken", "APIToken", "API_KEY", "secret2"; not "token_count", "ZTOKEN" or
// "keyboard"). A word is a run of letters; a capital after a small letter
// starts one, and so does a capital before a small letter after another
// capital ("API" "Token"). A word for a credential may be written as several
// ("pass" "Word", "pass" "Phrase").
bool IsCredentialKey(std::string_view key) {
  // The key's last run of letters.
  size_t end = key.size();
  while (end > 0 && !IsAsciiLetter(key[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && IsAsciiLetter(key[begin - 1])) --begin;
  const std::string_view run = key.substr(begin, end - begin);
  const auto small = [&](size_t i) { return Lower(run[i]) == run[i]; };
  for (size_t start = 0; start < run.size(); ++start) {
    const bool starts_word = start == 0 || (!small(start) && small(start - 1)) ||
                             (!small(start) && start + 1 < run.size() && small(start + 1));
    if (!starts_word) continue;
    for (std::string_view name : {"token", "password", "passwd", "passphrase", "pass", "pwd", "secret", "auth",
                                  "credential", "credentials", "key", "apikey", "sig", "signature"}) {
      if (EqualsNoCase(run.substr(start), name)) return true;
    }
  }
  return false;
}

// The key that ends right before `end`, past the spaces, tabs and quotes
// between ("api_token" = ..., "secret": ...): its run of letters, digits,
// '_' and '-', as files, logs and command lines spell keys; empty when there
// is none.
std::string_view KeyBefore(std::string_view text, size_t end) {
  text = text.substr(0, text.substr(0, end).find_last_not_of(" \t\"'") + 1);
  size_t start = text.size();
  while (start > 0 && (IsAsciiAlnum(text[start - 1]) || text[start - 1] == '_' || text[start - 1] == '-')) --start;
  return text.substr(start);
}

// The bytes of the value that starts at `at` that hold the credential: of a
// quoted value (a basic or a literal string, on one line or on several) what
// is between its quotes, of a bare one all up to what ends a value in a file,
// an address or a log line. A quote that nothing closes (that of a basic or a
// literal string on its line, three of them in the text) starts a value cut
// short: the credential is all that follows it on its line.
std::pair<size_t, size_t> CredentialAt(std::string_view text, size_t at) {
  const auto open = [&](size_t from) { return std::pair{from, std::min(text.find_first_of("\r\n", from), text.size())}; };
  const std::string_view rest = text.substr(at);
  for (std::string_view quotes : {"\"\"\"", "'''"}) {
    if (!rest.starts_with(quotes)) continue;
    const size_t end = text.find(quotes, at + 3);
    return end == std::string_view::npos ? open(at + 3) : std::pair{at + 3, end};
  }
  if (rest.starts_with('"')) {
    size_t end = text.find_first_of("\"\\\n", at + 1);
    while (end != std::string_view::npos && text[end] == '\\') end = text.find_first_of("\"\\\n", end + 2);
    return end != std::string_view::npos && text[end] == '"' ? std::pair{at + 1, end} : open(at + 1);
  }
  if (rest.starts_with('\'')) {
    const size_t end = text.find_first_of("'\n", at + 1);
    return end != std::string_view::npos && text[end] == '\'' ? std::pair{at + 1, end} : open(at + 1);
  }
  return {at, std::min(text.find_first_of(" \t\r\n\"'&#,;)]}<>", at), text.size())};
}

// Byte ranges of a text, in its order, that do not overlap.
using TextRanges = std::vector<std::pair<size_t, size_t>>;

// The text with each of `ranges` replaced by `mask`.
std::string MaskRanges(std::string_view text, const TextRanges& ranges, std::string_view mask = kCredentialsMask) {
  std::string out;
  size_t copied = 0;
  for (const auto& [begin, end] : ranges) {
    out.append(text.substr(copied, begin - copied));
    out.append(mask);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

// The value of every credential-named key, wherever it stands: in a settings
// file (api_token = "..."), a query (?password=...), a command line
// (--feed-token=...) or a log line (secret: ...).
TextRanges CredentialValues(std::string_view text) {
  TextRanges values;
  for (size_t at = text.find_first_of("=:"); at != std::string_view::npos; at = text.find_first_of("=:", at + 1)) {
    // A comparison's "==" gives no value.
    if (text.substr(at).starts_with("==") || !IsCredentialKey(KeyBefore(text, at))) continue;
    // The value stands past spaces after a ':' ("secret: value"), after an
    // '=' with a space before it too ("key = value"), and where it is quoted
    // ("key= \"value\""); after "--token= " it is empty: the next word is not
    // its.
    const size_t spaced = std::min(text.find_first_not_of(" \t", at + 1), text.size());
    const bool past_spaces = text[at] == ':' || (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) ||
                             (spaced < text.size() && (text[spaced] == '"' || text[spaced] == '\''));
    const auto [begin, end] = CredentialAt(text, past_spaces ? spaced : at + 1);
    if (begin >= end) continue;  // no value to mask
    values.emplace_back(begin, end);
    // The value's own bytes are no key's.
    at = end - 1;
  }
  return values;
}

// The bytes of a user and a password in an address, and of the host after
// them: RFC 3986's unreserved bytes, its sub-delimiters, percent escapes and
// ':', and the '@' that systems take in a password.
bool IsUserInfoByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || IsAsciiAlnum(c) ||
         std::string_view("-._~%!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

// The user and the password of every address: after a scheme's "://"
// ("https://user:pw@host" reads "https://<credentials>@host") up to the
// authority's last '@' (a password may hold one), and without a scheme a word
// "user:pw@host" (a word without ':' before its '@' is a mail address).
TextRanges UserInfos(std::string_view text) {
  TextRanges users;
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    // Back from the '@' and on after it over the bytes of an authority.
    size_t start = static_cast<size_t>(text.rend() - std::find_if_not(text.rend() - at, text.rend(), IsUserInfoByte));
    const size_t end =
        static_cast<size_t>(std::find_if_not(text.begin() + at, text.end(), IsUserInfoByte) - text.begin());
    const bool after_scheme = text.substr(0, start).ends_with("://");
    // Without a scheme, a word starts after what commonly stands before one
    // ("mirror=", "('"), none of which such a user and password hold, and it
    // ends at the '&' or ';' that starts a query's next pair.
    size_t word_end = end;
    if (!after_scheme) {
      start = std::max(start, text.find_last_of("'=(),;!$&*+", at) + 1);
      word_end = std::min(end, text.find_first_of("&;", at));
    }
    const size_t user_end = start + text.substr(start, word_end - start).rfind('@');
    const std::string_view user = text.substr(start, user_end - start);
    if (!user.empty() && (after_scheme || user.find(':') != std::string_view::npos)) {
      users.emplace_back(start, user_end);
    }
    at = word_end - 1;
  }
  return users;
}

// Every credential the text holds: the users and passwords of its addresses,
// then the values of its credential-named keys. Each part of the text is
// looked at once, so that an address inside another (a link a query
// carries) is masked once.
std::string MaskCredentials(std::string_view text) {
  const std::string users_masked = MaskRanges(text, UserInfos(text));
  return MaskRanges(users_masked, CredentialValues(users_masked));
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

double Gib(uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(1ull << 30); }

// What an adapter's `usable` says: the default graphics driver's device.
#if defined(_WIN32)
constexpr const char* kUsableNote = ", DirectX 12";
#else
constexpr const char* kUsableNote = ", Vulkan back end";
#endif

std::string SummaryText(const ProblemReportContext& context, const SystemInfo& system) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string out = fmt::format("CorvalePC problem report\nVersion: {}\nCreated: {:%Y-%m-%d %H:%M:%S} UTC\n\n",
                                context.version, now);
  if (!context.note.empty()) out += fmt::format("What happened (from the tester):\n{}\n\n", context.note);
  out += fmt::format("System: {}\nProcessor: {}\nMemory: {:.1f} GB\n", system.os_name, system.cpu_name,
                     Gib(system.ram_bytes));
  for (const GpuAdapter& adapter : system.adapters) {
    out += fmt::format("Graphics: {} (vendor {:04X}, driver {}, {:.1f} GB video memory{}{})\n", adapter.name,
                       adapter.vendor_id, DriverVersionText(adapter), Gib(adapter.dedicated_video_memory),
                       adapter.usable ? kUsableNote : "", adapter.software ? ", software" : "");
  }
  for (const PreflightIssue& issue : RunPreflight(system)) out += fmt::format("Preflight: {}\n", issue.title);
  out += fmt::format("\nInstall: {}\nPortable: {}\n", context.summary, context.paths.portable ? "yes" : "no");
  std::error_code ec;
  const fs::space_info space = fs::space(context.paths.data_folder, ec);
  // Drive space as the wizard's pages give it (units of 10^9 bytes), so that
  // the report and the Ready page read alike for one drive.
  if (!ec) out += fmt::format("Free space (app data drive): {}\n", DriveSizeText(space.available));
  return out;
}

// Three ".log" files of the folder: this run's first (`run_log`, when there
// is one), then the newest of the others. This run's log is in the report
// whatever its time says: after the clock went back, older runs' logs may
// seem newer.
std::vector<fs::path> NewestLogs(const fs::path& folder, const fs::path& run_log) {
  std::vector<fs::path> newest;
  std::error_code ec;
  if (fs::is_regular_file(run_log, ec)) newest.push_back(run_log);  // none when empty
  std::vector<std::pair<fs::file_time_type, fs::path>> logs;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (!fs::is_regular_file(it->path(), status_ec) || it->path().extension() != ".log") continue;
    if (!newest.empty() && fs::equivalent(it->path(), newest.front(), status_ec)) continue;
    std::error_code time_ec;
    fs::file_time_type time = fs::last_write_time(it->path(), time_ec);
    if (time_ec) time = fs::file_time_type::min();
    logs.emplace_back(time, it->path());
  }
  std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < logs.size() && newest.size() < 3; ++i) newest.push_back(logs[i].second);
  return newest;
}

// An error's words for a message: the portable words where the system's
// error has them (so that a folder and a file refused for one reason read
// alike), without the full stop and line end that some systems put after
// them.
std::string ReasonText(const std::error_code& error) {
  const std::error_condition portable = error.default_error_condition();
  std::string text = portable.category() == std::generic_category() ? portable.message() : error.message();
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? fmt::format("error {}", error.value()) : text;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

fs::path GetProblemReportFolder() { return ProblemReportFolder(); }

fs::path GetOtherProblemReportFolder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  return error ? fs::path() : temp;
}

std::vector<ScrubRule> BuildScrubRules(std::string_view player_name) {
#if defined(_WIN32)
  // The profile folder, the account and the PC's and domain's names.
  std::vector<ScrubRule> candidates{{Env("USERPROFILE"), "<home>"}, {Env("USERNAME"), "<user>"},
                                    {Env("COMPUTERNAME"), "<pc>"}, {Env("USERDOMAIN"), "<pc>"}};
#else
  std::vector<ScrubRule> candidates{{Env("HOME"), "<home>"}, {Env("USER"), "<user>"}};
  char host[256] = {};
  if (::gethostname(host, sizeof(host) - 1) == 0) candidates.push_back({host, "<pc>"});
  char domain[256] = {};
  if (::getdomainname(domain, sizeof(domain) - 1) == 0 && std::string_view(domain) != "(none)") {
    candidates.push_back({domain, "<pc>"});
  }
#endif
  std::vector<ScrubRule> rules;
  for (ScrubRule& rule : candidates) {
    // A home of "/" would turn every slash into "<home>".
    if (rule.pattern.size() >= 2) rules.push_back(std::move(rule));
  }
  // The player's name whatever its length ("Z"): it is masked where it
  // stands as a word. A name of marks alone (".", "-") would mask each such
  // mark of the report, and names nobody.
  if (std::any_of(player_name.begin(), player_name.end(), IsWordByte)) {
    rules.push_back({std::string(player_name), "<player>"});
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ScrubRule& a, const ScrubRule& b) { return a.pattern.size() > b.pattern.size(); });
  return rules;
}

std::string ScrubText(std::string text, const std::vector<ScrubRule>& rules) {
  // The credentials first, from the text as it was written: a name the
  // rules replace may stand in an address.
  text = MaskCredentials(text);
  for (const ScrubRule& rule : rules) {
    for (size_t at = FindWord(text, rule.pattern, 0); at != std::string::npos;
         at = FindWord(text, rule.pattern, at + rule.replacement.size())) {
      text.replace(at, rule.pattern.size(), rule.replacement);
    }
  }
  for (std::string_view prefix : {"users\\", "users/", "/home/"}) {
    for (size_t at = FindWord(text, prefix, 0); at != std::string::npos; at = FindWord(text, prefix, at)) {
      at += prefix.size();
      const size_t end = text.find_first_of(" \"'/\\\n", at);
      const std::string_view name = std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
      if (name.empty() || name == "<user>" || EqualsNoCase(name, "Public") || EqualsNoCase(name, "Default")) continue;
      text.replace(at, name.size(), "<user>");
    }
  }
  return text;
}

Result<std::string> MaskText(std::string_view text, const std::vector<TextMask>& masks) {
  std::string out;
  size_t copied = 0;
  for (const TextMask& mask : masks) {
    if (mask.begin < copied || mask.end < mask.begin || mask.end > text.size()) {
      return Fail(fmt::format("a value found at bytes {} to {} of its {} runs {}", mask.begin, mask.end, text.size(),
                              mask.end > text.size() ? "past its end" : "back over the one before"));
    }
    out.append(text.substr(copied, mask.begin - copied));
    out.append(mask.with);
    copied = mask.end;
  }
  out.append(text.substr(copied));
  return out;
}

Result<MaskedFile> MaskPlayerName(std::string text) {
  constexpr std::string_view kPlayer = "\"<player>\"";
  std::vector<TextMask> masks;
  std::string note;
  // Every spelling of the key that the settings file's reader takes, and
  // every key it would take for it: a misspelling of it, or a key below.
  const auto of_name = [](std::string_view key) { return IsKeyOfSetting(key, kPlayerNameKey); };
  if (const std::optional<TextRanges> values = qel::SettingValuesInText(text, of_name)) {
    for (const auto& [begin, end] : *values) masks.push_back({begin, end, kPlayer});
  } else {
    // A text that the reader refuses gives no setting: it is read line by
    // line, as the reader reads it, for every spelling of the key. A value
    // cut short keeps the quotes that open it and stays open: its line
    // keeps the shape that the log's word of the damage names.
    for (const LineValue& value : SettingValuesInLines(text, kPlayerNameKey)) {
      std::string_view with = "<player>";
      for (std::string_view open : {"\"\"\"<player>", "'''<player>", "\"<player>", "'<player>"}) {
        if (text.substr(value.begin).starts_with(open.substr(0, open.find('<')))) {
          with = open;
          break;
        }
      }
      masks.push_back({value.begin, value.end, value.whole ? kPlayer : with});
    }
    note = "the settings reader refuses it, so the player's name is masked in each line that may set it";
  }
  Result<std::string> masked = MaskText(text, masks);
  if (!masked) return Fail("the player's name in it couldn't be masked: " + masked.error());
  return MaskedFile{std::move(*masked), std::move(note)};
}

std::string AddReportFile(std::vector<ReportEntry>& entries, const std::vector<ScrubRule>& rules, const fs::path& path,
                          std::string name, Result<MaskedFile> (*mask)(std::string)) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Only a regular file is read: a pipe opened for reading could block for
  // good.
  if (ec || !fs::is_regular_file(status)) return {};
  const uint64_t size = fs::file_size(path, ec);
  // A file to mask is read whole, so that what all of it sets is masked
  // before its last part is taken (a table header far above a value it
  // names); one too large to be read whole is left out.
  if (mask && !ec && size > kReportMaskedFileBytes) {
    return fmt::format("{} is left out: it is larger than the {} MiB that can be looked through for the player's name",
                       name, kReportMaskedFileBytes >> 20);
  }
  std::string content;
  std::ifstream in(path, std::ios::binary);
  // Of a file not masked, only its last part is read.
  const uint64_t offset = !mask && !ec && size > kReportFileTailBytes ? size - kReportFileTailBytes : 0;
  if (in && !ec) {
    std::string bytes(size - offset, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) content = std::move(bytes);
  }
  std::string note;
  if (mask) {
    Result<MaskedFile> masked = mask(std::move(content));
    if (!masked) return fmt::format("{} is left out: {}", name, masked.error());
    content = std::move(masked->text);
    if (!masked->note.empty()) note = fmt::format("{}: {}", name, masked->note);
  }
  if (offset > 0 || content.size() > kReportFileTailBytes) {
    content = std::string(kLeftOutLine) + content.substr(content.size() - std::min(content.size(), kReportFileTailBytes));
  }
  entries.push_back({std::move(name), ScrubText(std::move(content), rules)});
  return note;
}

Result<fs::path> WriteProblemReport(const ProblemReportContext& context, const SystemInfo& system,
                                    const fs::path& folder, const fs::path& logs_folder, const fs::path& run_log) {
  const std::vector<ScrubRule> rules = BuildScrubRules(context.player_name);
  std::vector<ReportEntry> entries{{"system.txt", ScrubText(SummaryText(context, system), rules)}};
  const LauncherPaths& paths = context.paths;
  // The name the player gave the profile, whatever it is; system.txt says
  // how it was masked in a damaged file, or why the file is left out.
  const std::string settings_note = context.settings_file.empty()
                                        ? std::string()
                                        : AddReportFile(entries, rules, context.settings_file, "corvale.toml",
                                                        MaskPlayerName);
  if (!settings_note.empty()) entries.front().content += "\n" + ScrubText(settings_note, rules) + "\n";
  AddReportFile(entries, rules, InstallRecordPath(paths), "install.toml");
  AddReportFile(entries, rules, paths.exe_folder / ".update" / "journal.toml", "updater-journal.toml");
  AddReportFile(entries, rules, paths.exe_folder / ".update" / "check.toml", "updater-check.toml");
  for (const fs::path& log : NewestLogs(logs_folder.empty() ? LogsFolder(paths) : logs_folder, run_log)) {
    AddReportFile(entries, rules, log, "logs/" + log.filename().string());
  }

  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::string stem = fmt::format("Corvale-problem-report-{:%Y%m%d-%H%M%S}", now);
  std::error_code ec;
  // A folder that can't be made is the reason, not the "no such file" of the
  // file that would follow.
  if (std::error_code made; !fs::create_directories(folder, made) && made && !fs::is_directory(folder, ec)) {
    return Fail(fmt::format("The folder {} can't be made ({})", WideToUtf8(folder), ReasonText(made)));
  }
  // A second report in the same second gets "-2", "-3" and so on; one that
  // exists is never replaced. The name is taken with an exclusive create, as
  // the zip library only writes its file when it is closed.
  zip_t* zip = nullptr;
  fs::path path;
  std::string why_not;
  for (int n = 1; n <= 100; ++n) {
    path = folder / (n == 1 ? stem + ".zip" : fmt::format("{}-{}.zip", stem, n));
#if defined(_WIN32)
    const HANDLE made = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    const bool created = made != INVALID_HANDLE_VALUE;
    if (created) {
      ::CloseHandle(made);
    } else {
      why_not = ReasonText(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    }
#else
    // The user's alone, wherever it is (in the temporary folder too): it
    // holds the logs and the settings. The zip library keeps the mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    const bool created = fd >= 0;
    if (created) {
      ::close(fd);
    } else {
      why_not = ReasonText(std::error_code(errno, std::generic_category()));
    }
#endif
    if (created) {
      int error = 0;
      // The zip library takes UTF-8 names on every system.
      zip = zip_open(WideToUtf8(path).c_str(), ZIP_TRUNCATE, &error);
      if (!zip) {
        why_not = ZipErrorText(error);
        fs::remove(path, ec);
      }
    }
    break;
  }
  if (!zip) {
    return Fail(fmt::format("The folder {} can't be written to ({})", WideToUtf8(folder),
                            why_not.empty() ? std::string("every name for the report is taken") : why_not));
  }
  bool ok = true;
  for (const ReportEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    if (!source || zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      why_not = zip_strerror(zip);
      if (source) zip_source_free(source);
      ok = false;
      break;
    }
  }
  if (ok) {
    ok = zip_close(zip) == 0;
    if (!ok) {
      why_not = zip_strerror(zip);
      zip_discard(zip);
    }
  } else {
    zip_discard(zip);
  }
  if (!ok) {
    fs::remove(path, ec);
    return Fail(fmt::format("The report can't be written in {} ({})", WideToUtf8(folder), why_not));
  }
  return path;
}

std::string MakeProblemReport(const LauncherPaths& paths, const std::string& start_message, const fs::path& folder,
                              const fs::path& logs_folder, const fs::path& other_folder, const fs::path& run_log) {
  ProblemReportContext context{paths, BuiltInVersion().ToString(), {}, {}};
  // The file this run's settings are read from and saved to (none when
  // empty), wherever the command line names it.
  context.settings_file = qel::GetPathSettings().settings_file.GetResolved();
  // A name the player gave the profile names the player; the default names
  // nobody.
  if (const qel::Expected<qel::SettingBase*> name = qel::GetSettingsRegistry().Find(kPlayerNameKey);
      name && (*name)->GetText() != (*name)->GetDefaultText()) {
    context.player_name = (*name)->GetText();
  }
  Result<InstallRecord> read = ReadInstallRecord(InstallRecordPath(paths));
  std::optional<InstallRecord> record;
  if (read) record = std::move(*read);
  const InstallCheck check = CheckInstall(record, EmbeddedDiscManifest());
  context.summary = fmt::format(
      "{}, health {}{}{}", record ? std::string(InstallKindName(record->kind)) : std::string("not installed"),
      static_cast<int32_t>(check.health), check.message.empty() ? std::string() : " (" + check.message + ")",
      !start_message.empty() && start_message != check.message ? "; " + start_message : std::string());
  const SystemInfo system = GatherSystemInfo();
  const fs::path first = folder.empty() ? GetProblemReportFolder() : folder;
  Result<fs::path> written = WriteProblemReport(context, system, first, logs_folder, run_log);
  // A folder that can't take the report (a home the player may not write
  // to, a full drive) gets another: the report is there at one press.
  std::string refused;
  if (!written) {
    refused = written.error();
    const fs::path other = other_folder.empty() ? GetOtherProblemReportFolder() : other_folder;
    std::error_code ec;
    if (!other.empty() && !fs::equivalent(other, first, ec)) {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: problem report: {}; trying {}", refused,
              WideToUtf8(other));
      written = WriteProblemReport(context, system, other, logs_folder, run_log);
    }
    if (!written) {
      const bool one = written.error() == refused;
      const std::string both = one ? refused : refused + ". " + written.error();
      QEL_LOG(g_launcher_log, qel::log::kError, "launcher: problem report failed: {}", both);
      return fmt::format("Sorry, the report couldn't be saved. {}. Make {} writable, or free up space on its drive, "
                         "then press Report a problem again.",
                         both, one ? "that folder" : "one of those folders");
    }
  }
  QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: wrote a problem report");
  // Where the file really is: the Desktop, or the folder used in its place.
  const fs::path saved_in = written->parent_path();
  const std::optional<fs::path> desktop = PlayerFolder(os::KnownFolder::kDesktop);
  std::error_code ec;
  const bool on_desktop = desktop && fs::equivalent(saved_in, *desktop, ec);
  constexpr std::string_view kAttach =
      "Please attach that file when you tell us what happened. It contains logs and settings, not your name or "
      "personal files.";
  if (!refused.empty()) {
    return fmt::format("{}, so the report was saved in {} instead: \"{}\". {}", refused, WideToUtf8(saved_in),
                       written->filename().string(), kAttach);
  }
  return fmt::format("Saved \"{}\" {}. {}", written->filename().string(),
                     on_desktop ? std::string("on your Desktop") : "in " + WideToUtf8(saved_in), kAttach);
}

}  // namespace corvale::launcher
