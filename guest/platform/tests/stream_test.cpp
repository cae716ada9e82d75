// The audio stream workers over stream files that the tests write.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guest/core/stream.h"
#include "guest/core/threads.h"
#include "guest/platform/tests/audio_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "runtime/base/testing/files.h"

namespace corvale::guest::platform::testing {
namespace {

constexpr u32 kBlock = 32768;

// Describes a stream file for Write. The table holds running sample totals at the block ends: with
// {400, 800, 1000}, sample 500 lies in block 1, 100 samples in, and its data starts at 1 *
// bytes_per_block.
struct StreamFile {
  u32 rate = 100;
  u32 total_samples = 1000;
  u32 bytes_per_block = 4096;
  std::vector<u32> table;
  std::optional<u32> table_size = std::nullopt;  // the size word, when it differs from the table's
  u32 data_size = 0;
};

u8 DataByte(u32 i) { return static_cast<u8>(i * 7 + 3); }

// Runs the worker in two ways. Serve calls a pass directly on the test's thread, while the vtable
// set up here lets a real worker thread reach the same code through the service fake, whose call
// list therefore counts only passes run that way.
class StreamTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    // The title file search: the name under the game folder.
    env.FakeAt(AddressOf(guest::core::routine::FindLocalisedFile), "find title file").Does([this](PPCContext& c, u8*) {
      // r4 is the name, r5 the buffer for the path and r3 the answer. The path is written even for
      // a missing file, so only r3 tells the two apart.
      const std::string name = reinterpret_cast<const char*>(g.Host(c.r4.u32));
      const std::string path = "game:\\" + name;
      std::memcpy(g.Host(c.r5.u32), path.c_str(), path.size() + 1);
      c.r3.u64 = fs::exists(folder / name) ? 1 : 0;
    });
    service = &env.AddFake("service");
    service->Does([](PPCContext& c, u8* base) {
      Guest guest(c, base);
      StreamWorker::Service(guest, c.r3.u32);
    });
    after_work = &env.AddFake("after work");
    env.PutTitleVtable(guest::platform::title::kStreamWorkerVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, service->address(), after_work->address()});
    core::ResetStreamSlots(g);
    worker = guest::core::title::kStreamSet;
    for (u32 i = 0; i < StreamWorker::kBufferCount; ++i) {
      g.Write<u32>(worker + StreamWorker::kBuffers + 4 * i, env.Alloc(kBlock));
    }
  }

  void TearDown() override {
    core::CloseStreamSlotsAtExit(g);
    AudioFixture::TearDown();
  }

  void Write(const std::string& name, const StreamFile& s) {
    std::vector<u8> bytes;
    const auto word = [&](u32 v) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<u8>(v >> shift));
    };
    // The words are big-endian: a tag, 52 bytes of format, the table's byte size, the table, the
    // data size, then the data. With three table entries the data starts at 4 + 52 + 4 + 12 + 4 =
    // 76.
    word(0x5354524D);
    std::vector<u8> format(52, 0);
    const auto put = [&](u32 at, u32 v) {
      for (int k = 0; k < 4; ++k) format[at + k] = static_cast<u8>(v >> (24 - 8 * k));
    };
    format[3] = 1;  // one channel (u16 at +2)
    put(4, s.rate);
    // Clears bytes 12 to 15, so it has to come before the sample width goes into byte 15.
    put(14 - 2, 0);
    format[15] = 16;  // 16 bits
    put(24, s.total_samples);
    put(28, s.bytes_per_block);
    bytes.insert(bytes.end(), format.begin(), format.end());
    word(s.table_size.value_or(4 * static_cast<u32>(s.table.size())));
    for (u32 e : s.table) word(e);
    word(s.data_size);
    for (u32 i = 0; i < s.data_size; ++i) bytes.push_back(DataByte(i));
    qel::testing::WriteFile(folder / name, bytes);
  }
  // A pending request as `StreamWorker::Request` leaves it.
  void Request(const std::string& name, u32 start, bool loop) {
    // The copy below brings no terminator, so the cleared field supplies it and also removes the
    // rest of a longer earlier name. Names must stay under 256 bytes.
    std::memset(g.Host(worker + StreamWorker::kRequestName), 0, 256);
    std::memcpy(g.Host(worker + StreamWorker::kRequestName), name.c_str(), name.size());
    g.Write<u32>(worker + StreamWorker::kRequestStart, start);
    g.Write<u8>(worker + StreamWorker::kRequestLoop, loop ? 1 : 0);
    g.Write<u8>(worker + StreamWorker::kRequestPending, 1);
  }
  // Starts the request without waking a thread and runs one pass here.
  void StartAndServe(const std::string& name, u32 start, bool loop) {
    Request(name, start, loop);
    // The busy flag keeps Start from signalling the thread. It is dropped again before the pass,
    // so that the worker does not look busy to later calls.
    g.Write<u32>(worker + StreamWorker::kFlags, StreamWorker::kBusy);
    StreamWorker::Start(g, worker);
    g.Write<u32>(worker + StreamWorker::kFlags, 0);
    Serve();
  }
  void Serve() { StreamWorker::Service(g, worker); }
  // Closes a stream left open by the previous case through the guest's own routine, so that the
  // next start finds no file. Does nothing when none is open.
  void CloseRunning() {
    if (const u32 file = g.Read<u32>(worker + StreamWorker::kFile); file != 0) {
      env.Call(AddressOf(guest::core::routine::BlockStreamClose), file);
    }
    g.Write<u32>(worker + StreamWorker::kFile, 0);
  }
  u32 Fill() { return g.Read<u32>(worker + StreamWorker::kFillIndex); }
  u32 SizeOf(u32 index) { return g.Read<u32>(worker + StreamWorker::kBufferSizes + 4 * index); }
  u32 BufferOf(u32 index) { return g.Read<u32>(worker + StreamWorker::kBuffers + 4 * index); }
  // Whether buffer `index` holds the data bytes from `from`, `count` of them.
  bool Holds(u32 index, u32 at, u32 from, u32 count) {
    for (u32 i = 0; i < count; ++i) {
      if (g.Read<u8>(BufferOf(index) + at + i) != DataByte(from + i)) return false;
    }
    return true;
  }

  FakeFunction* service = nullptr;
  FakeFunction* after_work = nullptr;
  u32 worker = 0;
};

