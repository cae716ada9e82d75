#include "runtime/app/guest_interrupts.h"

#include <pthread.h>

#include <fmt/format.h>
#include <string>
#include <system_error>

namespace qel::app {

void SetCurrentThreadName(std::string_view name) {
  const std::string truncated(name.substr(0, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
}

Expected<std::unique_ptr<GuestInterrupts>> GuestInterrupts::Create() {
  std::unique_ptr<GuestInterrupts> interrupts(new GuestInterrupts());
  try {
    interrupts->thread_ = std::thread([raw = interrupts.get()] { raw->Run(); });
  } catch (const std::system_error& e) {
    return MakeError(kErrorFailed, fmt::format("cannot start the guest interrupt thread: {}", e.what()));
  }
  return interrupts;
}

GuestInterrupts::~GuestInterrupts() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GuestInterrupts::SetHandler(Handler handler) {
  std::unique_lock lock(lock_);
  handler_ = std::move(handler);
  if (handler_) return;
  pending_.clear();
  if (std::this_thread::get_id() != thread_.get_id()) idle_.wait(lock, [&] { return !delivering_; });
}

Expected<> GuestInterrupts::Deliver(uint32_t source, uint32_t cpu) {
  if (cpu >= kProcessorCount) {
    return MakeError(kErrorInvalidArgument, fmt::format("there is no guest processor {}", cpu));
  }
  {
    std::lock_guard lock(lock_);
    if (stopping_) return MakeError(kErrorFailed, "guest interrupts have shut down");
    if (!handler_) return MakeError(kErrorNotFound, "the guest has no interrupt callback");
    if (pending_.size() >= kMaxPending) {
      return MakeError(kErrorFailed, fmt::format("{} guest interrupts are already waiting", pending_.size()));
    }
    pending_.push_back({source, cpu});
  }
  wake_.notify_one();
  return {};
}

void GuestInterrupts::Run() {
  SetCurrentThreadName("Guest IRQs");
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (stopping_) return;
    const Interrupt interrupt = pending_.front();
    pending_.pop_front();
    Handler handler = handler_;
    delivering_ = true;
    lock.unlock();
    if (handler) handler(interrupt.source, interrupt.cpu);
    lock.lock();
    delivering_ = false;
    idle_.notify_all();
  }
}

Expected<UniqueGuard> GuestInterrupts::StartThread(std::string_view name, std::move_only_function<void()> body) {
  std::thread thread;
  try {
    thread = std::thread([name = std::string(name), body = std::move(body)]() mutable {
      SetCurrentThreadName(name);
      body();
    });
  } catch (const std::system_error& e) {
    return MakeError(kErrorFailed, fmt::format("cannot start the thread {}: {}", name, e.what()));
  }
  return UniqueGuard([thread = std::move(thread)]() mutable {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the body dropped its own guard: it ends by returning
    } else {
      thread.join();
    }
  });
}

}  // namespace qel::app
