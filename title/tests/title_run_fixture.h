// A fixture for running the title's main function to a quit with its frames
// reaching a graphics driver: the run's title data, the fakes that stand in
// for what the run does not lay out, and the frame-end count that ends it.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/app/graphics_driver.h"
#include "guest/app/routines.h"
#include "guest/app/tests/app_fixture.h"
#include "guest/app/title_data.h"
#include "guest/console/graphics_library.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/init/title_start.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/shared_words.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "runtime/base/log.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest::app {

using namespace std::chrono_literals;
using qel::kernel::TitleGraphics;

// Frame ends of the running session (or of its world) after which the
// player quits.
inline constexpr int kSessionFrameEnds = 6;
inline constexpr int kWorldFrameEnds = 5;
inline constexpr WorldKey kWorldKey{0x1234, 0x5678};
inline constexpr u32 kWorldStep = 0x8000;
inline constexpr u32 kWorkerWorld = 36;  // the world a frame worker runs

// The title's main function run over a graphics driver: the kernel and the
// title's graphics over `driver`, the language and audio start-up answered,
// a session heap and memory configuration, a session whose start-up lets it
// run, and the real frame end, counted, after which the player quits once
// enough frames have ended.
class TitleRunTest : public AppTest {
 protected:
  void StartRun(qel::gpu::IXenosGraphicsDriver& driver) {
    frame_worker_table = 0;
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto graphics = TitleGraphics::Create(env.memory(), &driver, {qel::TitleInfo{0, 1280, 720, 60.0f}, stack, 0x10000});
    ASSERT_TRUE(graphics) << graphics.error().message;
    graphics_ = std::move(*graphics);
    console::gfx::ClearCallLog();

    PrepareTitleRun(world);
    // The start-up registers every class, so the manager start would create
    // an object of every CoreAux class with a creator; their class tables are
    // the title's data, which these runs do not have: no managers are made.
    env.FakeAt(AddressOf(guest::core::routine::CreateManagers), "create managers").Does([](PPCContext&, u8*) {});

    // The session's start-up lets it run; its other slots (up to the frame
    // notice's, 20) answer 0. The main thread presents wait frames meanwhile.
    FakeFunction& start_up = env.AddFake("session start-up").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const int before = frame_ends.load();
      for (int i = 0; i < 200 && frame_ends.load() < before + 2; ++i) std::this_thread::sleep_for(1ms);
      const u32 session = c.r3.u32;
      // The main thread's frame ends poll the word meanwhile.
      SetBitsRelease(guest, session + offsetof(GameSession, flags), kSessionMayRun);
      c.r3.u64 = 1;
    });
    std::vector<u32> slots(24, kReturnZero);
    slots[kSessionSlotStartUp] = start_up.address();
    env.PutTitleVtable(guest::app::title::kSessionVtable,
                       {slots[0],  slots[1],  slots[2],  slots[3],  slots[4],  slots[5],  slots[6],  slots[7],
                        slots[8],  slots[9],  slots[10], slots[11], slots[12], slots[13], slots[14], slots[15],
                        slots[16], slots[17], slots[18], slots[19], slots[20], slots[21], slots[22], slots[23]});

    // The real frame end, counted; the player quits after a number of frame
    // ends of the running session.
    PPCFunc* frame_end = env.LinkedBody(AddressOf(guest::platform::routine::FrameEnd));
    ASSERT_NE(frame_end, nullptr);
    env.FakeAt(AddressOf(guest::platform::routine::FrameEnd), "frame end").Does([this, frame_end](PPCContext& c, u8* b) {
      frame_end(c, b);
      ++frame_ends;
      Guest guest(c, b);
      const bool in_world = guest.Read<u32>(guest::app::title::kFrameWorker + kWorkerWorld) != 0;
      if (in_world) ++world_frame_ends;
      // While the session runs, its pending key names the world until the
      // world is handed over (the session's start rewrites its keys).
      const bool running = SessionRunning(guest);
      if (world_address != 0 && !world_handed_over && running) {
        guest.At<WorldKey>(guest.Read<u32>(guest::core::title::kCurrentSession) + offsetof(GameSession, pending_key)) =
            kWorldKey;
      }
      const bool idle_counts = world_address == 0 || world_handed_over;
      if (after_frame_end) after_frame_end(frame_ends.load());
      if ((in_world && world_frame_ends >= kWorldFrameEnds) ||
          (!in_world && idle_counts && running && ++session_frame_ends >= kSessionFrameEnds)) {
        guest.Write<u8>(guest::core::title::kShutdownRequest, 1);
      }
    });
  }

  // A world for the session to run: its key is the session's pending key,
  // the service's world preparation hands it over once, its table answers 0,
  // and the frame worker's table too.
  void AddWorld() {
    world_address = ObjectWithTable(sizeof(GlobalStateObject), 24);
    g.At<WorldKey>(world_address + kWorldKeyOffset) = kWorldKey;
    const u32 worker_table = Zeroed(16);
    for (u32 slot = 0; slot < 4; ++slot) g.Write<u32>(worker_table + 4 * slot, kReturnZero);
    g.Write<u32>(guest::app::title::kFrameWorker, worker_table);
    frame_worker_table = worker_table;
    for (u32 slot = 0; slot < 24; ++slot) g.Write<u32>(tables.at(world_address) + 4 * slot, kReturnZero);
    env.FakeAt(AddressOf(guest::app::routine::PrepareWorld), "prepare world").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      if (!world_handed_over) guest.At<ThreadedService>(c.r3.u32).created_world = world_address;
      world_handed_over = true;
    });
    g.Write<u32>(guest::core::title::kWorldTimeStep, kWorldStep);
  }

  // The frame worker's class table a world run needs (0: the run keeps the
  // one the initialisers gave it).
  static inline u32 frame_worker_table = 0;
  static void InstallFrameWorkerTable(Guest& guest) {
    if (frame_worker_table != 0) guest.Write<u32>(guest::app::title::kFrameWorker, frame_worker_table);
  }

  // The scene hub's two heaps are the start-up's pools, which the hub gives a
  // region on first use with the sizes of the settings record; these runs
  // have no such record (title data), so the regions are made here with the
  // sizes the fixture's own hub heaps have.
  static void SizeHubHeaps(Guest& guest) {
    for (const auto& [word, size] : {std::pair{guest::effects::title::kHubHeap, 0x4000u},
                                     std::pair{guest::effects::title::kSecondHubHeap, 0x1000u}}) {
      guest.Call(guest::core::routine::HeapArenaCreateRegion, Ptr<core::HeapArena>(guest.Read<u32>(word)), size, 0u);
    }
  }

  // The session has started (the wait frames of its start are over once the
  // service is idle again).
  static bool SessionRunning(Guest& guest) {
    const u32 session = guest.Read<u32>(guest::core::title::kCurrentSession);
    return session != 0 && (LoadAcquire(guest, session + offsetof(GameSession, flags)) & kSessionMayRun) != 0 &&
           (LoadAcquire(guest, kServiceInstance + offsetof(ThreadedService, status)) & kServiceBusy) == 0;
  }

  // The title run as the platform starts it: its initialisers, its main
  // function with an empty launch text, then the exit-time table; the log's
  // lines that name a least form reached meanwhile are kept.
  u32 RunTitleFromStart() {
    LeastFormLines sink;
    guest::least::ForgetNoEffectFormsReached();
    const qel::log::LogSinkRegistration added = qel::log::GetLogger().AddSink(sink);
    // Registered before any initialiser: the table's last routine to run.
    console::AtExitHost(g, [this](Guest&) { frame_ends_at_exit_table = frame_ends.load(); });
    // The title's initialiser table, then the test's own step: the frame
    // worker's class table, which the worker's construction set to the base
    // worker's (the title's own table is title data no test has).
    std::vector<console::Initialiser> initialisers(guest::init::TitleInitialisers().begin(),
                                                   guest::init::TitleInitialisers().end());
    initialisers.push_back(&InstallFrameWorkerTable);
    initialisers.push_back(&SizeHubHeaps);
    const u32 result =
        console::StartTitle(g, initialisers, AddressOf(guest::app::routine::GameMain), env.AddText(""));
    std::lock_guard lock(sink.lock);
    least_forms_reached = sink.lines;
    // The no-effect least forms log nothing: their notes stand for the line.
    for (const u32 address : guest::least::NoEffectFormsReached()) {
      least_forms_reached.push_back(fmt::format("the routine at {:08X} is a least form of no effect", address));
    }
    return result;
  }
  // The least forms a run may still reach, each until its area gives the
  // body, are the known list's (title_run_least_forms_known.txt): a run
  // reaches no other, logged or of no effect. Each reached one is printed;
  // an entry whose body has landed (the program holds no such least form any
  // more) fails too, so that the list shrinks as bodies land.
  void ExpectNoLeastFormReachedBeyondTheKnownOnes() const {
    const std::vector<KnownLeastForm> known = LoadKnownLeastForms(TITLE_RUN_LEAST_FORMS_KNOWN);
    ASSERT_FALSE(known.empty()) << "the known list " << TITLE_RUN_LEAST_FORMS_KNOWN << " is read";
    const std::span<const guest::least::LeastFormNote> notes = guest::least::LinkedLeastFormNotes();
    for (const KnownLeastForm& k : known) {
      const bool stands = std::any_of(notes.begin(), notes.end(), [&](const guest::least::LeastFormNote& note) {
        return k.address != 0 ? note.address == k.address : note.name != nullptr && k.name == note.name;
      });
      EXPECT_TRUE(stands) << k.name << " is no least form any more: take its line off the known list";
    }
    std::printf("Least forms the run reached:\n%s", least_forms_reached.empty() ? "  none\n" : "");
    for (const std::string& line : least_forms_reached) {
      const auto entry = std::find_if(known.begin(), known.end(),
                                      [&](const KnownLeastForm& k) { return line.find(k.text) != std::string::npos; });
      std::printf("  %s  [%s]\n", line.c_str(), entry != known.end() ? entry->name.c_str() : "not on the known list");
      EXPECT_TRUE(entry != known.end()) << "a least form was reached: " << line;
    }
  }

  // An entry of the known list: `0x<address> <name>: <reason>` for a least
  // form at a guest address (its log line names the address), or
  // `<name> "<text of its log line>": <reason>` for a host least form.
  struct KnownLeastForm {
    u32 address = 0;   // 0 for a host least form
    std::string name;
    std::string text;  // what the least form's log line holds
    std::string reason;
  };
  static std::vector<KnownLeastForm> LoadKnownLeastForms(const char* path) {
    std::vector<KnownLeastForm> entries;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      KnownLeastForm k;
      std::string_view rest = line;
      if (rest.starts_with("0x")) {
        const size_t end = rest.find(' ');
        k.address = static_cast<u32>(std::stoul(std::string(rest.substr(0, end)), nullptr, 16));
        k.text = fmt::format("{:08X}", k.address);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const size_t colon = rest.find(':');
        k.name = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
      } else {
        const size_t open = rest.find(" \""), close = open == std::string_view::npos ? open : rest.find("\":", open + 2);
        if (close == std::string_view::npos) {
          ADD_FAILURE() << path << ":" << number << ": neither an address nor a host least form with its text";
          continue;
        }
        k.name = std::string(rest.substr(0, open));
        k.text = std::string(rest.substr(open + 2, close - open - 2));
        rest.remove_prefix(close + 2);
      }
      while (rest.starts_with(' ')) rest.remove_prefix(1);
      k.reason = std::string(rest);
      EXPECT_FALSE(k.name.empty() || k.text.empty() || k.reason.empty()) << path << ":" << number << ": a name, a text and a reason";
      entries.push_back(std::move(k));
    }
    return entries;
  }

  // Ends the title's threads, the graphics first.
  void EndRun() {
    if (kernel && (g.Read<u32>(kServiceGuard) & 1)) env.Call(kWorkerThreadDestroy, kServiceInstance);
    graphics_.reset();
    kernel.reset();
  }

  struct LeastFormLines : qel::log::ILogSink {
    void Write(const qel::log::LogMessage& message) override {
      if (message.text.find("least form") == std::string_view::npos) return;
      std::lock_guard hold(lock);
      lines.emplace_back(message.text);
    }
    std::mutex lock;
    std::vector<std::string> lines;
  };
  std::vector<std::string> least_forms_reached;
  // The frame ends of the run when the exit-time table ran out (-1: never).
  int frame_ends_at_exit_table = -1;

  core::testing::HeapWorld world{env};
  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::unique_ptr<TitleGraphics> graphics_;
  std::atomic<int> frame_ends{0};
  // Runs on the title's main thread after each frame end, with the count of
  // frame ends so far.
  std::function<void(int)> after_frame_end;
  u32 world_address = 0;
  bool world_handed_over = false;
  int world_frame_ends = 0;
  int session_frame_ends = 0;
};

}  // namespace corvale::guest::app
