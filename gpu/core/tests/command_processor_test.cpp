/*
 * Drives the GPU command processor with hand-built PM4 packets and checks the registers, guest
 * memory and recorded back-end calls that result. A builder writes packet words into a ring in
 * fake guest memory; moving the write pointer runs them, and the recording processor keeps the
 * draws, swaps, shaders and query calls it receives. One fixture runs batches on the test's own
 * thread, so results can be read as soon as the call returns. The other leaves the worker thread
 * on, so its tests wait for a batch to end and then queue an empty call as a barrier before
 * reading results. In both, builder, read pointer and registers live for the whole test, so later
 * batches continue where earlier ones stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/wait.h"

namespace qel::gpu {
namespace {

namespace reg = xenos::reg;
namespace pm4 = xenos::pm4;
using testing::DriverHarness;
using testing::Eventually;
using testing::Pm4Builder;
using testing::RecordingCommandProcessor;

constexpr uint32_t kRing = 0x10000;
// The ring holds 8 << exponent bytes, so 8 << 9 = 4096. This has to agree with kRingBytes, because
// the builder wraps by that constant while the processor wraps by the exponent.
constexpr uint32_t kRingExponent = 9;  // 4 KiB
constexpr uint32_t kRingBytes = 4096;
constexpr uint32_t kData = 0x40000;

// Packets run on the test's thread: the command processor has no worker and
// the vertical-blank thread never runs.
class PacketTest : public ::testing::Test {
 protected:
  // Threading has to be settled before Attach, and the processor pointer exists only after it. The
  // ring is set up last, with the same base and size the builder was given.
  void SetUp() override {
    h.interrupts.keep_threads = {"GPU VSync"};
    h.driver.threaded = false;
    ASSERT_TRUE(h.Attach());
    cp = h.driver.processor();
    h.driver.InitializeRingBuffer(kRing, kRingExponent);
  }
  // Passes the builder's running word count as the write pointer. The read pointer stays where the
  // last batch ended, so a second Run executes only the words added since. This holds while a test
  // stays below the ring's 1024 words; tests that wrap reduce the count themselves.
  void Run() { cp->Run(pm4.words()); }
  xenos::RegisterFile& regs() { return h.driver.GetRegisterFile(); }
  std::vector<uint8_t> Bytes(uint32_t address, size_t n) {
    return std::vector<uint8_t>(h.memory.data() + address, h.memory.data() + address + n);
  }

  // Must be declared before the builder below, whose initializer takes the address of this
  // harness's memory.
  DriverHarness h;
  RecordingCommandProcessor* cp = nullptr;
  Pm4Builder pm4{h.memory.data(), kRing, kRingBytes};
};

TEST_F(PacketTest, TypesZeroOneAndTwoWriteRegisters) {
  pm4.Type0(0x2100, {11, 22, 33})
      .Type0(0x2200, {44, 55}, /*same_register=*/true)
      .Type2()
      .Type1(0x0300, 66, 0x0301, 77)
      .Type0(0x2300, {88});
  Run();
  EXPECT_EQ(regs().Get(0x2100), 11u);
  EXPECT_EQ(regs().Get(0x2101), 22u);
  EXPECT_EQ(regs().Get(0x2102), 33u);
  // 44 goes to 0x2200 first and 55 then replaces it, so 0x2201 keeps its initial 0.
  EXPECT_EQ(regs().Get(0x2200), 55u) << "bit 15 writes every word to the base register";
  EXPECT_EQ(regs().Get(0x2201), 0u);
  EXPECT_EQ(regs().Get(0x0300), 66u);
  EXPECT_EQ(regs().Get(0x0301), 77u);
  // This write comes after the filler word and the type-1 packet, so it lands only if each of them
  // consumed exactly its own words.
  EXPECT_EQ(regs().Get(0x2300), 88u);
  EXPECT_EQ(cp->primary_buffer_ends, 1);
  EXPECT_EQ(cp->read_, pm4.words());
}

TEST_F(PacketTest, PacketsAndRegisterRangesWrapAtTheEndOfTheRing) {
  // Index 1022 of 1024. The type-0 header and its first value fill the last two words, and values
  // 2 to 4 continue at indices 0 to 2. The constant packet then takes indices 3 to 6.
  const uint32_t last_words = kRingBytes / 4 - 2;
  cp->read_ = last_words;
  pm4.At(last_words).Type0(0x2100, {1, 2, 3, 4}).Type3(pm4::SET_CONSTANT, {0x00000010, 5, 6});
  // The builder's count has run past the ring's end, 1022 + 9 = 1031, so the write pointer is 1031
  // % 1024 = 7.
  cp->Run(pm4.words() % (kRingBytes / 4));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(regs().Get(0x2100 + i), i + 1);
  EXPECT_EQ(regs().Get(0x4010), 5u);
  EXPECT_EQ(regs().Get(0x4011), 6u);
}

TEST_F(PacketTest, AnOverflowingOrUnknownPacketEndsTheBatch) {
  // A NOP claiming 8 words with only 2 behind it.
  pm4.Word(Pm4Builder::Type3Header(pm4::NOP, 8)).Type0(0x2100, {7});
  Run();
  EXPECT_EQ(regs().Get(0x2100), 0u);
  EXPECT_EQ(cp->read_, pm4.words()) << "the rest of the batch is dropped";
  EXPECT_EQ(cp->primary_buffer_ends, 1);

  // An opcode the processor does not know. That this batch runs at all shows that the dropped one
  // left the read pointer at the write pointer, not on the bad packet.
  pm4.Type3(0x7E, {1, 2}).Type0(0x2101, {9});
  Run();
  EXPECT_EQ(regs().Get(0x2101), 0u);
  EXPECT_EQ(cp->primary_buffer_ends, 2);
}

// Each packet is followed by a type-0 write; a word of 0xFFFFxxxx left unread
// would decode as an overflowing type-3 packet and end the batch before it.
TEST_F(PacketTest, PacketsThatOnlyConsumeWordsLeaveTheNextPacketIntact) {
  // The count goes into the header, while the payload is what is really written before the type-0
  // packet. In the first three cases a count of 3 still fits the batch, as one payload word and
  // two type-0 words; a processor that skipped by count would swallow the register write and leave
  // the target at 0.
  const struct {
    const char* name;
    uint32_t opcode;
    uint32_t count;
    std::vector<uint32_t> payload;
  } cases[] = {
      // One word whatever the count: the other two words are the type-0 packet.
      {"WAIT_FOR_IDLE", pm4::WAIT_FOR_IDLE, 3, {0xFFFF1234}},
      {"CONTEXT_UPDATE", pm4::CONTEXT_UPDATE, 3, {0xFFFF1234}},
      {"INVALIDATE_STATE", pm4::INVALIDATE_STATE, 3, {0xFFFF1234}},
      // All count words.
      {"NOP", pm4::NOP, 2, {0xFFFF1234, 0xFFFF5678}},
      {"ME_INIT", pm4::ME_INIT, 2, {0xFFFF1234, 0xFFFF5678}},
  };
  // Each case gets its own register, so a value left by an earlier case cannot pass for a later
  // one.
  uint32_t target = 0x2100;
  for (const auto& c : cases) {
    pm4.Word(Pm4Builder::Type3Header(c.opcode, c.count));
    for (uint32_t word : c.payload) pm4.Word(word);
    pm4.Type0(target, {0x600D});
    Run();
    EXPECT_EQ(regs().Get(target), 0x600Du) << c.name;
    ++target;
  }
  // ME_INIT does more than skip its words: it keeps them for later reading.
  EXPECT_EQ(cp->GetMeInitData(), (std::vector<uint32_t>{0xFFFF1234, 0xFFFF5678}));
}

TEST_F(PacketTest, ACdcdcdcdHeaderWarnsAndRunsAsTheType3PacketItDescribes) {
  qel::testing::LogCapture log;
  // Type 3, opcode 0x4D, 0x0DCD + 1 words: more than the ring holds.
  pm4.Word(0xCDCDCDCD).Type0(0x2100, {1});
  Run();
  EXPECT_EQ(log.Count(log::kWarning, {"GPU packet is CDCDCDCD, which probably means uninitialized memory was read"}), 1);
  // Both figures are bytes. Two words follow the header, giving 8; the header claims 0x0DCE = 3534
  // words, giving 14136 = 0x3738.
  EXPECT_EQ(log.Count(log::kError, {"ExecutePacketType3 overflow (read count 00000008, packet count 00003738)"}), 1);
  EXPECT_EQ(regs().Get(0x2100), 0u);
}

