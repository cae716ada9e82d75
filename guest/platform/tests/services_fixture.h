/*
 * Supplies the kernel with pad, profile and screen sources made of plain data, so that a test sets
 * the answers before a call and inspects the recorded requests after it. ServicesTest owns the
 * sources, the kernel and the folder, and passes the kernel pointers to the sources. The kernel
 * therefore has to go before them, and TearDown destroys it explicitly.
 */
#pragma once

// A guest world with a running kernel, a temporary content folder and
// scripted pads, profile and system screens, for the front end's pad, save,
// profile and message-box bodies.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "guest/console/system_services.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::platform::testing {

using qel::kernel::AwardOutcome;
using qel::kernel::MessageBoxAnswer;
using qel::kernel::MessageBoxRequest;
using qel::kernel::PadReading;
using qel::kernel::ProfileUser;

struct ScriptedPads final : qel::kernel::PadSource {
  // An empty entry means that the pad gives no reading. Users run from 0 to 3; at() throws for a
  // higher one.
  std::array<std::optional<PadReading>, 4> pads;
  std::array<bool, 4> motors{};
  std::vector<std::tuple<u32, u16, u16>> speeds;  // user, left, right
  std::optional<PadReading> ReadPad(u32 user) override { return pads.at(user); }
  bool CanVibrate(u32 user) override { return motors.at(user); }
  void SetMotors(u32 user, u16 left, u16 right) override { speeds.emplace_back(user, left, right); }
};

struct ScriptedProfile final : qel::kernel::ProfileSource {
  std::array<ProfileUser, 4> users;
  AwardOutcome outcome;
  // Copies the ids of each call, since the span passed in does not own them.
  std::vector<std::pair<u32, std::vector<u32>>> awards;
  ProfileUser User(u32 user) override { return users.at(user); }
  AwardOutcome Award(u32 user, std::span<const u32> ids) override {
    awards.emplace_back(user, std::vector<u32>(ids.begin(), ids.end()));
    return outcome;
  }
};

struct ScriptedUi final : qel::kernel::SystemUi {
  std::vector<MessageBoxRequest> boxes;
  // The same answer is returned for every box until the test changes it.
  MessageBoxAnswer answer = 0;
  std::vector<u32> sign_in_panes;
  MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    boxes.push_back(request);
    return answer;
  }
  void ShowSignIn(u32 panes, u32) override {
    sign_in_panes.push_back(panes);
  }
};

class ServicesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    // The process id separates test programs running side by side, and the counter separates tests
    // within one process.
    folder = std::filesystem::temp_directory_path() /
             ("corvale-front-end-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    kernel->SetContentFolder(folder);
    // Only user 0 is signed in; the other three keep their default values.
    profile.users[0] = {.signin_state = 1, .identity = 0xE000000000000001, .name = "Ada", .guest = false,
                        .sponsor = 0, .vibration = 1};
    kernel->SetPlatformServices({&pads, &profile, &ui});
    console::SetStorageScriptForTesting({});
  }
  void TearDown() override {
    // The script is set through a free function and not through the kernel, so destroying the
    // kernel would not clear a hook that captures this fixture.
    console::SetStorageScriptForTesting({});
    kernel.reset();
    // With an error code passed in, a failed removal does not throw during tear-down.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  ScriptedPads pads;
  ScriptedProfile profile;
  ScriptedUi ui;
  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::filesystem::path folder;
  static inline std::atomic<int> counter{0};
};

}  // namespace corvale::guest::platform::testing