TEST_F(StreamTest, ConstructorSetsTheIdleState) {
  g.Write<u32>(worker + StreamWorker::kNextIndex, 7);
  g.Write<u8>(worker + StreamWorker::kError, 1);
  StreamWorker::Construct(g, worker);
  EXPECT_EQ(g.Read<u32>(worker), guest::platform::title::kStreamWorkerVtable);
  EXPECT_EQ(g.Read<s32>(worker + StreamWorker::kNextIndex), -1);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kError), 0);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kName), 0);
  EXPECT_NE(g.Read<u32>(worker + 20), 0u) << "its thread is running";
  // Construct started a real thread, which has to end before the fixture is torn down.
  core::WorkerThread::Destroy(g, Ptr<core::WorkerThread>(worker));
}

TEST_F(StreamTest, TheSetBuildsFourWorkersAndItsHeap) {
  const u32 set = guest::core::title::kStreamSet;
  g.Write<u32>(set + StreamSetLayout::kBufferBlock, 0xDEAD);
  StreamSet::Construct(g, set);
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(g.Read<u32>(set + 896 * k), guest::platform::title::kStreamWorkerVtable) << k;
    EXPECT_EQ(g.Read<s32>(set + 896 * k + StreamWorker::kNextIndex), -1) << k;
  }
  EXPECT_NE(g.Read<u32>(set + StreamSetLayout::kArena), 0u) << "the heap has its arena";
  EXPECT_EQ(g.Read<u32>(set + StreamSetLayout::kBufferBlock), 0u);
  // Visits 3, 2, 1, 0: testing before the decrement lets an unsigned index stop after 0.
  for (u32 k = 4; k-- > 0;) core::WorkerThread::Destroy(g, Ptr<core::WorkerThread>(set + 896 * k));
}