// The low two bits of the address choose the byte order and are not part of the location. Mode 0
// stores the low byte first, 1 swaps the bytes within each half, 2 reverses all four, and 3 swaps
// the two halves.
TEST_F(PacketTest, RegToMemFollowsTheEndianTable) {
  regs().Set(0x2100, 0x11223344);
  const struct {
    uint32_t mode;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x44, 0x33, 0x22, 0x11}},
      {1, {0x33, 0x44, 0x11, 0x22}},
      {2, {0x11, 0x22, 0x33, 0x44}},
      {3, {0x22, 0x11, 0x44, 0x33}},
  };
  for (const auto& c : cases) {
    pm4.Type3(pm4::REG_TO_MEM, {0x2100, (kData + c.mode * 4) | c.mode});
  }
  Run();
  for (const auto& c : cases) EXPECT_EQ(Bytes(kData + c.mode * 4, 4), c.bytes) << "mode " << c.mode;
}

// The packet computes (register AND first operand) OR second operand. Bits 31 and 30 of the first
// word turn the operands from literal values into register indices.
TEST_F(PacketTest, RegRmwTakesItsOperandsFromWordsOrRegisters) {
  // Register indices of the packet are 13 bits wide.
  regs().Set(0x0100, 0xFF00FF00);
  regs().Set(0x0101, 0x12345678);
  regs().Set(0x0010, 0x0000FFFF);
  regs().Set(0x0011, 0x00000003);
  pm4.Type3(pm4::REG_RMW, {0x2100, 0xF0F0F0F0, 0x0000000F})
      .Type3(pm4::REG_RMW, {0xC0000000u | 0x0101, 0x2010, 0x0011});
  Run();
  // Index 0x2100 cut to 13 bits is 0x0100. 0xFF00FF00 & 0xF0F0F0F0 is 0xF000F000, and OR with 0xF
  // gives 0xF000F00F.
  EXPECT_EQ(regs().Get(0x0100), 0xF000F00Fu);
  // The operand indices are cut as well: 0x2010 names register 0x0010, which holds 0xFFFF. So
  // 0x12345678 becomes 0x5678, and OR with the 3 from register 0x0011 gives 0x567B.
  EXPECT_EQ(regs().Get(0x0101), 0x0000567Bu);
}

TEST_F(PacketTest, MemWriteStoresEachValueAtTheNextWord) {
  // The 2 in the low address bits asks for big-endian storage, which is how LoadBE reads the words
  // back. The second packet has an address and no values.
  pm4.Type3(pm4::MEM_WRITE, {kData | 2, 0xAABBCCDD, 0x01020304}).Type3(pm4::MEM_WRITE, {(kData + 0x100) | 2});
  Run();
  EXPECT_EQ(h.LoadBE(kData), 0xAABBCCDDu);
  EXPECT_EQ(h.LoadBE(kData + 4), 0x01020304u);
  EXPECT_EQ(h.LoadBE(kData + 0x100), 0u) << "a count of 1 writes nothing";
}

TEST_F(PacketTest, CondWriteComparesAndWritesMemoryOrRegisters) {
  h.StoreBE(kData, 5);
  const struct {
    uint32_t function;
    uint32_t reference;
    bool writes;
  } cases[] = {{0, 5, false}, {1, 6, true}, {2, 4, false}, {3, 5, true}, {4, 5, false},
               {5, 6, false}, {6, 4, true}, {7, 0, true}};
  uint32_t target = kData + 0x100;
  for (const auto& c : cases) {
    // Memory poll (bit 4), memory write (bit 8), mode 2 on both addresses.
    pm4.Type3(pm4::COND_WRITE, {0x110 | c.function, kData | 2, c.reference, 0xFFFFFFFF, target | 2, 0xC0DE});
    target += 4;
  }
  // Register form into a scratch register whose write-back is enabled.
  regs().Set(reg::SCRATCH_UMSK, 1u << 2);
  regs().Set(reg::SCRATCH_ADDR, kData + 0x200);
  regs().Set(0x2100, 0x30);
  // Without bits 4 and 8 in the first word, both the poll address and the write address are
  // register indices. The mask applies to the polled value before the comparison.
  pm4.Type3(pm4::COND_WRITE, {0x3, 0x2100, 0x10, 0xF0, reg::SCRATCH_REG0 + 2, 0xBEEF});
  Run();
  target = kData + 0x100;
  for (const auto& c : cases) {
    EXPECT_EQ(h.LoadBE(target), c.writes ? 0xC0DEu : 0u) << "function " << c.function;
    target += 4;
  }
  EXPECT_EQ(regs().Get(reg::SCRATCH_REG0 + 2), 0u) << "0x30 & 0xF0 is not 0x10";
  pm4.Type3(pm4::COND_WRITE, {0x3, 0x2100, 0x30, 0xF0, reg::SCRATCH_REG0 + 2, 0xBEEF});
  Run();
  EXPECT_EQ(regs().Get(reg::SCRATCH_REG0 + 2), 0xBEEFu);
  EXPECT_EQ(h.LoadBE(kData + 0x208), 0xBEEFu) << "written through WriteRegister with its scratch write-back";
}

// The register itself takes the value in both cases; the mask decides only about the copy in
// memory, at offset 3 * 4 = 12.
TEST_F(PacketTest, ScratchRegistersAreWrittenBackOnlyWhenUnmasked) {
  regs().Set(reg::SCRATCH_ADDR, kData);
  pm4.Type0(reg::SCRATCH_REG0 + 3, {0x1234});
  Run();
  EXPECT_EQ(regs().Get(reg::SCRATCH_REG0 + 3), 0x1234u);
  EXPECT_EQ(h.LoadBE(kData + 12), 0u);
  regs().Set(reg::SCRATCH_UMSK, 1u << 3);
  pm4.Type0(reg::SCRATCH_REG0 + 3, {0x5678});
  Run();
  EXPECT_EQ(h.LoadBE(kData + 12), 0x5678u);
}

TEST_F(PacketTest, WaitRegMemEndsWhenTheConditionHolds) {
  h.StoreBE(kData, 0x00000007);
  // With no worker, a wait polls on the test's thread, so the sleep is replaced to cost no time.
  cp->wait_sleep_ = [](std::chrono::microseconds) {};
  // A coherency request: COHER_STATUS_HOST gets bit 31, and the wait on it
  // being 0 syncs coherency first.
  pm4.Type0(reg::COHER_STATUS_HOST, {0x02000000})
      .Type3(pm4::WAIT_REG_MEM, {0x3, reg::COHER_STATUS_HOST, 0, 0xFFFFFFFF, 0})
      .Type3(pm4::WAIT_REG_MEM, {0x13, kData | 2, 0x7, 0xFF, 0x100})
      .Type0(0x2100, {1});
  Run();
  EXPECT_EQ(regs().Get(reg::COHER_STATUS_HOST), 0u);
  EXPECT_EQ(regs().Get(0x2100), 1u);
}

TEST_F(PacketTest, WaitRegMemYieldsSixteenPollsThenSleepsLongerUpToAMillisecond) {
  uint32_t iteration = 0;
  // Remembers the number of the poll in progress, so that each sleep below can be paired with the
  // poll it belongs to.
  cp->on_prepare_wait = [&](bool memory, uint32_t poll, uint32_t i) {
    EXPECT_TRUE(memory);
    EXPECT_EQ(poll, kData | 2);
    iteration = i;
  };
  std::vector<std::pair<uint32_t, int64_t>> sleeps;  // (poll iteration, microseconds)
  cp->wait_sleep_ = [&](std::chrono::microseconds us) {
    sleeps.emplace_back(iteration, us.count());
    // The eighth sleep makes the condition true, so the next poll ends the wait. Changing how many
    // sleeps are expected means changing this number too.
    if (sleeps.size() == 8) h.StoreBE(kData, 1);
  };
  pm4.Type3(pm4::WAIT_REG_MEM, {0x13, kData | 2, 1, 0xFFFFFFFF, 0}).Type0(0x2100, {1});
  Run();
  // Polls 0 to 15 do not sleep. From poll 16 the sleep starts at 50 microseconds and doubles, 800
  // would become 1600, and the limit holds it at 1000 from then on.
  EXPECT_EQ(sleeps, (std::vector<std::pair<uint32_t, int64_t>>{
                        {16, 50}, {17, 100}, {18, 200}, {19, 400}, {20, 800}, {21, 1000}, {22, 1000}, {23, 1000}}));
  EXPECT_EQ(regs().Get(0x2100), 1u);
}

