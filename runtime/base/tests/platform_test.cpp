// The host services of the base library that the plug-ins call.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "runtime/base/byte_order.h"
#include "runtime/base/hash.h"
#include "runtime/base/platform.h"
#include "runtime/base/string_buffer.h"
#include "runtime/base/testing/files.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Returns what the command writes to its standard output; error output is not captured. If the
// pipe cannot be opened the result is empty, which a caller must treat as failure, as the hash
// test does by looking for the separator.
std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

TEST(HashXXH3, AgreesWithXxhsumOnRandomFiles) {
  testing::TempFolder folder;
  std::mt19937 random(19);
  // XXH3 takes different paths by input length, with changes after 16, 128 and 240 bytes, so the
  // sizes sit on both sides of each of these. The largest adds an uneven tail to a long input.
  for (size_t size : {0, 1, 3, 16, 17, 128, 129, 240, 241, 1000, 65536 + 7}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    auto path = folder / fmt::format("random-{}.bin", size);
    testing::WriteFile(path, bytes);
    std::string output = RunCommand(fmt::format("xxhsum -H3 '{}'", path.string()));
    size_t at = output.find(" = ");
    ASSERT_NE(at, std::string::npos) << "xxhsum printed: " << output;
    // The tool prints the digest after the separator. Skipping its three characters leaves the 16
    // hexadecimal digits of a 64-bit value.
    uint64_t expected = std::stoull(output.substr(at + 3, 16), nullptr, 16);
    EXPECT_EQ(HashXXH3(std::as_bytes(std::span(bytes.data(), bytes.size()))), expected) << size;
  }
}