TEST_F(StreamTest, StartPositionsWrapAndFindTheirBlock) {
  // 100 samples a second, K 1: start 25 is sample 2500, 500 after wrapping.
  Write("wrap.str", {.table = {400, 800, 1000}, .data_size = 20000});
  StartAndServe("wrap.str", 25, true);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kError), 0);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kStartOffset), 100u);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kNextIndex), 1u) << "the play index after 0";
  // Block 1 to the end (15,904 bytes), then 16,864 bytes of room rounded
  // down to 16,384 from the data start.
  EXPECT_EQ(SizeOf(Fill()), 15904u + 16384u);
  EXPECT_TRUE(Holds(Fill(), 0, 4096, 15904));
  EXPECT_TRUE(Holds(Fill(), 15904, 0, 16384)) << "looped from the data start";

  // Start 25 at 100 samples a second is sample 2500. With 5000 samples in total it is not wrapped
  // and lies past the last entry, 800; with a total of 0 there is nothing to wrap by.
  struct Case {
    u32 total;
    std::vector<u32> table;
    u32 start_offset;
  };
  // Zero samples start at block 0; a position past the table too.
  for (const Case& c : {Case{0, {400, 800}, 0}, Case{5000, {400, 800}, 0}}) {
    CloseRunning();
    Write("odd.str", {.total_samples = c.total, .table = c.table, .data_size = 100});
    StartAndServe("odd.str", 25, false);
    EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kStartOffset), c.start_offset) << c.total;
    EXPECT_TRUE(Holds(Fill(), 0, 0, 100)) << c.total;
  }
}

TEST_F(StreamTest, ABlockPastTheDataEndsTheStream) {
  // Sample 500 lies in block 1, at 4,096 bytes, past the 2,000 bytes of data.
  Write("short.str", {.table = {400, 800, 1000}, .data_size = 2000});
  StartAndServe("short.str", 5, false);
  EXPECT_EQ(SizeOf(Fill()), 0u);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kFile), 0u);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kEndBuffer), BufferOf(Fill()));
}

TEST_F(StreamTest, EndOfDataEndsOrWrapsTheStream) {
  struct Case {
    const char* what;
    u32 data_size;
    bool loop;
    u32 last_size;      // of the pass that reaches the end
    u32 offset_after;   // data offset after it
  };
  // A wrapped read takes whole units of 2,048 bytes. After a tail of 1,500 there is room for
  // 31,268, cut to 30,720, so the buffer holds 32,220. After 31,000 the room of 1,768 is less than
  // one unit, so nothing is added and the next pass starts at offset 0.
  const Case cases[] = {
      {"exact multiple, one-shot", 2 * kBlock, false, 0, 2 * kBlock},
      {"exact multiple, looping", 2 * kBlock, true, 32768, 32768},
      {"1,500 bytes last, looping", 2 * kBlock + 1500, true, 32220, 30720},
      {"31,000 bytes last, looping", 2 * kBlock + 31000, true, 31000, 0},
      {"1,500 bytes last, one-shot", 2 * kBlock + 1500, false, 1500, 2 * kBlock + 1500},
  };
  for (const Case& c : cases) {
    CloseRunning();
    // A file per case: the closed stream's file may still be open.
    const std::string name = "end" + std::to_string(&c - cases) + ".str";
    Write(name, {.table = {}, .data_size = c.data_size});
    // This runs the first pass and the two Serve calls below the second and third, so two full
    // blocks are gone before the pass under test.
    StartAndServe(name, 0, c.loop);
    Serve();
    ASSERT_EQ(g.Read<u32>(worker + StreamWorker::kDataOffset), 2 * kBlock) << c.what;
    // Even when the data stops exactly here, the end is noticed only by the next pass, which is
    // why the one-shot exact multiple gets an empty last buffer.
    EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kEndBuffer), 0u) << c.what;
    Serve();
    const u32 fill = Fill();
    EXPECT_EQ(SizeOf(fill), c.last_size) << c.what;
    EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kDataOffset), c.offset_after) << c.what;
    EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kBlocksFilled), 3u) << c.what;
    if (c.loop) {
      EXPECT_NE(g.Read<u32>(worker + StreamWorker::kFile), 0u) << c.what;
      EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kEndBuffer), 0u) << c.what;
      const u32 tail = c.data_size - 2 * kBlock;
      // Only the looping case with 1,500 bytes last gets past this test: what follows its tail
      // must repeat the data from offset 0.
      if (c.last_size > tail && tail != 0) {
        EXPECT_TRUE(Holds(fill, tail, 0, c.last_size - tail)) << c.what << ": wrapped to the data start";
      }
    } else {
      EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kFile), 0u) << c.what << ": closed";
      EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kEndBuffer), BufferOf(fill)) << c.what;
    }
  }
}