TEST_F(PacketTest, CoherencyRequestsSetBit31) {
  pm4.Type0(reg::COHER_STATUS_HOST, {0x03000000});
  Run();
  // The written value 0x03000000 stays and bit 31 is added as the mark of a pending request.
  EXPECT_EQ(regs().Get(reg::COHER_STATUS_HOST), 0x83000000u);
}

TEST_F(PacketTest, ConstantPacketsWriteTheirRegisterSpaces) {
  const uint32_t table[] = {0x2A, 0x2B, 0x2C};
  for (int i = 0; i < 3; ++i) h.StoreBE(kData + i * 4, table[i]);
  // The bits from 16 up choose a register space and the low bits an index in it. Spaces 0 to 4
  // start at 0x4000, 0x4800, 0x4900, 0x4908 and 0x2000, so 0x00030001 is register 0x4909 and
  // 0x00040100 is 0x2100.
  pm4.Type3(pm4::SET_CONSTANT, {0x00000005, 1})
      .Type3(pm4::SET_CONSTANT, {0x00010005, 2})
      .Type3(pm4::SET_CONSTANT, {0x00020001, 3})
      .Type3(pm4::SET_CONSTANT, {0x00030001, 4})
      .Type3(pm4::SET_CONSTANT, {0x00040100, 5, 6})
      .Type3(pm4::SET_CONSTANT, {0x00050000, 0xDEAD})
      .Type3(pm4::SET_CONSTANT2, {0x2400, 7, 8})
      .Type3(pm4::SET_SHADER_CONSTANTS, {0x4700, 9})
      .Type3(pm4::LOAD_ALU_CONSTANT, {kData, 0x00000020, 3})
      .Type0(0x2102, {10});
  Run();
  EXPECT_EQ(regs().Get(0x4005), 1u);
  EXPECT_EQ(regs().Get(0x4805), 2u);
  EXPECT_EQ(regs().Get(0x4901), 3u);
  EXPECT_EQ(regs().Get(0x4909), 4u);
  EXPECT_EQ(regs().Get(0x2100), 5u);
  EXPECT_EQ(regs().Get(0x2101), 6u);
  EXPECT_EQ(regs().Get(0x2400), 7u);
  EXPECT_EQ(regs().Get(0x2401), 8u);
  EXPECT_EQ(regs().Get(0x4700), 9u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(regs().Get(0x4020 + i), table[i]);
  EXPECT_EQ(regs().Get(0x2102), 10u) << "space 5 consumed its value and changed nothing";
}

TEST_F(PacketTest, ALoadAluConstantWithoutAViewOrASpaceWritesNothing) {
  // Values other than 0 in memory, so that a stray load would show in the registers checked at the
  // end.
  for (uint32_t i = 0; i < 3; ++i) h.StoreBE(kData + i * 4, 0x2A + i);
  const struct {
    const char* name;
    uint32_t address;
    uint32_t location;
  } cases[] = {
      {"outside physical memory", 0x00200000, 0x00000020},
      {"space 5", kData, 0x00050020},
  };
  uint32_t target = 0x2100;
  for (const auto& c : cases) {
    pm4.Type3(pm4::LOAD_ALU_CONSTANT, {c.address, c.location, 3}).Type0(target, {1});
    Run();
    EXPECT_EQ(regs().Get(target), 1u) << c.name << ": the packet succeeds";
    ++target;
  }
  // Index 0x20 in each of the spaces 0 to 4, the places a wrongly decoded load could reach.
  for (uint32_t first : {0x4020u, 0x4820u, 0x4920u, 0x4928u, 0x2020u}) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(regs().Get(first + i), 0u) << std::hex << first + i;
  }
}

// A write past the register file is kept by index rather than dropped, and an index never written
// reads as 0.
TEST_F(PacketTest, RegistersBeyondTheFileGoToTheExtendedMap) {
  pm4.Type0(0x6000, {0x77});
  Run();
  EXPECT_EQ(cp->ReadRegisterValue(0x6000), 0x77u);
  EXPECT_EQ(cp->ReadRegisterValue(0x6001), 0u);
}

