#include "guest/kit/least_forms.h"

#include <algorithm>
#include <mutex>

namespace corvale::guest::least {

QEL_SECTION_RECORDS(LeastFormNote, qelleast, LinkedLeastFormNotes)
QEL_SECTION_RECORDS(SelfNotedAddress, qelself, LinkedSelfNotedAddresses)

std::atomic<u32> no_effect_round{1};

namespace {

std::mutex& ReachedLock() {
  static std::mutex lock;
  return lock;
}
std::vector<u32>& Reached() {
  static std::vector<u32> reached;
  return reached;
}

}  // namespace

void NoteNoEffectReached(u32 address) {
  std::lock_guard hold(ReachedLock());
  std::vector<u32>& reached = Reached();
  // Two threads may reach one form in the same round: it is kept once.
  if (std::find(reached.begin(), reached.end(), address) == reached.end()) reached.push_back(address);
}

std::vector<u32> NoEffectFormsReached() {
  std::lock_guard hold(ReachedLock());
  return Reached();
}

void ForgetNoEffectFormsReached() {
  std::lock_guard hold(ReachedLock());
  Reached().clear();
  // Skips 0, which no form has noted in.
  u32 next = no_effect_round.load(std::memory_order_relaxed) + 1;
  if (next == 0) next = 1;
  no_effect_round.store(next, std::memory_order_relaxed);
}

}  // namespace corvale::guest::least