TEST_F(StreamTest, MissingFilesAndEmptyNames) {
  StartAndServe("missing.str", 0, false);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kError), 1);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kFile), 0u);

  Write("run.str", {.table = {}, .data_size = 3 * kBlock});
  g.Write<u8>(worker + StreamWorker::kError, 0);
  StartAndServe("run.str", 0, false);
  const u32 file = g.Read<u32>(worker + StreamWorker::kFile);
  ASSERT_NE(file, 0u);
  Request("", 0, true);
  // The busy flag is clear here, unlike in StartAndServe, so it is the empty name that keeps Start
  // from signalling.
  StreamWorker::Start(g, worker);
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kRequestPending), 0) << "dropped";
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kFile), file) << "the running stream is untouched";
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(worker + StreamWorker::kName)), "run.str");
  EXPECT_TRUE(service->calls().empty()) << "no thread was woken";
}

TEST_F(StreamTest, AHugeSeekTableIsReadOnlyAsFarAsTheFrameHolds) {
  // The file really holds 4,196 entries, 16,784 bytes, while its size word claims 0x40000000. The
  // data start worked out from that claim is far past the end of the file.
  std::vector<u32> table(4096 + 100, 0xFFFFFFFF);
  Write("huge.str", {.table = table, .table_size = 0x40000000, .data_size = 5000});
  // The stack grows downwards, so a table copied past the end of a callee's frame would run up
  // into this word.
  const u32 above = ctx.r1.u32;  // the caller's frame
  g.Write<u32>(above, 0x2468ACE0);
  StartAndServe("huge.str", 0, false);
  EXPECT_EQ(g.Read<u32>(above), 0x2468ACE0u) << "nothing written past the frame";
  EXPECT_EQ(g.Read<u8>(worker + StreamWorker::kError), 0);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kFile), 0u) << "the data lies past the file's end: the stream ends";
  EXPECT_EQ(SizeOf(Fill()), 0u);
}