TEST_F(PacketTest, EventPacketsWriteTheInitiatorAndTheirRecords) {
  regs().Set(reg::RB_SAMPLE_COUNT_ADDR, kData + 0x100);
  // An ended occlusion query: z-pass A holds the end mark.
  const uint32_t finished = CommandProcessor::kQueryFinished;
  // The mark goes into word 4 of the record, at byte 16. Without it the event counts as the begin
  // of a query and gets zeros.
  std::memcpy(h.memory.data() + kData + 0x100 + 16, &finished, 4);
  pm4.Type3(pm4::EVENT_WRITE, {0x1C5, 0xFFFF})
      .Type0(0x2100, {1})
      .Type3(pm4::EVENT_WRITE_SHD, {0x80000005, kData | 2, 0x1111})
      .Type3(pm4::EVENT_WRITE_SHD, {0x00000005, (kData + 4) | 2, 0x2222})
      .Type3(pm4::EVENT_WRITE_EXT, {0x6, kData + 0x40})
      .Type3(pm4::EVENT_WRITE_ZPD, {0x15});
  // The frame counter has to be 1 before the packets run: the record can then be told apart both
  // from the packet's 0x1111 and from untouched memory.
  cp->IncrementCounter();
  cp->RunPendingFns();
  Run();
  EXPECT_EQ(regs().Get(0x2100), 1u) << "the ignored word of EVENT_WRITE was consumed";
  EXPECT_EQ(regs().Get(reg::VGT_EVENT_INITIATOR), 0x15u);
  EXPECT_EQ(h.LoadBE(kData), 1u) << "bit 31 stores the frame counter";
  EXPECT_EQ(h.LoadBE(kData + 4), 0x2222u);
  // Six big-endian 16-bit values: 0, 0x400, 0, 0x400, 0 and 1.
  EXPECT_EQ(Bytes(kData + 0x40, 12), (std::vector<uint8_t>{0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
  uint32_t record[8];
  std::memcpy(record, h.memory.data() + kData + 0x100, 32);
  EXPECT_EQ(record[0], 1000u);
  EXPECT_EQ(record[4], 1000u);
  for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(record[i], 0u) << i;

  // The first event replaced the mark in word 4 with 1000, so the same record now reads as a
  // begin.
  pm4.Type3(pm4::EVENT_WRITE_ZPD, {0x15});
  Run();
  std::memcpy(record, h.memory.data() + kData + 0x100, 32);
  EXPECT_EQ(record[0], 0u) << "a record without the end mark gets zeros";
}

// The sample-count events a back end's host queries answer: begins and ends
// that pair reach the back end and the end's samples are written clamped to
// 32 bits; events that do not pair turn host queries off, and the fake count
// answers from then on.
TEST_F(PacketTest, SampleCountEventsPairOnTheHostOrGetTheFakeCount) {
  constexpr uint32_t kRecord = kData + 0x100, kOther = kData + 0x140, kFake = 1000;
  ASSERT_TRUE(h.driver.occlusion_query_enable.Set(true));
  const auto event = [&](uint32_t address, bool end) {
    uint32_t words[8];
    // The processor tells begin from end by the record's content alone. An end is filled with the
    // mark, and a begin with a value that is neither the mark nor a count used here, so any
    // overwrite is visible.
    std::fill_n(words, 8, end ? CommandProcessor::kQueryFinished : 0x11111111u);
    // One case uses an address outside the fake memory; its record must not be prepared, or the
    // copy would run past the buffer.
    if (address + 32 <= h.memory.GetSize()) std::memcpy(h.memory.data() + address, words, 32);
    pm4.Type0(reg::RB_SAMPLE_COUNT_ADDR, {address}).Type3(pm4::EVENT_WRITE_ZPD, {0x15});
    Run();
  };
  const auto record = [&](uint32_t address) {
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), h.memory.data() + address, 32);
    return words;
  };
  const auto filled = [](uint32_t count) { return std::vector<uint32_t>{count, 0, 0, 0, count, 0, 0, 0}; };
  const std::vector<uint32_t> begin_form(8, 0x11111111u);
  using Calls = std::vector<std::string>;

  // Host queries off: the fake count, nothing reaches the back end.
  event(kRecord, true);
  EXPECT_EQ(record(kRecord), filled(kFake));
  cp->SetHostQueriesUsable(true);

  // A begin and an end at one record; the end's samples clamped.
  cp->query_samples = uint64_t{1} << 33;
  event(kRecord, false);
  EXPECT_EQ(record(kRecord), begin_form) << "a begin the host answers is left as the guest wrote it";
  event(kRecord, true);
  EXPECT_EQ(cp->query_calls, (Calls{"begin " + std::to_string(kRecord), "end"}));
  EXPECT_EQ(record(kRecord), filled(0xFFFFFFFFu));
  // An end the host could not read: the fake count, host queries stay on.
  cp->query_samples.reset();
  event(kRecord, false);
  event(kRecord, true);
  EXPECT_EQ(record(kRecord), filled(kFake));
  EXPECT_TRUE(cp->AreHostQueriesUsable());
  // A begin the host refused: 0, host queries stay on.
  cp->query_begin_result = false;
  event(kRecord, false);
  // The record is filled with 0 as for a begin without host queries, since nobody will answer it
  // later.
  EXPECT_EQ(record(kRecord), filled(0));
  EXPECT_TRUE(cp->AreHostQueriesUsable());
  cp->query_begin_result = true;

  // The setting off: the fake count though host queries are usable.
  cp->query_calls.clear();
  ASSERT_TRUE(h.driver.occlusion_query_enable.Set(false));
  event(kRecord, true);
  EXPECT_EQ(record(kRecord), filled(kFake));
  EXPECT_TRUE(cp->query_calls.empty());
  ASSERT_TRUE(h.driver.occlusion_query_enable.Set(true));

  // Events that do not pair, each from a fresh start; the query open at
  // the begin has its part ended unread.
  struct Mismatch {
    const char* what;
    bool begin_first;  // a begin at kRecord first
    uint32_t address;
    bool end;
    Calls calls;
    // Left empty where the record cannot be read back, which skips the memory check.
    std::vector<uint32_t> written;
  } mismatches[] = {
      // Indices 0 and 1 went to the queries above; turning host queries off
      // starts the indices again.
      {"an end elsewhere", true, kOther, true, {"end part 2"}, filled(kFake)},
      {"a begin elsewhere", true, kOther, false, {"end part 0"}, filled(0)},
      {"an end without a begin", false, kOther, true, {}, filled(kFake)},
      // Past the fake memory's 1 MiB: nothing is written.
      {"an untranslatable record", true, 0x01F00000, true, {"end part 0"}, {}},
  };
  for (const Mismatch& m : mismatches) {
    // Each case ends with host queries off, so they have to be turned on again before the next
    // one.
    cp->SetHostQueriesUsable(true);
    if (m.begin_first) event(kRecord, false);
    // Drops the call of the preparing begin, so that the expected list holds only what the
    // mismatched event itself causes.
    cp->query_calls.clear();
    event(m.address, m.end);
    EXPECT_EQ(cp->query_calls, m.calls) << m.what;
    if (!m.written.empty()) {
      EXPECT_EQ(record(m.address), m.written) << m.what;
    }
    EXPECT_FALSE(cp->AreHostQueriesUsable()) << m.what;
    EXPECT_FALSE(cp->host_query().active()) << m.what;
    // From now on the fake count answers, without the back end.
    event(kRecord, false);
    event(kRecord, true);
    // The list has not grown, so neither of the two events above reached the back end.
    EXPECT_EQ(cp->query_calls, m.calls) << m.what;
    EXPECT_EQ(record(kRecord), filled(kFake)) << m.what;
  }
}

// The host count is divided by scale_x * scale_y, with halves rounded up: 401 / 4 = 100.25 gives
// 100 and 402 / 4 = 100.5 gives 101. The clamp follows the division, so 2^40 at 2x1 is still 2^39
// and becomes 0xFFFFFFFF. The result is stored in words 0 and 4.
TEST(OcclusionSampleCountTest, DividesByTheScaleToTheNearestAndClamps) {
  struct Case {
    uint64_t host;
    uint32_t scale_x, scale_y, expected;
  };
  for (const Case& c : {Case{400, 2, 2, 100}, Case{401, 2, 2, 100}, Case{402, 2, 2, 101}, Case{10, 3, 3, 1},
                        Case{0, 2, 2, 0}, Case{5, 1, 1, 5}, Case{uint64_t{1} << 40, 1, 1, 0xFFFFFFFFu},
                        Case{uint64_t{1} << 40, 2, 1, 0xFFFFFFFFu}}) {
    uint8_t record[32];
    CommandProcessor::WriteClampedSampleCount(record, CommandProcessor::ScaleHostSampleCount(c.host, c.scale_x, c.scale_y));
    uint32_t words[8];
    std::memcpy(words, record, 32);
    EXPECT_EQ(words[0], c.expected) << c.host << " at " << c.scale_x << "x" << c.scale_y;
    EXPECT_EQ(words[4], c.expected) << c.host << " at " << c.scale_x << "x" << c.scale_y;
  }
}

TEST_F(PacketTest, InterruptDeliversToEachCpuOfTheMaskInOrder) {
  // Bits 0 and 5 of the mask are set, so CPU 0 is served before CPU 5.
  pm4.Type3(pm4::INTERRUPT, {0x21});
  Run();
  EXPECT_EQ(h.interrupts.deliveries(),
            (std::vector<testing::TestInterrupts::Delivery>{{1, 0}, {1, 5}}));
}

TEST_F(PacketTest, DrawsReachTheBackEndWithTheirIndexBuffers) {
  // The draw initiator holds the primitive type in bits 0 to 5, the source select in bits 6 and 7,
  // the index size in bit 11 and the index count from bit 16. 0x00030084 is type 4, source 2 and 3
  // indices.
  pm4.Type3(pm4::DRAW_INDX_2, {0x00030084})       // auto-indexed, triangle list, 3 indices
      .Type3(pm4::DRAW_INDX_2, {0x00060091})      // primitive 0x11
      .Type3(pm4::DRAW_INDX, {0, 0x00100004, 0x00012343, 0x80000010})  // 16-bit, base bits 0-1 set
      .Type3(pm4::DRAW_INDX, {0, 0x00080804, 0x00012343, 0x40000008})  // 32-bit
      .Type3(pm4::DRAW_INDX_2, {0x00030144});     // source select 1: dropped
  Run();
  // Five packets give four draws. The dropped one still leaves its initiator in the register, as
  // the check near the end shows.
  ASSERT_EQ(cp->draws.size(), 4u);
  EXPECT_EQ(cp->draws[0].primitive_type, 4u);
  EXPECT_EQ(cp->draws[0].index_count, 3u);
  EXPECT_FALSE(cp->draws[0].index_buffer);
  EXPECT_FALSE(cp->draws[0].major_mode_explicit);
  EXPECT_TRUE(cp->draws[1].major_mode_explicit);
  const IndexBufferInfo& ib16 = *cp->draws[2].index_buffer;
  EXPECT_EQ(ib16.format, IndexBufferInfo::k16Bit);
  // The base is aligned to the index size: 0x12343 loses bit 0 for 16-bit indices, and bits 0 and
  // 1 for 32-bit ones, which gives 0x12340 below.
  EXPECT_EQ(ib16.guest_base, 0x00012342u);
  // Byte order comes from the top two bits of the size word: 0x80000010 gives 2 and 0x40000008
  // gives 1.
  EXPECT_EQ(ib16.endianness, 2u);
  EXPECT_EQ(ib16.count, 16u);
  // The length is in bytes: 16 indices of 2 bytes here, 8 of 4 bytes in the next draw.
  EXPECT_EQ(ib16.length, 32u);
  const IndexBufferInfo& ib32 = *cp->draws[3].index_buffer;
  EXPECT_EQ(ib32.format, IndexBufferInfo::k32Bit);
  EXPECT_EQ(ib32.guest_base, 0x00012340u);
  EXPECT_EQ(ib32.endianness, 1u);
  EXPECT_EQ(ib32.length, 32u);
  EXPECT_EQ(regs().Get(reg::VGT_DRAW_INITIATOR), 0x00030144u);
  EXPECT_EQ(regs().Get(reg::VGT_DMA_SIZE), 0x40000008u);
}

TEST_F(PacketTest, ShortDrawPacketsFailAfterWritingWhatTheyRead) {
  qel::testing::LogCapture log;
  pm4.Type3(pm4::DRAW_INDX, {0});
  Run();
  EXPECT_EQ(log.Count(log::kError, {"PM4_DRAW_INDX packet is too small to read VGT_DRAW_INITIATOR"}), 1);
  // Source select 0 needs an index buffer, so a base and a size must follow the initiator. The
  // base is there and reaches its register before the missing size fails the packet.
  pm4.Type3(pm4::DRAW_INDX_2, {0x00030004, 0x1000});
  Run();
  EXPECT_EQ(log.Count(log::kError, {"PM4_DRAW_INDX_2 packet is too small to read VGT_DMA_SIZE"}), 1);
  EXPECT_EQ(regs().Get(reg::VGT_DMA_BASE), 0x1000u);
  EXPECT_TRUE(cp->draws.empty());
}

TEST_F(PacketTest, PredicationAndVisibilityQueriesSkipDraws) {
  // A predicated packet runs only if mask AND select is not 0. With mask 0 the first draw is
  // skipped, while the second is not predicated and runs. The last one sees mask 1 and select
  // 0x2FFFFFFFF, which share bit 0.
  pm4.Type3(pm4::SET_BIN_MASK, {0, 0})
      .Type3(pm4::DRAW_INDX_2, {0x00030084}, /*predicated=*/true)
      .Type3(pm4::DRAW_INDX_2, {0x00030084})
      .Type3(pm4::SET_BIN_MASK_LO, {1})
      .Type3(pm4::SET_BIN_SELECT_HI, {2})
      .Type3(pm4::DRAW_INDX_2, {0x00030084}, /*predicated=*/true);
  Run();
  EXPECT_EQ(cp->draws.size(), 2u);
  EXPECT_EQ(cp->GetBinMask(), 1u);
  // Setting the high word leaves the low word at its initial 0xFFFFFFFF.
  EXPECT_EQ(cp->GetBinSelect(), 0x2FFFFFFFFull);

  regs().Set(reg::PA_SC_VIZ_QUERY, 0x81);
  pm4.Type3(pm4::DRAW_INDX_2, {0x00030084}).Type3(pm4::VIZ_QUERY, {0x125}).Type3(pm4::VIZ_QUERY, {0x003});
  Run();
  EXPECT_EQ(cp->draws.size(), 2u) << "a draw inside a culled visibility query is skipped";
  // In 0x125, bit 8 ends the query and the low 6 bits give its number, 37. The second status
  // register covers numbers from 32, hence bit 37 - 32 = 5.
  EXPECT_EQ(regs().Get(reg::PA_SC_VIZ_QUERY_STATUS_1), 1u << 5);
  // The last packet, 0x003, has no bit 8 and so begins query 3, which leaves 7 as the event.
  EXPECT_EQ(regs().Get(reg::VGT_EVENT_INITIATOR), 7u);
}

TEST_F(PacketTest, SwapsReachTheBackEndAndCountFrames) {
  pm4.Type3(pm4::XE_SWAP, {0, 0x1E000000, 1280, 720, 0})
      .Type3(pm4::XE_SWAP, {0, 1, 2, 3}, /*predicated=*/true)
      .Type0(0x2100, {1});
  Run();
  EXPECT_EQ(cp->swaps, (std::vector<testing::SwapCall>{{0x1E000000, 1280, 720}}));
  EXPECT_EQ(cp->GetCounter(), 1u);
  EXPECT_EQ(regs().Get(0x2100), 1u) << "the fifth swap word and the skipped swap were consumed";
  EXPECT_TRUE(h.driver.WaitForFrame(0).new_frame);
  // The first wait reported the frame, so a second one without another swap has nothing new.
  EXPECT_FALSE(h.driver.WaitForFrame(0).new_frame);
}

TEST_F(PacketTest, AShortSwapIsRefusedWithoutReadingTheNextPacket) {
  // Width and height are missing. Without the size check the type-0 packet's two words would be
  // read in their place.
  pm4.Type3(pm4::XE_SWAP, {0, 0x1E000000}).Type0(0x2100, {1});
  Run();
  EXPECT_TRUE(cp->swaps.empty());
  EXPECT_EQ(regs().Get(0x2100), 0u) << "the batch ends at the refused swap";
}

TEST_F(PacketTest, ShaderLoadsSetTheActiveShaders) {
  h.StoreBE(kData, 0xAAAA0001);
  h.StoreBE(kData + 4, 0xAAAA0002);
  // The low bits of the address give the shader type, 0 for vertex here, and are removed from the
  // address handed on. The second word is the size in words.
  pm4.Type3(pm4::IM_LOAD, {kData | 0, 2})
      .Type3(pm4::IM_LOAD_IMMEDIATE, {1, 3, 0xBBBB0001, 0xBBBB0002, 0xBBBB0003})
      .Type0(0x2100, {1});
  Run();
  ASSERT_EQ(cp->shaders.size(), 2u);
  EXPECT_EQ(cp->shaders[0].type, 0u);
  EXPECT_EQ(cp->shaders[0].guest_address, kData);
  EXPECT_EQ(cp->shaders[0].microcode, (std::vector<uint32_t>{0xAAAA0001, 0xAAAA0002}));
  EXPECT_EQ(cp->shaders[1].microcode, (std::vector<uint32_t>{0xBBBB0001, 0xBBBB0002, 0xBBBB0003}));
  // The tags count loads from 1, so the first shader loaded is the active vertex shader and the
  // second the active pixel shader.
  EXPECT_EQ(cp->GetActiveVertexShader(), RecordingCommandProcessor::ShaderTag(1));
  EXPECT_EQ(cp->GetActivePixelShader(), RecordingCommandProcessor::ShaderTag(2));
  EXPECT_EQ(regs().Get(0x2100), 1u) << "exactly the microcode words were consumed";
}

// A shader of a type other than 0 or 1 is loaded, activates nothing and fails
// the packet, so the batch ends there.
TEST_F(PacketTest, AShaderOfAnotherTypeFailsThePacket) {
  h.StoreBE(kData, 0xAAAA0001);
  pm4.Type3(pm4::IM_LOAD, {kData | 2, 1}).Type0(0x2100, {1});
  Run();
  ASSERT_EQ(cp->shaders.size(), 1u);
  EXPECT_EQ(cp->shaders[0].type, 2u);
  EXPECT_EQ(cp->GetActiveVertexShader(), nullptr);
  EXPECT_EQ(cp->GetActivePixelShader(), nullptr);
  EXPECT_EQ(regs().Get(0x2100), 0u);
}

// The type is taken as the whole value 5. Cutting it to two bits would give 1 and make this the
// active pixel shader.
TEST_F(PacketTest, AnImmediateShaderOfAnotherTypeFailsThePacket) {
  pm4.Type3(pm4::IM_LOAD_IMMEDIATE, {5, 1, 0xAAAA0001}).Type0(0x2100, {1});
  Run();
  ASSERT_EQ(cp->shaders.size(), 1u);
  EXPECT_EQ(cp->shaders[0].type, 5u);
  EXPECT_EQ(cp->shaders[0].microcode, (std::vector<uint32_t>{0xAAAA0001}));
  EXPECT_EQ(cp->GetActiveVertexShader(), nullptr);
  EXPECT_EQ(cp->GetActivePixelShader(), nullptr);
  EXPECT_EQ(regs().Get(0x2100), 0u);
}

TEST_F(PacketTest, ImmediateMicrocodeLargerThanItsPacketIsRefused) {
  // Claims 4 words of microcode in a packet that holds 1; the next packet
  // must not be taken as microcode.
  pm4.Type3(pm4::IM_LOAD_IMMEDIATE, {1, 4, 0xBBBB0001}).Type0(0x2100, {1, 2});
  Run();
  EXPECT_TRUE(cp->shaders.empty());
  EXPECT_EQ(cp->GetActivePixelShader(), nullptr);
}

TEST_F(PacketTest, ImmediateMicrocodeAcrossTheRingEndIsJoined) {
  // Index 1020: header, type and size take 1020 to 1022, the first microcode word sits at 1023 and
  // the other two at indices 0 and 1. The back end must still get them as one run.
  const uint32_t start = kRingBytes / 4 - 4;
  cp->read_ = start;
  pm4.At(start).Type3(pm4::IM_LOAD_IMMEDIATE, {0, 3, 0xC1, 0xC2, 0xC3});
  cp->Run(pm4.words() % (kRingBytes / 4));
  ASSERT_EQ(cp->shaders.size(), 1u);
  EXPECT_EQ(cp->shaders[0].microcode, (std::vector<uint32_t>{0xC1, 0xC2, 0xC3}));
}

TEST_F(PacketTest, IndirectBuffersRunAndMeInitKeepsItsData) {
  Pm4Builder ib(h.memory.data(), kData);
  ib.Type0(0x2100, {5}).Type3(pm4::ME_INIT, {1, 2, 3});
  pm4.Type3(pm4::INDIRECT_BUFFER, {kData, ib.words()}).Type0(0x2101, {6});
  Run();
  EXPECT_EQ(regs().Get(0x2100), 5u);
  EXPECT_EQ(regs().Get(0x2101), 6u);
  EXPECT_EQ(cp->GetMeInitData(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(PacketTest, ExecutePacketRunsExactlyTheBufferAtAGuestAddress) {
  qel::testing::LogCapture log;
  Pm4Builder buffer(h.memory.data(), kData);
  buffer.Type0(0x2100, {1}).Type3(pm4::SET_CONSTANT, {0x00000005, 2});
  const uint32_t words = buffer.words();
  buffer.Type0(0x2101, {3});  // behind the buffer
  // Runs at once on the calling thread and takes its length in words, here 5, so the write to
  // 0x2101 right behind is not reached.
  cp->ExecutePacket(kData | 0xA0000000, words);  // bits 29-31 are not physical
  EXPECT_EQ(regs().Get(0x2100), 1u);
  EXPECT_EQ(regs().Get(0x4005), 2u);
  EXPECT_EQ(regs().Get(0x2101), 0u);

  Pm4Builder failing(h.memory.data(), kData + 0x100);
  failing.Type3(0x7E, {0}).Type0(0x2102, {4});
  cp->ExecutePacket(kData + 0x100, failing.words());
  EXPECT_EQ(regs().Get(0x2102), 0u) << "a failed packet ends the buffer";
  EXPECT_EQ(log.Count(log::kError, {"ExecutePacket failed to execute a packet"}), 1);

  // The fake memory is 1 MiB, so this address has no bytes behind it and the call must log and
  // return.
  cp->ExecutePacket(0x00200000, 4);
  EXPECT_EQ(log.Count(log::kError, {"ExecutePacket buffer is outside physical memory"}), 1);
  // The end-of-batch hook belongs to the ring; buffers run directly do not trigger it.
  EXPECT_EQ(cp->primary_buffer_ends, 0);
}

TEST_F(PacketTest, NestedIndirectBuffersStopAtTheDepthLimit) {
  // A buffer that draws and then calls itself.
  Pm4Builder ib(h.memory.data(), kData);
  ib.Type3(pm4::DRAW_INDX_2, {0x00030084}).Type3(pm4::INDIRECT_BUFFER, {kData, 5});
  // The buffer's call to itself has its length written as 5, so the packets built above must
  // really be 2 + 3 words.
  ASSERT_EQ(ib.words(), 5u);
  pm4.Type3(pm4::INDIRECT_BUFFER, {kData, ib.words()}).Type0(0x2101, {6});
  Run();
  // One draw for each level entered. The call at the deepest level is refused without failing the
  // packet, so every caller continues, up to the ring.
  EXPECT_EQ(cp->draws.size(), CommandProcessor::kMaxIndirectBufferDepth);
  EXPECT_EQ(regs().Get(0x2101), 6u) << "the calling ring goes on";
}

TEST_F(PacketTest, IndirectBuffersCallingThemselvesEndWithinTheBatchBudget) {
  // 100 calls of the whole buffer from inside it: unbounded, 100^4 calls at
  // the deepest level alone.
  qel::testing::LogCapture log;
  cp->indirect_packet_budget_ = 20000;
  Pm4Builder ib(h.memory.data(), kData);
  for (int i = 0; i < 100; ++i) ib.Type3(pm4::INDIRECT_BUFFER, {kData, 300});
  ASSERT_EQ(ib.words(), 300u);
  pm4.Type3(pm4::INDIRECT_BUFFER, {kData, ib.words()}).Type0(0x2101, {6});
  // Running out of budget differs from a refused nesting: it ends the whole batch, so the register
  // write in the ring is lost too.
  Run();
  EXPECT_EQ(regs().Get(0x2101), 0u) << "the rest of the batch is dropped";
  EXPECT_EQ(log.Count(log::kError, {"nested deeper than"}), 1) << "one refused nesting logged per batch";
  EXPECT_EQ(log.Count(log::kError, {"more than 20000 packets in one batch"}), 1);
  EXPECT_EQ(log.Count(log::kError, {"failed to execute a packet"}), 0);

  // The next batch runs as usual, with a budget of its own.
  Pm4Builder plain(h.memory.data(), kData + 0x1000);
  for (int i = 0; i < 5; ++i) plain.Type0(0x2103, {8});
  // The buffer holds exactly 5 packets, so reaching the budget is still allowed. The ring's own
  // two packets are not counted; with them the total would be 7.
  cp->indirect_packet_budget_ = 5;
  pm4.Type3(pm4::INDIRECT_BUFFER, {plain.address(), plain.words()}).Type0(0x2102, {7});
  Run();
  EXPECT_EQ(regs().Get(0x2103), 8u);
  EXPECT_EQ(regs().Get(0x2102), 7u);
  EXPECT_EQ(log.Count(log::kError, {"more than"}), 1);
}

TEST_F(PacketTest, MemoryPollsReadInEveryEndianMode) {
  cp->wait_sleep_ = [](std::chrono::microseconds) {};
  int polls = 0;
  cp->on_prepare_wait = [&](bool, uint32_t, uint32_t) {
    if (++polls > 100) {
      ADD_FAILURE() << "the wait does not end";
      for (uint32_t mode = 0; mode < 4; ++mode) h.StoreBE(kData + mode * 4, 0);
    }
  };
  // The bytes that read as 0x11223344 in each mode (the swaps undo themselves).
  const std::vector<uint8_t> bytes[] = {
      {0x44, 0x33, 0x22, 0x11}, {0x33, 0x44, 0x11, 0x22}, {0x11, 0x22, 0x33, 0x44}, {0x22, 0x11, 0x44, 0x33}};
  for (uint32_t mode = 0; mode < 4; ++mode) {
    std::memcpy(h.memory.data() + kData + mode * 4, bytes[mode].data(), 4);
    const uint32_t poll = (kData + mode * 4) | mode;
    pm4.Type3(pm4::WAIT_REG_MEM, {0x13, poll, 0x11223344, 0xFFFFFFFF, 0})
        .Type3(pm4::COND_WRITE, {0x13, poll, 0x11223344, 0xFFFFFFFF, 0x2100 + mode, 1})
        .Type3(pm4::COND_WRITE, {0x13, poll, 0x44332211, 0xFFFFFFFF, 0x2104 + mode, 1});
  }
  Run();
  for (uint32_t mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(regs().Get(0x2100 + mode), 1u) << "mode " << mode;
    EXPECT_EQ(regs().Get(0x2104 + mode), 0u) << "mode " << mode;
  }
  // The wait hook runs only after a poll that did not hold, so 0 calls means that each wait ended
  // at its first read.
  EXPECT_EQ(polls, 0);
}

TEST_F(PacketTest, APacketReadingPastItsIndirectBufferStopsThatBuffer) {
  // A REG_RMW at the very end reads three words the buffer does not have.
  Pm4Builder ib(h.memory.data(), kData);
  // The header's count of 1 matches the single word behind it, so the overflow check on the count
  // passes. The missing operands are noticed only when reading reaches the buffer's end.
  ib.Type0(0x2100, {5}).Word(Pm4Builder::Type3Header(pm4::REG_RMW, 1)).Word(0x2100);
  pm4.Type3(pm4::INDIRECT_BUFFER, {kData, ib.words()}).Type0(0x2101, {6});
  Run();
  EXPECT_EQ(regs().Get(0x2100), 5u) << "the over-reading REG_RMW did not run";
  // Only the indirect buffer is abandoned; the ring that called it carries on.
  EXPECT_EQ(regs().Get(0x2101), 6u);
}

TEST_F(PacketTest, GammaRampWritesFollowTheWriteMask) {
  // The tables start as linear ramps, with three 10-bit fields in each entry of the 256-entry
  // table.
  EXPECT_EQ(cp->GetGammaRamp256EntryTable()[255], 1023u | 1023u << 10 | 1023u << 20);
  EXPECT_EQ(cp->GetGammaRampPWLRGB()[127][0], 0xFFC0u);
  // Point 1 is 65535 / 127 = 516 = 0x204. The low 6 bits are cleared, which leaves a base of
  // 0x200, and the high half holds the step of 0x200 to the next point.
  EXPECT_EQ(cp->GetGammaRampPWLRGB()[1][0], (0x0204u & ~0x3Fu) | 0x200u << 16);
  // Only mask bit 1 is set, which lets the middle of the three sequential colours through, in bits
  // 10 to 19.
  pm4.Type0(reg::DC_LUT_WRITE_EN_MASK, {0b010})
      .Type0(reg::DC_LUT_RW_INDEX, {0x1FF})
      .Type0(reg::DC_LUT_SEQ_COLOR, {0xFFC0, 0x5540, 0xFFC0}, /*same_register=*/true);
  const uint32_t before = 0xFFu * 1023 / 255;
  Run();
  const uint32_t entry = cp->GetGammaRamp256EntryTable()[0xFF];
  EXPECT_EQ(entry & 0x3FF, before);
  EXPECT_EQ(entry >> 20, before);
  // Colours arrive as 16-bit values of which the top 10 bits count: 0x5540 >> 6 = 0x155.
  EXPECT_EQ((entry >> 10) & 0x3FF, 0x155u);
  // The index moves on after the third colour. 0xFF becomes 0x00 in the low byte, and the 0x100
  // above it stays.
  EXPECT_EQ(regs().Get(reg::DC_LUT_RW_INDEX), 0x100u) << "the index wraps in its low 8 bits";

  pm4.Type0(reg::DC_LUT_WRITE_EN_MASK, {0b101}).Type0(reg::DC_LUT_30_COLOR, {0x3FFFFFFF});
  Run();
  // A packed write sets the outer two fields and leaves the masked middle one at entry 0's initial
  // 0. The entry is chosen by the low byte of index 0x100, and one packed write advances the index
  // by one.
  EXPECT_EQ(cp->GetGammaRamp256EntryTable()[0], 0x3FFu | 0x3FFu << 20);
  EXPECT_EQ(regs().Get(reg::DC_LUT_RW_INDEX), 0x101u);
}

TEST_F(PacketTest, RingsSmallerThanAPacketAreRefused) {
  // 8 << 29 is 2^32, the first size that no longer fits in 32 bits.
  for (uint32_t exponent : {29u, 30u, 31u}) {
    h.driver.InitializeRingBuffer(kRing, exponent);
    pm4.Type0(0x2100, {exponent});
    Run();
    EXPECT_EQ(regs().Get(0x2100), 0u) << exponent;
    EXPECT_EQ(cp->read_, pm4.words()) << "the batch is dropped";
  }
  h.driver.InitializeRingBuffer(kRing, 0);  // 8 bytes: the smallest ring
  EXPECT_EQ(cp->ring_size(), 8u);
}

TEST(CommandProcessorUtilities, ResidencyOcclusionIndicesAndReadbackSizes) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  h.driver.threaded = false;
  ASSERT_TRUE(h.Attach());
  CommandProcessor& cp = *h.driver.processor();
  EXPECT_EQ(CommandProcessor::AlignReadbackBufferSize(1), 0x40000u);
  EXPECT_EQ(CommandProcessor::AlignReadbackBufferSize(0x100000), 0x100000u);
  // Sizes grow in coarse steps: one byte above 4 MiB already takes 16 MiB.
  EXPECT_EQ(CommandProcessor::AlignReadbackBufferSize(0x400001), 0x1000000u);
  // The first argument forms the high 32 bits of the key and the second the low 32 bits.
  EXPECT_EQ(CommandProcessor::BuildReadbackResolveKey(1, 2), 0x100000002ull);
  uint32_t index = 0;
  // Indices are handed out from 0, so after kMaxOcclusionQueries calls the last one is that count
  // minus 1. The next call starts again at 0.
  for (uint32_t i = 0; i < CommandProcessor::kMaxOcclusionQueries; ++i) cp.AcquireOcclusionQueryIndex(index);
  EXPECT_EQ(index, CommandProcessor::kMaxOcclusionQueries - 1);
  cp.AcquireOcclusionQueryIndex(index);
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(cp.IsReadbackMemexportEnabled());
  // Changed after Attach, so the getter has to follow the current setting rather than a value
  // taken at start.
  ASSERT_TRUE(h.registry.SetText(kLayerPlayer, "gpu.xenos.readback_memexport", "false"));
  EXPECT_FALSE(cp.IsReadbackMemexportEnabled());
}

// The worker thread.

class WorkerTest : public ::testing::Test {
 protected:
  // Leaves the driver threaded, so batches run on the processor's own thread as soon as the write
  // pointer register is written.
  void SetUp() override {
    h.interrupts.keep_threads = {"GPU VSync"};
    ASSERT_TRUE(h.Attach());
    cp = h.driver.processor();
    h.driver.InitializeRingBuffer(kRing, kRingExponent);
  }
  xenos::RegisterFile& regs() { return h.driver.GetRegisterFile(); }

  DriverHarness h;
  RecordingCommandProcessor* cp = nullptr;
  Pm4Builder pm4{h.memory.data(), kRing, kRingBytes};
};

TEST_F(WorkerTest, TheWritePointerRunsPacketsAndTheReadPointerIsWrittenBack) {
  // A value the read pointer does not have, so that the first write-back of 0 can be seen.
  h.StoreBE(kData, 0xFFFFFFFF);
  h.driver.EnableReadPointerWriteBack(kData, 2);
  ASSERT_TRUE(Eventually([&] { return h.LoadBE(kData) == 0; })) << "stored at once";
  pm4.Type0(0x2100, {1}).Type3(pm4::DRAW_INDX_2, {0x00030084});
  // The unset value must start nothing; the real pointer that follows does.
  h.driver.WriteRegister(reg::CP_RB_WPTR, CommandProcessor::kWritePointerUnset);
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  // The write-back reaches the word count only once the packets have run, so the register can be
  // checked right after.
  ASSERT_TRUE(Eventually([&] { return h.LoadBE(kData) == pm4.words(); }));
  EXPECT_EQ(regs().Get(0x2100), 1u);
  h.driver.DetachTitle();
  EXPECT_EQ(h.interrupts.started()[0], "GPU Commands");
}

TEST_F(WorkerTest, AnUnsetWritePointerNeverStartsExecution) {
  pm4.Type0(0x2100, {1});
  h.driver.WriteRegister(reg::CP_RB_WPTR, CommandProcessor::kWritePointerUnset);
  std::atomic<bool> ran{false};
  cp->CallInThreadAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The sleep gives the worker time to misbehave, and this call then shows that it has come back
  // to its queue before the register is read.
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(regs().Get(0x2100), 0u);
}

TEST_F(WorkerTest, CallsQueuedFromTheGpuThreadKeepTheirOrder) {
  std::vector<std::string> order;
  // The program's own signals: std::latch of this compiler's library, on a
  // system without a futex (mingw-w64), can miss its wake-up and leave the
  // waiter asleep for good.
  qel::Signal entered, queued, after_queued;
  cp->CallInThread([&] {
    // Called on the worker with nothing else queued, so it runs on the spot, before this function
    // goes on.
    cp->CallInThread([&] { order.push_back("inline"); });
    entered.Set();
    queued.Wait();
    // The handshake guarantees that "second" is already queued by now. This call must therefore
    // line up behind it and not run in place.
    cp->CallInThread([&] { order.push_back("after"); });
    after_queued.Set();
    order.push_back("first done");
  });
  entered.Wait();
  cp->CallInThread([&] { order.push_back("second"); });
  queued.Set();
  after_queued.Wait();  // the last call below then runs after "after"
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(order, (std::vector<std::string>{"inline", "first done", "second", "after"}));
}

TEST_F(WorkerTest, AWaitThatNeverHoldsStillRunsQueuedWork) {
  pm4.Type3(pm4::WAIT_REG_MEM, {0x3, 0x2100, 1, 0xFFFFFFFF, 0}).Type3(pm4::DRAW_INDX_2, {0x00030084});
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::atomic<bool> ran{false};
  cp->CallInThread([&] {
    ran = true;
    // This is the only thing that can end the wait, so the draw behind it depends on queued work
    // being run between polls.
    cp->WriteRegister(0x2100, 1);
  });
  ASSERT_TRUE(Eventually([&] { return ran.load(); })) << "queued work starved behind the wait";
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 0; }));
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(cp->draws.size(), 1u);
}

