// The host services that every system shares: events, waits and named
// threads (POSIX threads, which mingw-w64 has too).
#include "runtime/base/platform.h"

#include <pthread.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "runtime/base/thread_local.h"
#include "runtime/base/wait.h"

namespace qel::platform {

namespace {

std::string ThreadName(std::string_view name) { return std::string(name.substr(0, 15)); }

}  // namespace

// Events and waits.

WaitResult Wait(WaitHandle* handle, bool, std::chrono::milliseconds timeout) {
  if (!handle) return WaitResult::kFailed;
  return handle->WaitFor(timeout);
}

namespace {

// Waits on `cv` until `ready` holds or the time-out passes.
template <class Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
               Ready ready) {
  if (timeout == kInfiniteWait) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, timeout, ready);
}

class HostEvent final : public Event {
 public:
  HostEvent(bool manual_reset, bool initial_state) : manual_reset_(manual_reset), signalled_(initial_state) {}

  void Set() override {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    if (manual_reset_) {
      cv_.notify_all();
    } else {
      cv_.notify_one();
    }
  }
  void Reset() override {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  WaitResult WaitFor(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!WaitUntil(cv_, lock, timeout, [this] { return signalled_; })) return WaitResult::kTimeout;
    if (!manual_reset_) signalled_ = false;
    return WaitResult::kSuccess;
  }

 private:
  const bool manual_reset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

class HostThread final : public Thread {
 public:
  ~HostThread() override {
    if (started_) ::pthread_join(handle_, nullptr);
  }

  bool Start(CreationParameters parameters, std::function<void()> body) {
    body_ = std::move(body);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    if (parameters.stack_size) ::pthread_attr_setstacksize(&attributes, parameters.stack_size);
    started_ = ::pthread_create(&handle_, &attributes, &HostThread::Run, this) == 0;
    ::pthread_attr_destroy(&attributes);
    return started_;
  }

  void SetName(std::string_view name) override { ::pthread_setname_np(handle_, ThreadName(name).c_str()); }

  WaitResult WaitFor(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!WaitUntil(cv_, lock, timeout, [this] { return ended_; })) return WaitResult::kTimeout;
    return WaitResult::kSuccess;
  }

 private:
  static void* Run(void* self_pointer) {
    auto* self = static_cast<HostThread*>(self_pointer);
    self->body_();
    std::lock_guard lock(self->mutex_);
    self->ended_ = true;
    self->cv_.notify_all();
    return nullptr;
  }

  std::function<void()> body_;
  pthread_t handle_{};
  bool started_ = false;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<Event> Event::CreateManualResetEvent(bool initial_state) {
  return std::make_unique<HostEvent>(true, initial_state);
}

std::unique_ptr<Event> Event::CreateAutoResetEvent(bool initial_state) {
  return std::make_unique<HostEvent>(false, initial_state);
}

std::unique_ptr<Thread> Thread::Create(CreationParameters parameters, std::function<void()> body) {
  auto thread = std::make_unique<HostThread>();
  if (!thread->Start(parameters, std::move(body))) return nullptr;
  return thread;
}

void SetCurrentThreadName(std::string_view name) { ::pthread_setname_np(::pthread_self(), ThreadName(name).c_str()); }

namespace {

struct ThreadList {
  std::mutex lock;
  std::list<std::string> names;
};

ThreadList& Threads() {
  static ThreadList* list = new ThreadList;  // threads may end after static destruction began
  return *list;
}

// The calling thread's entry; it leaves the list with the thread.
struct Registration {
  std::list<std::string>::iterator entry;
  bool registered = false;
  ~Registration() {
    if (!registered) return;
    std::lock_guard lock(Threads().lock);
    Threads().names.erase(entry);
  }
};
constinit ThreadLocal<Registration> t_registration;

}  // namespace

void RegisterCurrentThread(std::string_view name) {
  ThreadList& threads = Threads();
  Registration& registration = t_registration.Get();
  std::lock_guard lock(threads.lock);
  if (registration.registered) {
    *registration.entry = std::string(name);
    return;
  }
  registration.entry = threads.names.emplace(threads.names.end(), name);
  registration.registered = true;
}

std::vector<std::string> RegisteredThreadNames() {
  ThreadList& threads = Threads();
  std::lock_guard lock(threads.lock);
  return {threads.names.begin(), threads.names.end()};
}

void Fence::Signal() {
  signalled_.store(1, std::memory_order_release);
  WakeAll(&signalled_);
}

void Fence::Wait() {
  while (signalled_.load(std::memory_order_acquire) == 0) WaitWhileEqual(signalled_, 0);
  signalled_.store(0, std::memory_order_relaxed);
}

uint32_t GetLogicalProcessorCount() { return std::thread::hardware_concurrency(); }

}  // namespace qel::platform
