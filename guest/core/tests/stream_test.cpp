/*
 * Runs the guest's block streams, the lock they share and the chunk reader on top of them against
 * real files. A temporary folder is mounted as the game drive, and opening a file takes one of
 * five slots, each with two buffers of 0x8000 bytes: one being read and one for the block after
 * it. Chunk tests write a byte image to a file, open it behind a stream handle and follow the
 * stream position through headers, payloads and trailers. Fakes at console calls watch or hold up
 * a step where order between threads or the absence of a read matters. The kernel must outlive the
 * open slots, so they are closed first at teardown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/stream.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/files.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {
namespace {

namespace fs = std::filesystem;
using guest::testing::GuestTest;

// A thread routine for the lock test: the position of a stream, which takes
// the stream lock.
u32 TellOnAnotherThread(Guest& g, u32 stream) { return Stream_Tell(g, Ptr<BlockStream>(stream)); }
// The lock test starts a thread at this address by its number. The position returned becomes the
// thread's exit code.
GUEST_FUNCTION(0x82100400, TellOnAnotherThread);

// What the first-use test sees of its second thread.
struct LockRace {
  // Both flags are written and read under this mutex, since they are set from different threads.
  std::mutex m;
  std::condition_variable changed;
  bool waiter_slept = false;
  bool waiter_returned = false;

  // Takes a pointer to the member, so one function serves both flags. Waiters are woken after the
  // mutex is let go.
  void Mark(bool LockRace::*what) {
    {
      std::lock_guard lock(m);
      this->*what = true;
    }
    changed.notify_all();
  }
};
// A guest thread routine has no way to receive a host pointer here, so the race is reached through
// this global. It is set before the second thread starts and cleared after that thread has ended.
LockRace* g_race = nullptr;

u32 GetStreamLockOnAnotherThread(Guest& g) {
  const u32 lock = g.Call(guest::core::routine::StreamLock_Get);
  g_race->Mark(&LockRace::waiter_returned);
  return lock;
}
GUEST_FUNCTION(0x82100408, GetStreamLockOnAnotherThread);
constexpr u32 kGetStreamLockOnAnotherThread = 0x82100408;

// Thrown by a fake to leave the endless wait a failed read ends in.
struct Parked {};

// The second term changes every 512 bytes, so the blocks at 0, 32768, 65536 and 98304 hold
// different bytes and a mixed-up buffer shows. The pattern repeats after 131072 bytes.
std::vector<u8> Pattern(size_t size) {
  std::vector<u8> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>((i * 7) ^ (i >> 9));
  return bytes;
}

class StreamTest : public GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    // The process id in the name keeps test runs at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("guest-core-stream-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
    // Puts the slots in guest memory into their free state before the first open.
    ResetStreamSlots(g);
  }
  void TearDown() override {
    // Open slots hold kernel handles, so they are closed while the kernel still exists.
    CloseStreamSlotsAtExit(g);
    kernel.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void WriteFile(const std::string& name, const std::vector<u8>& bytes) {
    qel::testing::WriteFile(folder / "data" / name, bytes);
  }
  u32 Open(const std::string& name) {
    return env.Call<u32>(AddressOf(guest::core::routine::FileOpen), env.AddText("game:/data/%s"), env.AddText(name));
  }
  BlockStream& Stream(u32 slot) { return g.At<BlockStream>(slot); }
  // Returns `length` bytes whatever the stream delivered. The count goes to `result`, and bytes
  // that were not delivered show up as the zeros of the fresh buffer.
  std::vector<u8> Read(u32 slot, u32 length, s32* result = nullptr) {
    const u32 at = env.Alloc(length + 16);
    const s32 n = env.Call<s32>(AddressOf(guest::core::routine::BlockStreamRead), slot, at, static_cast<s32>(length));
    if (result) *result = n;
    return std::vector<u8>(g.Host(at), g.Host(at) + length);
  }
  static std::vector<u8> Slice(const std::vector<u8>& v, size_t from, size_t n) {
    return std::vector<u8>(v.begin() + from, v.begin() + from + n);
  }
  // The body linked at a platform address, for fakes that watch a call and
  // pass it on.
  u32 Tell(u32 slot) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), slot); }
  void Seek(u32 slot, u32 position) { env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, position); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  fs::path folder;
};

TEST_F(StreamTest, ReadsAcrossBlocksOfA100000ByteFile) {
  const auto file = Pattern(100000);
  WriteFile("small.arc", file);
  const u32 slot = Open("small.arc");
  ASSERT_EQ(slot, guest::core::title::kStreamSlots);
  // The stored path has the format filled in and the slashes turned into backslashes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(slot + 56))), "game:\\data\\small.arc");
  BlockStream& s = Stream(slot);
  EXPECT_EQ(s.file_size, 100000u);
  // Opening already assigns the first two blocks, and block 0 is in its buffer before any read is
  // asked for.
  EXPECT_EQ(s.position[0], 0u);
  EXPECT_EQ(s.position[1], 0x8000u);
  EXPECT_EQ(s.buffer[0] % 4096, 0u);
  EXPECT_EQ(std::vector<u8>(g.Host(s.buffer[0]), g.Host(s.buffer[0]) + 0x8000), Slice(file, 0, 0x8000));

  s32 n = 0;
  EXPECT_EQ(Read(slot, 40000, &n), Slice(file, 0, 40000));
  EXPECT_EQ(n, 40000);
  EXPECT_EQ(s.current, 1u);
  // Position 40000 is 32768 + 7232, so the stream stands in buffer 1 at offset 7232. Buffer 0 is
  // finished with and takes the block at 65536.
  EXPECT_EQ(s.offset, 7232u);
  EXPECT_EQ(s.position[0], 65536u) << "the next block is read ahead into buffer 0";
  EXPECT_EQ(Tell(slot), 40000u);

  EXPECT_EQ(Read(slot, 60000, &n), Slice(file, 40000, 60000));
  EXPECT_EQ(n, 60000);
  EXPECT_EQ(Tell(slot), 100000u);
  // The end, 100000, lies 1696 bytes into the last block.
  EXPECT_EQ(s.position[s.current], 98304u);

  // Past the end: nothing is reported read and nothing stale is delivered.
  EXPECT_EQ(Read(slot, 100, &n), std::vector<u8>(100, 0));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Tell(slot), 100000u);
  // Ten bytes remain from here, so a request for twenty reports 10 and leaves the rest of the
  // target untouched.
  Seek(slot, 99990);
  EXPECT_EQ(Read(slot, 20, &n), [&] {
    auto v = Slice(file, 99990, 10);
    v.resize(20, 0);
    return v;
  }());
  EXPECT_EQ(n, 10);

  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::BlockStreamRead), slot, 0u, 0), 0);
  // A length of zero or less is handed back as the result before the target address is used, which
  // is 0 here.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::BlockStreamRead), slot, 0u, -5), -5);
}

// Once the block at 98304 is current, the block after it lies past the end of
// the file: no read is issued for it, the completion event is set in its
// place, and the other buffer keeps the block it held.
TEST_F(StreamTest, NoReadAheadPastTheEndOfTheFile) {
  const auto file = Pattern(100000);
  WriteFile("small.arc", file);
  std::vector<u32> read_offsets;
  std::vector<u32> set_events;
  PPCFunc* real_read = env.LinkedBody(AddressOf(guest::console::routine::ReadFile));
  PPCFunc* real_set = env.LinkedBody(AddressOf(guest::console::routine::SetEvent));
  ASSERT_TRUE(real_read && real_set);
  env.FakeAt(AddressOf(guest::console::routine::ReadFile)).Does([&](PPCContext& c, u8* b) {
    // The fifth argument, in r7, is the overlapped record, and its low offset word tells which
    // block is being asked for.
    read_offsets.push_back(g.At<Overlapped>(c.r7.u32).offset_low);
    real_read(c, b);
  });
  env.FakeAt(AddressOf(guest::console::routine::SetEvent)).Does([&](PPCContext& c, u8* b) {
    set_events.push_back(c.r3.u32);
    real_set(c, b);
  });

  const u32 slot = Open("small.arc");
  ASSERT_NE(slot, 0u);
  BlockStream& s = Stream(slot);
  // 98000 is just short of 98304, so the third block is current and the fourth has been requested
  // as read-ahead.
  EXPECT_EQ(Read(slot, 98000), Slice(file, 0, 98000));
  EXPECT_EQ(read_offsets, (std::vector<u32>{0, 32768, 65536, 98304}));
  EXPECT_TRUE(set_events.empty());

  EXPECT_EQ(Read(slot, 2000), Slice(file, 98000, 2000));
  EXPECT_EQ(s.position[s.current], 98304u);
  // The position moves on to 131072 although no read was made, so the buffer's label no longer
  // names the bytes it holds.
  EXPECT_EQ(s.position[1 - s.current], 131072u);
  EXPECT_EQ(read_offsets.size(), 4u) << "no read of the block at 131072";
  ASSERT_EQ(set_events, std::vector<u32>{s.overlapped.event.value()}) << "the completion event is set in its place";
  const u32 other = s.buffer[1 - s.current];
  EXPECT_EQ(std::vector<u8>(g.Host(other), g.Host(other) + 0x8000), Slice(file, 65536, 0x8000));

  // The next wait takes that completion: a seek back refills from block 0.
  Seek(slot, 10);
  EXPECT_EQ(Read(slot, 100), Slice(file, 10, 100));
}

// Two threads make their first use of the stream lock at once: the second
// waits (yielding) while the first creates the critical section, and the
// section is created once.
TEST_F(StreamTest, StreamLockFirstUseIsCreatedOnceAcrossThreads) {
  LockRace race;
  g_race = &race;
  // Does not really sleep. It notes that the second thread is waiting and gives up the processor,
  // so the wait stays a short loop.
  env.FakeAt(AddressOf(guest::console::routine::Sleep)).Does([&](PPCContext&, u8*) {
    race.Mark(&LockRace::waiter_slept);
    std::this_thread::yield();
  });
  // Atomic because both threads could reach the creation if the guard failed to hold one back.
  std::atomic<int> creations = 0;
  u32 second = 0;
  bool returned_during_creation = true;
  env.FakeAt(AddressOf(guest::platform::routine::RtlInitializeCriticalSection)).Does([&](PPCContext& c, u8*) {
    // A second creation is counted but starts no further thread, so the test ends and reports it.
    if (++creations > 1) return;
    EXPECT_EQ(c.r3.u32, guest::core::title::kStreamLock);
    u32 id = 0;
    second = kernel->CreateThread(0, kGetStreamLockOnAnotherThread, 0, false, &id);
    // The creation finishes only once the second thread is waiting for it,
    // or has come back without waiting.
    std::unique_lock lock(race.m);
    race.changed.wait(lock, [&] { return race.waiter_slept || race.waiter_returned; });
    // Read while the mutex is held, at the moment the creation is about to finish.
    returned_during_creation = race.waiter_returned;
  });

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamLock_Get)), guest::core::title::kStreamLock);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(kernel->WaitForSingle(second, qel::kernel::kInfinite), 0u);
  EXPECT_FALSE(returned_during_creation) << "the second thread came back before the section existed";
  // The second thread's exit code is the lock address it was given, the same one the first thread
  // gets.
  EXPECT_EQ(kernel->ThreadExitCode(second), guest::core::title::kStreamLock);
  EXPECT_EQ(creations, 1);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kStreamLockGuard), 1u);

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamLock_Get)), guest::core::title::kStreamLock);
  // With the guard at 1, a later call returns the lock without creating it again.
  EXPECT_EQ(creations, 1);
  kernel->CloseHandle(second);
  g_race = nullptr;
}

TEST_F(StreamTest, SeeksInA1000000ByteFile) {
  const auto file = Pattern(1000000);
  WriteFile("big.arc", file);
  const u32 slot = Open("big.arc");
  ASSERT_NE(slot, 0u);
  BlockStream& s = Stream(slot);
  struct Case {
    u32 to;
    u32 current;
    u32 block;
    // Block and offset split the target at multiples of 32768: 200000 is 196608 + 3392. The first
    // seek finds its block already in buffer 1 and just switches over. The others fall outside
    // both buffers and start again with buffer 0.
    u32 offset;
  } cases[] = {
      {40000, 1, 32768, 7232}, {200000, 0, 196608, 3392}, {100, 0, 0, 100},
      {999999, 0, 983040, 16959}, {32768, 0, 32768, 0},
  };
  for (const Case& c : cases) {
    Seek(slot, c.to);
    EXPECT_EQ(s.current, c.current) << c.to;
    EXPECT_EQ(s.position[s.current], c.block) << c.to;
    EXPECT_EQ(s.offset, c.offset) << c.to;
    // This holds for 999999 too, where the following block lies behind the end of the file.
    EXPECT_EQ(s.position[1 - s.current], c.block + 0x8000) << c.to;
    EXPECT_EQ(Tell(slot), c.to);
    // Cut to what is left in the file, which is a single byte at 999999.
    const u32 n = std::min<u32>(50000, 1000000 - c.to);
    EXPECT_EQ(Read(slot, n), Slice(file, c.to, n)) << c.to;
  }
}

// Slots are 320 bytes apart and given out in order. The test closes slot 2 and then gets exactly
// that one back, as it is the only one free.
TEST_F(StreamTest, FiveSlotsThenTheSixthOpenFails) {
  WriteFile("f.arc", Pattern(100));
  u32 slots[5];
  for (u32 i = 0; i < 5; ++i) {
    slots[i] = Open("f.arc");
    EXPECT_EQ(slots[i], guest::core::title::kStreamSlots + 320 * i);
  }
  EXPECT_EQ(Open("f.arc"), 0u);
  env.Call(AddressOf(guest::core::routine::BlockStreamCloseLocked), slots[2]);
  // A file handle of all ones marks a slot as free.
  EXPECT_EQ(Stream(slots[2]).file, 0xFFFFFFFFu);
  EXPECT_EQ(Open("f.arc"), slots[2]) << "a closed slot is free again";

  // A missing file leaves the slot free with its path and spare words cleared.
  env.Call(AddressOf(guest::core::routine::BlockStreamCloseLocked), slots[4]);
  // A value other than zero in a spare word, so that the clearing below can be seen.
  g.Write<u32>(slots[4] + 312, 9);
  EXPECT_EQ(Open("missing.arc"), 0u);
  EXPECT_EQ(Stream(slots[4]).file, 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u8>(slots[4] + 56), 0);
  EXPECT_EQ(g.Read<u32>(slots[4] + 312), 0u);
}

// Both buffers are requested even though the first request fails, and the slot must end up free
// with its path cleared.
TEST_F(StreamTest, FailedBufferAllocationFailsTheOpen) {
  WriteFile("f.arc", Pattern(100));
  auto& alloc = env.FakeAt(AddressOf(guest::console::routine::PhysicalAlloc)).Returns(0);
  EXPECT_EQ(Open("f.arc"), 0u);
  EXPECT_EQ(alloc.calls().size(), 2u);
  EXPECT_EQ(Stream(guest::core::title::kStreamSlots).file, 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kStreamSlots + 56), 0);
}

TEST_F(StreamTest, FileExistsAndDirectoryCreation) {
  WriteFile("here.arc", Pattern(10));
  // The path is a format too; the second call has no argument because its text needs none.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FileExists), env.AddText("game:/data/%s.arc"), env.AddText("here")), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FileExists), env.AddText("game:/data/none.arc")), 0u);

  env.Call(AddressOf(guest::core::routine::CreateDirectoryPath), env.AddText("game:/a/b/c"));
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
  // Folders are made for the parts followed by a slash. The last part is taken as a file name and
  // not created.
  EXPECT_FALSE(fs::exists(folder / "a" / "b" / "c"));
}

// A reader whose read fails sets the failure byte and then yields for good. It must give up the
// stream lock first, or any other stream user would stop with it.
TEST_F(StreamTest, ReadFailureParksWithoutHoldingTheLock) {
  const auto file = Pattern(200000);
  WriteFile("a.arc", file);
  WriteFile("b.arc", file);
  const u32 failing = Open("a.arc");
  const u32 other = Open("b.arc");
  ASSERT_NE(other, 0u);
  // The position the second thread is to report, chosen so that its exit code can be recognised.
  Seek(other, 1234);

  // The file goes away under the stream: the next read cannot be issued.
  ASSERT_TRUE(kernel->CloseHandle(Stream(failing).file));
  bool other_read = false;
  int yields = 0;
  env.FakeAt(AddressOf(guest::core::routine::YieldAtLowPriority)).Does([&](PPCContext&, u8*) {
    // The first two yields simply return, which shows the reader keeps looping. The third starts
    // the other thread.
    if (++yields < 3) return;
    u32 id = 0;
    const u32 thread = kernel->CreateThread(0, 0x82100400, other, false, &id);
    // The wait has a limit, so a lock that is still held makes the test fail and not hang.
    other_read = kernel->WaitForSingle(thread, 10000) == 0 && kernel->ThreadExitCode(thread) == 1234u;
    kernel->CloseHandle(thread);
    // The exception ends the parked loop, which has no other way out.
    throw Parked{};
  });
  EXPECT_THROW(Seek(failing, 150000), Parked);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kReadFailure), 1);
  EXPECT_TRUE(other_read) << "another thread takes the stream lock while the reader is parked";
  EXPECT_EQ(Tell(other), 1234u);
  g.Write<u32>(failing + 32, 0xFFFFFFFF);  // its file handle is gone already
}

TEST_F(StreamTest, StreamHandleCloseAndIdList) {
  WriteFile("f.arc", Pattern(100));
  const u32 handle = env.Alloc(sizeof(StreamHandle));
  g.Write<u32>(handle, Open("f.arc"));
  g.Write<u32>(handle + 4, kArchiveHasTrailer);
  const u32 list = env.Alloc(16);
  g.Write<u32>(handle + 268, list);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, 7u), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, 9u), 1u);
  // An id already in the list is refused and the count stays at 2.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, 7u), 0u);
  EXPECT_EQ(g.Read<u32>(handle + 264), 2u);
  EXPECT_EQ(g.Read<u32>(list + 4), 9u);

  env.Call(AddressOf(guest::core::routine::StreamHandleSeek), handle, 50u);
  // The list came from the test's allocator and not from a guest heap, so the free is recorded but
  // not carried out.
  auto& free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, true);
  // The stream and the list are cleared in the handle, which is why a second close finds nothing
  // to free.
  EXPECT_EQ(g.Read<u32>(handle), 0u);
  EXPECT_EQ(g.Read<u32>(handle + 268), 0u);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], list);
  EXPECT_EQ(Stream(guest::core::title::kStreamSlots).file, 0xFFFFFFFFu);
  env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, true);  // closed: nothing happens
  EXPECT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, 1u), 0u) << "no list, nothing kept";
}

// ---------------------------------------------------------------------------
// Chunks

// Writes big-endian words and bytes into a file image.
struct Image {
  std::vector<u8> bytes;
  // Grows the image to hold the word, with zeros in any gap. The most significant byte comes
  // first, so 40 is stored as 0, 0, 0, 0x28.
  void At(size_t pos, u32 word) {
    if (bytes.size() < pos + 4) bytes.resize(pos + 4);
    for (int i = 0; i < 4; ++i) bytes[pos + i] = static_cast<u8>(word >> (24 - 8 * i));
  }
};

// A versioned Load of a test class that knows version 3 only: its object is
// two words read from the chunk.
u32 LoadTestObject(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  // The reader lives in a guest stack frame, because the chunk routines take it by guest address.
  const Ptr<ChunkReader> reader(frame.Locals());
  ChunkReader::Begin(g, reader, Ptr<StreamHandle>(handle), 3, 0);
  if (g[reader].version != 3) {
    // An unknown version goes straight to the end word's position, and End then consumes the
    // trailer. The object is not touched on this path.
    StreamHandle::Seek(g, Ptr<StreamHandle>(handle), g[reader].end);
    ChunkReader::End(g, reader);
    return 0;
  }
  ChunkReader::ReadU32Pair(g, reader.address, object);
  ChunkReader::End(g, reader);
  return 1;
}
GUEST_FUNCTION(0x82100500, LoadTestObject);
constexpr u32 kLoadTestObject = 0x82100500;

class ChunkTest : public StreamTest {
 protected:
  // Each image in a file of its own: the earlier ones may still be open.
  u32 Handle(const Image& image) {
    // Counting up gives c1.arc, c2.arc and so on.
    const std::string name = "c" + std::to_string(++images) + ".arc";
    WriteFile(name, image.bytes);
    const u32 handle = env.Alloc(sizeof(StreamHandle));
    g.Write<u32>(handle, Open(name));
    return handle;
  }
  u32 SlotOf(u32 handle) { return g.Read<u32>(handle); }
  int images = 0;
};

TEST_F(ChunkTest, VersionedChunkHeaderAndUnknownVersionIsSkipped) {
  Image image;
  image.At(8, 0xAAAAAAAA);
  image.At(12, 40);  // end word
  image.At(16, 9);   // version
  image.At(20, 0x11111111);
  image.At(40, 0x7EA11E55);  // trailer
  image.At(44, 0x55555555);
  const u32 handle = Handle(image);
  // Position 6 is not a multiple of four, so Begin has to align to 8 before it reads the three
  // header words.
  Seek(SlotOf(handle), 6);

  const u32 reader = env.Alloc(sizeof(ChunkReader));
  env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, 3u, u8{1});
  const ChunkReader& r = g.At<ChunkReader>(reader);
  EXPECT_EQ(r.end, 40u);
  EXPECT_EQ(r.version, 9u);
  // The size runs from the payload at 20 to the end word's 40.
  EXPECT_EQ(r.size, 20u);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(Tell(SlotOf(handle)), 20u);

  // A Load that does not know version 9 skips to the end word and changes nothing.
  Seek(SlotOf(handle), 6);
  const u32 object = env.Alloc(8);
  g.Write<u32>(object, 0xC0FFEE);
  g.Write<u32>(object + 4, 0xBEEF);
  EXPECT_EQ(env.Call<u32>(kLoadTestObject, object, handle), 0u);
  EXPECT_EQ(g.Read<u32>(object), 0xC0FFEEu);
  EXPECT_EQ(g.Read<u32>(object + 4), 0xBEEFu);
  // The seek goes to 40 and the trailer word takes the position to 44.
  EXPECT_EQ(Tell(SlotOf(handle)), 44u);

  // A known version reads its payload and ends after the trailer.
  image.At(16, 3);
  image.At(24, 0x22222222);
  const u32 known = Handle(image);
  Seek(SlotOf(known), 6);
  image.At(12, 28);
  // The payload runs from 20 to 28 and the trailer takes four more bytes. On this path End
  // continues from the current position and does not go to the end word.
  EXPECT_EQ(env.Call<u32>(kLoadTestObject, object, known), 1u);
  EXPECT_EQ(g.Read<u32>(object), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x22222222u);
  EXPECT_EQ(Tell(SlotOf(known)), 32u) << "aligned after the payload, the trailer consumed";
}

TEST_F(ChunkTest, EndAlignsAndSizedChunksReadInPlace) {
  Image image;
  image.At(0, 0);
  image.At(16, 0x01020304);
  image.At(20, 0x80000000);
  image.At(40, 0);
  image.At(60, 0);
  const u32 handle = Handle(image);
  const u32 slot = SlotOf(handle);
  const u32 reader = env.Alloc(sizeof(ChunkReader));

  g.Write<u32>(reader, handle);
  // From 37, End aligns to 40 and consumes the trailer word, giving 44. It needs just the handle
  // from the reader.
  Seek(slot, 37);
  env.Call(AddressOf(guest::core::routine::ChunkReaderEnd), reader);
  EXPECT_EQ(Tell(slot), 44u);
  g.Write<u32>(reader, 0);
  env.Call(AddressOf(guest::core::routine::ChunkReaderEnd), reader);
  EXPECT_EQ(Tell(slot), 44u) << "a reader without a handle does nothing";

  // A sized chunk has no header in the file: from 13 the start is aligned to 16, nothing is read,
  // and the second word of the reader becomes 20.
  Seek(slot, 13);
  env.Call(AddressOf(guest::core::routine::ChunkReaderBeginSized), reader, handle, 1u);
  EXPECT_EQ(Tell(slot), 16u);
  EXPECT_EQ(g.Read<u32>(reader + 4), 20u);
  const u32 out = env.Alloc(16);
  env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), reader, out);
  EXPECT_EQ(g.Read<u32>(out), 0x01020304u);
  // The small reads follow each other without padding: the bool is byte 20, the next byte 21 and
  // the 16-bit value bytes 22 and 23, which ends at 24.
  env.Call(AddressOf(guest::core::routine::ChunkReaderReadBool), reader, out + 4);
  EXPECT_EQ(g.Read<u8>(out + 4), 1) << "0x80 reads as true";
  env.Call(AddressOf(guest::core::routine::ChunkReaderReadU8), reader, out + 5);
  env.Call(AddressOf(guest::core::routine::ChunkReaderReadU16), reader, out + 6);
  EXPECT_EQ(g.Read<u8>(out + 5), 0);
  EXPECT_EQ(g.Read<u16>(out + 6), 0);
  EXPECT_EQ(Tell(slot), 24u);
  Seek(slot, 23);
  // Unlike End, the sized form only aligns, from 23 to 24, and consumes no trailer.
  env.Call(AddressOf(guest::core::routine::ChunkReaderEndSized), reader);
  EXPECT_EQ(Tell(slot), 24u);

  Seek(slot, 16);
  // This routine takes the output first and the reader second, the other way round from the reads
  // above.
  env.Call(AddressOf(guest::core::routine::ChunkReaderReadU32PairForward), out, reader);
  EXPECT_EQ(g.Read<u32>(out), 0x01020304u);
  EXPECT_EQ(g.Read<u32>(out + 4), 0x80000000u);

  Seek(slot, 13);
  env.Call(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), 0u, handle);
  EXPECT_EQ(Tell(slot), 16u);
}

TEST_F(ChunkTest, DamagedChunksNeitherHangNorReachOutside) {
  const u32 reader = env.Alloc(sizeof(ChunkReader) + 16);
  // A filled strip right behind the reader shows whether Begin writes past its record.
  std::memset(g.Host(reader + sizeof(ChunkReader)), 0xAB, 16);
  struct Case {
    const char* what;
    u32 end;
    size_t file_size;
  } cases[] = {
      {"end word far past the file", 0xFFFFFFF0, 64},
      {"end word before the header", 4, 64},
      {"file cut inside the header", 0, 6},
  };
  for (const Case& c : cases) {
    Image image;
    image.At(4, c.end);
    image.At(8, 99);
    // Cuts or extends the image to the case's size. At 6 bytes the file ends in the middle of the
    // end word.
    image.bytes.resize(c.file_size);
    const u32 handle = Handle(image);
    const u32 object = env.Alloc(8);
    // In the first two cases the version, 99, is unknown, and in the third the header is
    // incomplete. The load must return 0 each time and leave the object at zero.
    EXPECT_EQ(env.Call<u32>(kLoadTestObject, object, handle), 0u) << c.what;
    EXPECT_EQ(g.Read<u32>(object), 0u) << c.what;

    env.Call(AddressOf(guest::core::routine::Stream_Seek), SlotOf(handle), 0u);
    env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, 3u, u8{0});
    // Whatever the end word claims, the size may not exceed the file, so a Load that relies on it
    // stays within bounds.
    EXPECT_LE(g.At<ChunkReader>(reader).size, c.file_size) << c.what;
    EXPECT_EQ(g.Read<u32>(reader + sizeof(ChunkReader)), 0xABABABABu) << c.what;
    env.Call(AddressOf(guest::core::routine::BlockStreamCloseLocked), SlotOf(handle));
  }
}

// An id list in a binned heap block takes ids until its block's user area is
// full, and no further.
class IdListTest : public testing::HeapTest {};

TEST_F(IdListTest, AListInAHeapBlockFillsItsBlock) {
  const u32 list = world.Alloc(world.ArenaOf(world.NewBinnedHeap(0x4000)), 16);
  ASSERT_NE(list, 0u);
  const u32 block = BlockOfUserPointer(g, list);
  // The limit comes from the block's real user area, which can be larger than the 16 bytes asked
  // for, at four bytes an id.
  const u32 room = g.At<Block>(block).Size() / 4;
  ASSERT_GE(room, 4u);
  const u32 handle = env.Alloc(sizeof(StreamHandle));
  g.Write<u32>(handle + 268, list);
  // The ids are all different, so none is refused as a duplicate before the block is full.
  for (u32 id = 1; id <= room; ++id) ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, id), 1u) << id;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::StreamHandleAddUniqueId), handle, room + 1), 0u);
  // The refused id is not counted either, so the count never points past the block.
  EXPECT_EQ(g.Read<u32>(handle + 264), room);
}

}  // namespace
}  // namespace corvale::guest::core