TEST(CopyAndSwap, BothFormsSwapEveryWord) {
  alignas(32) uint32_t source[9] = {0x01020304, 0xA0B0C0D0, 0xFFFF0000, 0x12345678, 1, 2, 3, 4, 5};
  alignas(32) uint32_t aligned[9] = {};
  // Only eight of the nine words are copied, so the ninth must keep its zero; a copy that ran past
  // its count would show there.
  memory::copy_and_swap_32_aligned(aligned, source, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(aligned[i], std::byteswap(source[i]));
  EXPECT_EQ(aligned[8], 0u);
  // Both sides off their word alignment.
  unsigned char odd_source[40] = {};
  unsigned char odd_destination[40] = {};
  std::memcpy(odd_source + 3, source, sizeof(source));
  // Nine words are 36 bytes, which end at offset 37 in the destination and 39 in the source,
  // within both 40-byte arrays. The odd count also leaves a word over after any group of four or
  // eight.
  memory::copy_and_swap_32_unaligned(odd_destination + 1, odd_source + 3, 9);
  for (int i = 0; i < 9; ++i) {
    uint32_t word;
    std::memcpy(&word, odd_destination + 1 + 4 * i, 4);
    EXPECT_EQ(word, std::byteswap(source[i])) << i;
  }
}

TEST(StringBuffer, AppendsFormatsAndResets) {
  string::StringBuffer buffer(16);
  buffer.Append("a");
  buffer.Append('b');
  // Width four pads the 7 with three spaces, which follow the one in the format itself: four
  // spaces in the expected text.
  buffer.AppendFormat("/* {:4d}.{} */", 7, 1);
  EXPECT_EQ(buffer.to_string(), "ab/*    7.1 */");
  buffer.Reset();
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_STREQ(buffer.buffer(), "");
}

TEST(WriteHostFile, WritesBytesAndNamesTheFileOnFailure) {
  testing::TempFolder folder;
  ASSERT_TRUE(platform::WriteHostFile(folder / "out.txt", "first"));
  // The second text is shorter than the first, so a write that failed to truncate would leave
  // "2ndst".
  ASSERT_TRUE(platform::WriteHostFile(folder / "out.txt", "2nd"));
  EXPECT_EQ(testing::ReadFile(folder / "out.txt"), "2nd");
  auto failed = platform::WriteHostFile(folder / "missing" / "out.txt", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, kErrorIo);
  // The detail carries the system's errno; the missing parent folder is reported, not created.
  EXPECT_EQ(failed.error().detail, uint32_t(ENOENT));
  EXPECT_NE(failed.error().message.find("missing/out.txt"), std::string::npos) << failed.error().message;
}

TEST(StorageFile, BytesSurviveAppendCutAndReopen) {
  testing::TempFolder folder;
  auto path = folder / "store.bin";
  platform::StorageFile file;
  ASSERT_TRUE(platform::OpenStorageFile(file, path));
  char buffer[16] = {};
  EXPECT_EQ(platform::ReadStorageFile(file, buffer, sizeof(buffer)), 0u);
  ASSERT_TRUE(platform::AppendStorageFile(file, "HEADER01", 8));
  ASSERT_TRUE(platform::AppendStorageFile(file, "recordA", 7));
  file.Close();

  // Reopened: read from the start; appends still go to the end.
  ASSERT_TRUE(platform::OpenStorageFile(file, path));
  EXPECT_EQ(platform::ReadStorageFile(file, buffer, 8), 8u);
  EXPECT_EQ(std::string(buffer, 8), "HEADER01");
  ASSERT_TRUE(platform::AppendStorageFile(file, "recordB", 7));
  // Reading goes on at offset 8, where the last read stopped, although an append came between. Of
  // the 16 bytes asked for, the 14 that remain are returned as a short count, not as a failure.
  EXPECT_EQ(platform::ReadStorageFile(file, buffer, 16), 14u);
  EXPECT_EQ(std::string(buffer, 14), "recordArecordB");

  // Cut after the header; the next append follows it.
  ASSERT_TRUE(platform::ResetStorageFile(file, path, 8));
  // The file held 8 + 7 + 7 = 22 bytes before the cut. The new byte must land at offset 8, not at
  // the old end, which would leave a gap.
  ASSERT_TRUE(platform::AppendStorageFile(file, "C", 1));
  file.Close();
  EXPECT_EQ(testing::ReadFile(path), "HEADER01C");

  // A cut of a closed stream opens the path.
  ASSERT_TRUE(platform::ResetStorageFile(file, path, 0));
  ASSERT_TRUE(platform::AppendStorageFile(file, "new", 3));
  file.Close();
  EXPECT_EQ(testing::ReadFile(path), "new");
  EXPECT_FALSE(platform::OpenStorageFile(file, folder / "missing" / "store.bin"));
  // The failed open above leaves no open stream, so an append has to report failure.
  EXPECT_FALSE(platform::AppendStorageFile(file, "x", 1));
}

TEST(DynamicLibrary, LoadsLooksUpAndReportsFailures) {
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.Load("libm.so.6")) << library.GetLastError();
  auto cosine = reinterpret_cast<double (*)(double)>(library.GetRawSymbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  // An ordinal is looked up under the name the caller gives for it.
  EXPECT_EQ(library.GetRawSymbol(100, "cos"), reinterpret_cast<void*>(cosine));
  EXPECT_EQ(library.GetRawSymbol("no_such_symbol_here"), nullptr);
  EXPECT_NE(library.GetLastError().find("no_such_symbol_here"), std::string::npos);
  library.Close();
  EXPECT_FALSE(library.IsLoaded());
  // After closing, a lookup gives null even for a name that was found before.
  EXPECT_EQ(library.GetRawSymbol("cos"), nullptr);

  EXPECT_FALSE(library.Load("libcorvale-missing.so"));
  EXPECT_NE(library.GetLastError().find("libcorvale-missing.so"), std::string::npos);
  EXPECT_TRUE(library.Attach("libc.so.6")) << library.GetLastError();
  EXPECT_FALSE(library.Attach("libcorvale-missing.so"));

  // A library named by its path whose file was cut short is refused before
  // it is opened, which would end the process.
  Dl_info where{};
  // Asks the loader which file the function came from, so the test does not depend on where the
  // system keeps its libraries.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(cosine), &where), 0);
  const std::string bytes = testing::ReadFile(where.dli_fname);
  testing::TempFolder folder;
  const std::filesystem::path cut = folder.path() / "libm-cut.so";
  // The first half still begins with a valid ELF header, so the file looks like a library until
  // its size is compared with what its headers describe.
  testing::WriteFile(cut, std::string_view(bytes).substr(0, bytes.size() / 2));
  EXPECT_FALSE(library.Load(cut));
  EXPECT_NE(library.GetLastError().find("libm-cut.so is cut short"), std::string::npos) << library.GetLastError();
}

TEST(Event, ManualResetLetsEveryWaiterThroughUntilReset) {
  auto event = platform::Event::CreateManualResetEvent(false);
  EXPECT_EQ(platform::Wait(event.get(), false, 1ms), platform::WaitResult::kTimeout);
  std::atomic<int> passed = 0;
  std::vector<std::unique_ptr<platform::Thread>> waiters;
  for (int i = 0; i < 3; ++i) {
    // The threads use the event and the counter by reference, so both must outlive them; the waits
    // on the thread handles below see to that.
    waiters.push_back(platform::Thread::Create({}, [&] {
      if (platform::Wait(event.get(), true) == platform::WaitResult::kSuccess) ++passed;
    }));
  }
  // Some threads may not have reached their wait yet. The event stays set, so latecomers pass as
  // well and the test needs no further synchronisation.
  event->Set();
  for (auto& waiter : waiters) EXPECT_EQ(platform::Wait(waiter.get(), false, 10s), platform::WaitResult::kSuccess);
  EXPECT_EQ(passed, 3);
  EXPECT_EQ(platform::Wait(event.get(), false, 0ms), platform::WaitResult::kSuccess);
  event->Reset();
  EXPECT_EQ(platform::Wait(event.get(), false, 0ms), platform::WaitResult::kTimeout);
  EXPECT_EQ(platform::Wait(platform::Event::CreateManualResetEvent(true).get(), false, 0ms),
            platform::WaitResult::kSuccess);

  auto automatic = platform::Event::CreateAutoResetEvent(true);
  EXPECT_EQ(platform::Wait(automatic.get(), false, 0ms), platform::WaitResult::kSuccess);
  // The first successful wait used up the initial signal, so the second one finds the event unset.
  EXPECT_EQ(platform::Wait(automatic.get(), false, 0ms), platform::WaitResult::kTimeout);
}

TEST(Thread, RunsWithItsStackSizeAndShowsItsName) {
  auto started = platform::Event::CreateManualResetEvent(false);
  auto release = platform::Event::CreateManualResetEvent(false);
  size_t stack_size = 0;
  auto thread = platform::Thread::Create({.stack_size = 4 * 1024 * 1024}, [&] {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &stack_size);
      ::pthread_attr_destroy(&attributes);
    }
    // The stack size is stored before this signal, and the thread then blocks, which keeps its
    // entry under /proc in place while the names are read.
    started->Set();
    platform::Wait(release.get(), false);
  });
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(platform::Wait(started.get(), false, 10s), platform::WaitResult::kSuccess);
  thread->SetName("Vulkan Storage writer");

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = testing::ReadFile(entry.path() / "comm");
    // The kernel ends the name in comm with a newline, which is not part of it.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  // The system keeps the first 15 bytes of a name.
  EXPECT_TRUE(names.contains("Vulkan Storage ")) << fmt::format("{}", fmt::join(names, "|"));
  // A thread's handle is signalled only when the thread ends, so a timeout here shows that it was
  // still running when its name was read.
  EXPECT_EQ(platform::Wait(thread.get(), false, 0ms), platform::WaitResult::kTimeout);
  release->Set();
  EXPECT_EQ(platform::Wait(thread.get(), false, 10s), platform::WaitResult::kSuccess);
  EXPECT_GE(stack_size, size_t(4 * 1024 * 1024));

  std::string own_name = testing::ReadFile("/proc/thread-self/comm");
  platform::SetCurrentThreadName("Corvale test");
  EXPECT_EQ(testing::ReadFile("/proc/thread-self/comm"), "Corvale test\n");
  // Puts the test thread's earlier name back, without the newline that the read returned with it.
  if (!own_name.empty()) platform::SetCurrentThreadName(own_name.substr(0, own_name.size() - 1));
  EXPECT_GT(platform::GetLogicalProcessorCount(), 0u);
}