TEST_F(WorkerTest, ARingSetUpDuringAWaitStartsAtIndexZeroAfterTheBatch) {
  constexpr uint32_t kNewRing = 0x20000;
  // The new ring: a register write at index 0, and behind it packets that
  // fail, so that a start anywhere else shows.
  Pm4Builder fresh(h.memory.data(), kNewRing, kRingBytes);
  fresh.Type0(0x2102, {7});
  // The processor stops at the first of these words it meets, so starting at the old batch's end,
  // index 10, would never reach the write at index 0.
  for (uint32_t i = fresh.words(); i < kRingBytes / 4; ++i) fresh.Word(Pm4Builder::Type3Header(0x7E, 1));
  pm4.Type3(pm4::WAIT_REG_MEM, {0x3, 0x2100, 1, 0xFFFFFFFF, 0}).Type0(0x2101, {1}).Type2().Type2();
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Queued while the wait polls: both run between its polls.
  cp->InitializeRingBuffer(kNewRing, kRingExponent);
  // Queued after the ring set-up on purpose: the wait may end only once the new ring has been
  // taken over.
  cp->CallInThread([&] { cp->WriteRegister(0x2100, 1); });
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 0; }));
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(regs().Get(0x2101), 1u) << "the batch ends on the ring it started on";
  // The length of the type-0 packet at the start of the new ring.
  h.driver.WriteRegister(reg::CP_RB_WPTR, 2);
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 1; }));
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(regs().Get(0x2102), 7u);
}

