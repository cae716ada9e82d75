#include "launcher/instance_lock.h"

#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "os/system.h"

namespace corvale::launcher {

namespace {

// A process id as the note holds it: one length for every id, so that a
// note replaces the one before it whole.
constexpr size_t kNoteSize = 12;

std::string Note(int process_id) { return fmt::format("{:>{}}\n", process_id, kNoteSize - 1); }

std::optional<int> ReadHolder(const std::filesystem::path& path) {
  const std::optional<std::string> note = ReadFileLockNote(path, kNoteSize);
  if (!note || note->back() != '\n') return std::nullopt;
  const size_t first = note->find_first_not_of(' ');
  int id = 0;
  const char* end = note->data() + note->size() - 1;
  const auto [stop, error] = std::from_chars(note->data() + (first == std::string::npos ? 0 : first), end, id);
  if (error != std::errc() || stop != end || id <= 0) return std::nullopt;
  return id;
}

}  // namespace

InstanceLock TakeInstanceLock(const std::filesystem::path& path, std::optional<int> starter,
                              std::chrono::milliseconds hand_over) {
  InstanceLock result;
  const auto deadline = std::chrono::steady_clock::now() + hand_over;
  for (;;) {
    result.why = result.lock.TryTake(path);
    if (!result.why) break;
    if (!IsLockHeldElsewhere(result.why)) return result;
    result.holder = ReadHolder(path);
    // Only a restart waits: the copy that started this one is ending.
    const bool restart = starter && result.holder == starter;
    if (!restart || std::chrono::steady_clock::now() >= deadline) {
      result.another_runs = true;
      result.why.clear();
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  result.holder.reset();
  // Without the note a second start can only say that a copy runs.
  (void)WriteFileLockNote(result.lock.Handle(), Note(os::CurrentProcessId()));
  return result;
}

std::string AlreadyRunningText(std::optional<int> holder) {
  return fmt::format("The game is already running{}. Switch to its window, or quit it before you start the game "
                     "again.",
                     holder ? fmt::format(" (process {})", *holder) : std::string());
}

}  // namespace corvale::launcher