// Bytes of a section of this program's own, for the section lookup.
[[gnu::section("qeltest"), gnu::used]] const unsigned char kMarkedBytes[8] = {'q', 'e', 'l', 't', 'e', 's', 't', 0};

TEST(ImageSections, ASectionIsFoundWhereItIsLoadedInTheProgramAndInALibrary) {
  // The range is half open: the address just past the last byte is outside. An empty section holds
  // nothing.
  const auto holds = [](std::span<const std::byte> section, const void* address) {
    const auto* at = static_cast<const std::byte*>(address);
    return !section.empty() && at >= section.data() && at < section.data() + section.size();
  };
  const void* program = platform::ImageBaseOf(kMarkedBytes);
  ASSERT_NE(program, nullptr);
  const std::span<const std::byte> marked = platform::FindImageSection(program, "qeltest");
  EXPECT_TRUE(holds(marked, kMarkedBytes));
  EXPECT_EQ(marked.size(), sizeof(kMarkedBytes)) << "the section holds the marked bytes alone";
  EXPECT_TRUE(holds(platform::FindImageSection(program, ".text"), reinterpret_cast<const void*>(&platform::FindImageSection)));
  // A library: the C library's code holds its sort.
  const void* library = platform::ImageBaseOf(reinterpret_cast<const void*>(&::qsort));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library, program);
  EXPECT_TRUE(holds(platform::FindImageSection(library, ".text"), reinterpret_cast<const void*>(&::qsort)));
  // No such section, or a base that is no module's.
  EXPECT_TRUE(platform::FindImageSection(program, "qeltes").empty());
  // Together with the lookup above, one letter shorter and one longer than the real name: the
  // match must cover the whole name, not a prefix in either direction.
  EXPECT_TRUE(platform::FindImageSection(program, "qeltest2").empty());
  // An address inside the program is not enough; the lookup wants the module's base, as
  // ImageBaseOf returns it.
  EXPECT_TRUE(platform::FindImageSection(kMarkedBytes, "qeltest").empty());
  EXPECT_TRUE(platform::FindImageSection(nullptr, "qeltest").empty());
  int local = 0;
  EXPECT_EQ(platform::ImageBaseOf(&local), nullptr) << "the stack is no module's";
}