// The worker's own thread fills the buffers that the voice's buffer-end
// callbacks hand back, as the title's audio update does.
TEST_F(StreamTest, BufferEndsOnThePlatformThreadDriveTheWorkerThread) {
  const u32 data_size = 3 * kBlock + 1500;
  Write("voice.str", {.rate = 48000, .table = {}, .data_size = data_size});
  StreamWorker::Construct(g, worker);
  for (u32 i = 0; i < StreamWorker::kBufferCount; ++i) {
    g.Write<u32>(worker + StreamWorker::kBuffers + 4 * i, env.Alloc(kBlock));
  }
  StartAudio();
  const u32 record = guest::platform::title::kVoiceTable + 20 * 143;
  g.Write<u32>(worker + StreamWorker::kVoiceRecord, record);
  // The voice record's callback table: slot 4 hears of buffer ends.
  auto& buffer_end = env.AddFake("buffer end");
  std::vector<u32> order;
  const u32 table = env.Alloc(4 * 8);
  g.Write<u32>(table + 4 * audio::kCallbackBufferEnd, buffer_end.address());
  g.Write<u32>(record, table);
  // Eight descriptors used in turn, so a submission does not overwrite the one before it, which
  // may still be queued.
  const u32 descriptor = env.Alloc(36 * 8);
  u32 submitted = 0;
  const auto submit = [&](Guest& guest, u32 index) {
    const u32 d = descriptor + 36 * (submitted++ % 8);
    std::memset(guest.Host(d), 0, 36);
    guest.Write<u32>(d + 4, SizeOf(index));
    guest.Write<u32>(d + 8, BufferOf(index));
    // The buffer index travels as the context and comes back to the callback in r4.
    guest.Write<u32>(d + 32, index);
    order.push_back(SizeOf(index));
    guest.CallVirtual<s32>(guest.Read<u32>(record + 4), audio::kVoiceSubmitBuffer, d, 0u);
  };
  buffer_end.Does([&](PPCContext& c, u8* base) {
    Guest guest(c, base);
    // The worker has marked its last buffer, so nothing is left to fill or submit.
    if (guest.Read<u32>(worker + StreamWorker::kEndBuffer) != 0) return;
    const u32 next = (c.r4.u32 + 1) % StreamWorker::kBufferCount;
    guest.Write<u32>(worker + StreamWorker::kPlayIndex, c.r4.u32);
    guest.Write<u32>(worker + StreamWorker::kFillIndex, next);
    // Signal, then wait: the next buffer's size is right only after the worker's pass, and submit
    // reads it at once.
    guest.Call(guest::core::routine::WorkerThreadSignal, worker);
    guest.Call(guest::core::routine::WorkerThreadWaitIdle, worker);
    submit(guest, next);
  });

  // Points into the worker, where the first pass puts the file's format, so the voice can be
  // created only after the wait below.
  const u32 format = worker + StreamWorker::kFormat;
  Request("voice.str", 0, false);
  StreamWorker::Start(g, worker);
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), worker);
  ASSERT_EQ(g.Read<u8>(worker + StreamWorker::kBufferReady), 1);
  ASSERT_EQ(SoundVoice::Create(g, record, 0, format), 0);
  submit(g, Fill());
  ASSERT_EQ(g.CallVirtual<s32>(g.Read<u32>(record + 4), audio::kVoiceStart, 0u, 0u), 0);

  // 16,384 samples a block at 48,000 Hz.
  for (u32 ended = 1; ended <= 3; ++ended) {
    // A full buffer is 32,768 / 2 = 16,384 mono samples of 16 bits. The + 1 makes up for the
    // integer division, so that the clock passes the block's end.
    g_counter += 16384 * console::kPerformanceFrequency / 48000 + 1;
    bool seen = false;
    // The callback comes on another thread, so this polls for about five seconds at least before
    // giving up.
    for (int i = 0; i < 5000 && !seen; ++i) {
      seen = audio::CallsNamed("BufferEnd").size() >= ended;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(seen) << ended;
  }
  EXPECT_EQ(order, (std::vector<u32>{kBlock, kBlock, kBlock, 1500}));
  EXPECT_NE(g.Read<u32>(worker + StreamWorker::kEndBuffer), 0u);
  EXPECT_EQ(g.Read<u32>(worker + StreamWorker::kBlocksFilled), 4u);
  // One pass comes from Start and one from each of the three buffer ends.
  EXPECT_EQ(service->calls().size(), 4u) << "every pass ran on the worker's thread";
  // The audio goes first: its callback signals the worker and waits for it, so the worker must
  // outlive it.
  env.Call(AddressOf(guest::platform::routine::ReleaseAudio));
  core::WorkerThread::Destroy(g, Ptr<core::WorkerThread>(worker));
}

}  // namespace
}  // namespace corvale::guest::platform::testing