// A title that sets up a second ring writes its first words there only after
// the set-up: the old ring's write pointer must not run the new ring's words
// that are not written yet (a frame's swap among them would be lost).
TEST_F(WorkerTest, ANewRingWaitsForItsOwnWritePointer) {
  constexpr uint32_t kNewRing = 0x20000;
  pm4.Type0(0x2100, {1});
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 0; }));
  Pm4Builder fresh(h.memory.data(), kNewRing, kRingBytes);
  fresh.Type0(0x2102, {7});
  ASSERT_EQ(fresh.words(), pm4.words()) << "the new ring's words end where the old ring's write pointer stands";

  h.driver.InitializeRingBuffer(kNewRing, kRingExponent);
  // Makes sure that the ring set-up itself has run, so the quiet period below really tests the new
  // ring.
  cp->CallInThreadAndWait([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(regs().Get(0x2102), 0u) << "the old ring's write pointer ran the new ring";
  EXPECT_EQ(cp->primary_buffer_ends, 1);

  h.driver.WriteRegister(reg::CP_RB_WPTR, fresh.words());
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 1; }));
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(regs().Get(0x2102), 7u);
}

TEST_F(WorkerTest, AWaitOnAFalseConditionEndsAtShutdown) {
  // Function 0 never holds, whatever the values, so only the shutdown can end this wait. The
  // packet behind it must not run then.
  pm4.Type3(pm4::WAIT_REG_MEM, {0x0, 0x2100, 0, 0, 0}).Type0(0x2101, {1});
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  h.driver.DetachTitle();
  EXPECT_EQ(regs().Get(0x2101), 0u);
}

