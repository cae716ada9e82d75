/*
 * Turns the updater's records into TOML files and back, so that what one process wrote can guide
 * the next. Reads go through one size-limited parser that gives nothing on failure, and writes
 * replace a whole document. The check record is filtered while it is read, against the running
 * version and the version gone back from, so callers see an `available` that holds for the present
 * build. Nothing is cached: each call goes to disk.
 */
#include "launcher/updater/records.h"

#include <algorithm>

#include <toml++/toml.h>

#include "launcher/common/files.h"
#include "launcher/install/folders.h"
#include "launcher/install/record_file.h"
#include "runtime/base/toml_parse.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kJournalLimit = uint64_t{4} << 20;
constexpr uint64_t kCheckRecordLimit = uint64_t{1} << 20;

// Folds a failed read and a parse error into one empty result, so callers can't tell a missing
// file from a damaged one.
std::optional<toml::table> ReadToml(const fs::path& path, uint64_t limit) {
  Result<std::string> text = ReadTextFileLimited(path, limit);
  if (!text) return std::nullopt;
  try {
    return qel::ParseToml(*text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The words written here are the ones KindFromText reads; a new kind needs an entry in both, or it
// comes back as kReplace.
std::string_view KindText(JournalStepKind kind) {
  switch (kind) {
    case JournalStepKind::kAdd:
      return "add";
    case JournalStepKind::kRemove:
      return "remove";
    case JournalStepKind::kReplace:
      break;
  }
  return "replace";
}

// Unknown or empty text counts as a replacement, for which HasPreviousVersion demands a backup, as
// it doesn't for kAdd.
JournalStepKind KindFromText(std::string_view text) {
  if (text == "remove") return JournalStepKind::kRemove;
  if (text == "add") return JournalStepKind::kAdd;
  return JournalStepKind::kReplace;
}

}  // namespace

fs::path CheckRecordPath(const UpdaterContext& ctx) { return UpdateWorkFolder(ctx.root) / "check.toml"; }

std::optional<Journal> ReadJournal(const UpdaterContext& ctx) {
  const std::optional<toml::table> document = ReadToml(UpdateJournalPath(ctx.root), kJournalLimit);
  if (!document) return std::nullopt;
  Journal journal;
  journal.state = RecordText(*document, "state");
  journal.from = RecordText(*document, "from");
  journal.to = RecordText(*document, "to");
  // A value outside 32 bits is not a count of starts.
  const int64_t boots = RecordInt(*document, "boots");
  // Checked before narrowing: 4294967297 becomes 0, where a plain cast would make it 1.
  journal.boots = boots >= INT32_MIN && boots <= INT32_MAX ? static_cast<int32_t>(boots) : 0;
  journal.message = RecordText(*document, "message");
  if (const toml::array* steps = (*document)["step"].as_array()) {
    for (const toml::node& element : *steps) {
      const toml::table* step = element.as_table();
      // An element that isn't a table is passed over, while a table with a path that isn't allowed
      // voids the whole journal.
      if (step == nullptr) continue;
      JournalStep read{.path = RecordText(*step, "path"), .kind = KindFromText(RecordText(*step, "kind"))};
      // A damaged or edited journal must never let an undo reach outside the
      // update's files.
      if (!IsAllowedUpdatePath(read.path)) return std::nullopt;
      journal.steps.push_back(std::move(read));
    }
  }
  return journal;
}

WriteResult<void> WriteJournal(const UpdaterContext& ctx, const Journal& journal) {
  toml::array steps;
  for (const JournalStep& step : journal.steps) {
    steps.push_back(toml::table{{"path", step.path}, {"kind", KindText(step.kind)}});
  }
  // Keys and fields must match ReadJournal exactly. RecoverPendingUpdate compares the journal it
  // reads back with the one counted early, so a field lost on the way would make one start count
  // twice.
  const toml::table document{{"state", journal.state},
                             {"from", journal.from},
                             {"to", journal.to},
                             {"boots", int64_t{journal.boots}},
                             {"step", std::move(steps)},
                             {"message", journal.message}};
  return WriteRecordFile(UpdateJournalPath(ctx.root), {kJournalComment}, document);
}

std::optional<CheckRecord> ReadCheckRecord(const UpdaterContext& ctx) {
  const std::optional<toml::table> document = ReadToml(CheckRecordPath(ctx), kCheckRecordLimit);
  if (!document) return std::nullopt;
  CheckRecord record;
  record.checked_at = RecordInt(*document, "checked_at");
  // A missing value or one of another type reads as false.
  record.available = (*document)["available"].value<bool>().value_or(false);
  record.version = RecordText(*document, "version");
  record.notes = RecordText(*document, "notes");
  if (record.available) {
    // An update installed since the check is never offered again, nor one
    // the player went back from, until the feed names a newer one.
    const std::optional<Version> version = Version::Parse(record.version);
    // A version text that doesn't parse can't be shown to be newer, so it isn't offered. Only
    // `available` changes; `version` and `notes` keep what the file says, and the file isn't
    // rewritten.
    record.available = version && version->Compare(ctx.version) > 0;
    if (record.available) {
      const std::optional<WentBackRecord> went_back = ReadWentBackRecord(ctx);
      const std::optional<Version> refused = went_back ? Version::Parse(went_back->version) : std::nullopt;
      // After going back from 1.5, a recorded 1.5 compares equal and is refused, while 1.6 is
      // offered. With no such record, or one that doesn't parse, nothing is refused.
      record.available = !refused || version->Compare(*refused) > 0;
    }
  }
  return record;
}

fs::path WentBackRecordPath(const UpdaterContext& ctx) { return UpdateWorkFolder(ctx.root) / "went_back.toml"; }

void WriteWentBackRecord(const UpdaterContext& ctx, std::string_view version) {
  const toml::table document{{"version", std::string(version)}};
  static_cast<void>(WriteRecordFile(WentBackRecordPath(ctx), {}, document));
}

std::optional<WentBackRecord> ReadWentBackRecord(const UpdaterContext& ctx) {
  const std::optional<toml::table> document = ReadToml(WentBackRecordPath(ctx), kCheckRecordLimit);
  if (!document) return std::nullopt;
  // The text is passed on unchecked; ReadCheckRecord parses it and LastGoBack compares it with the
  // journal.
  return WentBackRecord{RecordText(*document, "version")};
}

void WriteCheckRecord(const UpdaterContext& ctx, const CheckResult& check, int64_t checked_at) {
  const toml::table document{
      {"checked_at", checked_at},
      {"available", check.status == CheckStatus::kAvailable && check.feed.has_value()},
      {"version", check.feed ? check.feed->version.ToString() : std::string()},
      {"notes", check.feed ? check.feed->notes : std::string()},
      {"error", check.error},
  };
  static_cast<void>(WriteRecordFile(CheckRecordPath(ctx), {}, document));
}

bool CheckRecord::OffersUpdate(bool enabled, std::string_view skipped_version) const {
  // The skipped version is matched as exact text, so skipping one version doesn't hold back the
  // next.
  return enabled && available && version != skipped_version;
}

bool IsCheckDue(const UpdaterContext& ctx, int interval_hours, int64_t now) {
  const std::optional<CheckRecord> record = ReadCheckRecord(ctx);
  if (!record || now < record->checked_at) return true;
  // now >= checked_at here; the difference of two signed values of any size
  // is taken in unsigned arithmetic, where it cannot overflow.
  const uint64_t elapsed = static_cast<uint64_t>(now) - static_cast<uint64_t>(record->checked_at);
  // A negative interval counts as 0, which makes a check due at once. Widening before the
  // multiplication keeps large hour counts from overflowing `int`. With 24 hours the interval is
  // 86400, so a check made at 1000 is due again from 87400 on.
  const uint64_t interval = static_cast<uint64_t>(std::max(interval_hours, 0)) * 3600;
  return elapsed >= interval;
}

}  // namespace corvale::launcher