TEST(PlatformThreads, RegisteredThreadsAreListedWhileTheyRunAndPreparedForCrashes) {
  std::atomic<bool> registered{false}, release{false};
  stack_t inside{};
  bool prepared = false;
  std::thread worker([&] {
    platform::RegisterCurrentThread("GPU Test");
    platform::RegisterCurrentThread("DXGI UI Tick");  // renames the entry
    // An alternate signal stack belongs to one thread, so both the preparation and the query after
    // it must run on the worker itself.
    prepared = platform::PrepareThreadForCrash();
    ::sigaltstack(nullptr, &inside);
    // Set last, so that once the main thread sees it both registrations are done. The worker then
    // stays alive until released, because its entry goes away when it ends.
    registered = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!registered) std::this_thread::sleep_for(1ms);
  const std::vector<std::string> running = platform::RegisteredThreadNames();
  // Exactly one entry: registering again replaces the thread's name and does not add a second
  // line.
  EXPECT_EQ(std::count(running.begin(), running.end(), "DXGI UI Tick"), 1) << fmt::format("{}", fmt::join(running, "|"));
  EXPECT_EQ(std::count(running.begin(), running.end(), "GPU Test"), 0);
  release = true;
  worker.join();
  const std::vector<std::string> after = platform::RegisteredThreadNames();
  EXPECT_EQ(std::count(after.begin(), after.end(), "DXGI UI Tick"), 0) << "a thread leaves the list as it ends";
  EXPECT_TRUE(prepared);
  // The system sets this flag when a thread has no alternate stack, so a clear flag means one is
  // installed.
  EXPECT_EQ(inside.ss_flags & SS_DISABLE, 0) << "the thread has a signal stack of its own";
  EXPECT_GE(inside.ss_size, static_cast<size_t>(MINSIGSTKSZ));
}

TEST(PlatformThreads, AFenceLetsItsWaiterOnOncePerSignal) {
  platform::Fence fence;
  std::atomic<int> passed{0};
  std::thread waiter([&] {
    for (int i = 0; i < 2; ++i) {
      fence.Wait();
      ++passed;
    }
  });
  fence.Signal();
  while (passed < 1) std::this_thread::sleep_for(1ms);
  // Sent only after the first wait has returned, so the test does not depend on whether two
  // signals given before a wait would count as one or two.
  fence.Signal();
  waiter.join();
  EXPECT_EQ(passed, 2);
  // A fence that outlives nothing: the waiter destroys it while the
  // signaller may still be inside Signal.
  for (int i = 0; i < 100; ++i) {
    auto* once = new platform::Fence;
    std::thread signaller([once] { once->Signal(); });
    once->Wait();
    // The delete comes before the join on purpose of the check: joining first would let Signal
    // finish, and the overlap would never occur. The hundred rounds give it many chances to.
    delete once;
    signaller.join();
  }
}

// A signal handler cannot capture anything, so its counter is a global, and atomic because the
// handler runs on the sleeping thread while the test reads it from another.
std::atomic<int> g_interruptions{0};
void CountInterruption(int) { g_interruptions.fetch_add(1, std::memory_order_relaxed); }

// Signals that interrupt a sleep do not cut it short: it goes on to its end.
TEST(SleepFor, SignalsDoNotCutItShort) {
  struct sigaction count{}, previous{};
  count.sa_handler = CountInterruption;  // no SA_RESTART: the sleep sees EINTR
  sigemptyset(&count.sa_mask);
  // Installed before any signal is sent, since the default action of SIGUSR1 ends the process. The
  // previous action is put back only after the sleeper is joined and no more signals can come.
  ASSERT_EQ(::sigaction(SIGUSR1, &count, &previous), 0);
  constexpr auto kSleep = std::chrono::microseconds(200000);
  std::atomic<bool> started{false}, done{false};
  std::chrono::steady_clock::duration slept{};
  std::thread sleeper([&] {
    started = true;
    // Taken right before the call and on the sleeping thread, so the time it needs to start does
    // not count as sleep.
    const auto start = std::chrono::steady_clock::now();
    platform::SleepFor(kSleep);
    slept = std::chrono::steady_clock::now() - start;
    done = true;
  });
  while (!started) std::this_thread::yield();
  while (!done) {
    ::pthread_kill(sleeper.native_handle(), SIGUSR1);
    // At one signal every 5 ms, a sleep of 200 ms is interrupted about 40 times. A sleep that
    // returned at the first interruption would fall far short.
    std::this_thread::sleep_for(5ms);
  }
  // The measured time is a plain variable; joining the thread makes its value readable here.
  sleeper.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GT(g_interruptions.load(), 0);
  EXPECT_GE(slept, kSleep);
}

}  // namespace
}  // namespace qel