TEST_F(WorkerTest, WorkAfterShutdownWaitsForTheDrainingThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first_done{false};
  cp->CallInThread([&] {
    released.wait();
    first_done = true;
  });
  // Shutdown waits for the worker, which is still held by the call above, so it needs a thread of
  // its own.
  std::thread stopper([&] { cp->Shutdown(); });
  ASSERT_TRUE(Eventually([&] { return !cp->IsRunning(); }));
  std::atomic<bool> on_worker{false}, after_first{false};
  // Made after the processor reports that it no longer runs but while its thread is still busy.
  // The call must join the worker's queue and stay behind the first one.
  auto late = std::async(std::launch::async, [&] {
    cp->CallInThreadAndWait([&] {
      on_worker = cp->IsWorkerThread();
      after_first = first_done.load();
    });
  });
  EXPECT_EQ(late.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
      << "ran inline while the GPU thread was still busy";
  release.set_value();
  late.get();
  stopper.join();
  EXPECT_TRUE(on_worker);
  EXPECT_TRUE(after_first);
  // Once the thread is gone, work runs on the caller.
  bool inline_ran = false;
  cp->CallInThreadAndWait([&] { inline_ran = !cp->IsWorkerThread(); });
  EXPECT_TRUE(inline_ran);
}

TEST_F(WorkerTest, RegisterAccessFromGuestThreadsDuringExecution) {
  // Guest threads poke registers while the GPU thread writes others; every
  // value lands.
  for (int i = 0; i < 200; ++i) pm4.Type0(0x2100 + (i % 16), {uint32_t(i)});
  std::thread guest([&] {
    for (uint32_t i = 0; i < 2000; ++i) {
      h.driver.WriteRegister(0x2200 + (i % 16), i);
      (void)h.driver.ReadRegister(0x2100 + (i % 16));
    }
  });
  h.driver.WriteRegister(reg::CP_RB_WPTR, pm4.words());
  guest.join();
  ASSERT_TRUE(Eventually([&] { return cp->primary_buffer_ends > 0; }));
  cp->CallInThreadAndWait([] {});
  for (uint32_t r = 0; r < 16; ++r) {
    // The last write to register r counts: i = 192 to 199 for r from 0 to 7, and 184 to 191 for r
    // from 8 to 15. For r = 8 that is 176 + 8 = 184.
    EXPECT_EQ(regs().Get(0x2100 + r), r < 8 ? 192 + r : 176 + r);
    // The guest's last 16 values are 1984 to 1999, and 1984 is a multiple of 16.
    EXPECT_EQ(regs().Get(0x2200 + r), 1984 + r);
  }
}

TEST(CommandProcessorWorker, AFailedContextSetupEndsTheProcess) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  // The hook has to be set before Attach, as the worker sets up its context when it starts. The
  // failure arises on that thread, and the harness records the end of the process so the test can
  // poll for it.
  h.driver.configure = [](RecordingCommandProcessor& cp) { cp.setup_context_result = false; };
  ASSERT_TRUE(h.Attach());
  ASSERT_TRUE(Eventually([&] { return !h.driver.process_ends().empty(); }));
  EXPECT_EQ(h.driver.process_ends()[0], "CommandProcessor: Unable to setup command processor internal state");
}

}  // namespace
}  // namespace qel::gpu
