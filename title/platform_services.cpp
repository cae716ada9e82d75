/*
 * Answers the running title's platform requests: pad reads and motors go to the input system,
 * message boxes become a dialog in the window, and sign-in requests are only logged. A message box
 * travels between threads through a promise that the panel owns and a future on which the asking
 * thread waits, so dialogs must go on being drawn elsewhere meanwhile. OnTitleLaunch builds the
 * single service object, and the kernel gets plain pointers to it, so the object has to live as
 * long as the kernel uses them.
 */
#include "title/platform_services.h"

#include <imgui.h>

#include <future>
#include <mutex>
#include <string>

#include "runtime/app/input_driver.h"
#include "runtime/base/log.h"
#include "runtime/base/settings.h"

namespace corvale::platform_services {

namespace {

qel::log::LogCategory g_log("title.platform", "The title's pads, message boxes and content folder");

// A modal panel in the middle of the window: the box's title, its text and
// one button per answer. It answers once, with the button pressed, or with
// nothing when it is taken down unanswered.
class MessageBoxPanel final : public qel::ui::DialogBase {
 public:
  MessageBoxPanel(qel::kernel::MessageBoxRequest request, std::promise<qel::kernel::MessageBoxAnswer> answer)
      : request_(std::move(request)), answer_(std::move(answer)) {}
  // A panel removed without a press still answers, with nothing. Otherwise the waiting thread's
  // get() would throw a broken promise error.
  ~MessageBoxPanel() override { Answer(std::nullopt); }

  bool Draw(ImGuiIO& io) override {
    if (answered_) return false;
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x - 32.0f, 640.0f), 0.0f), ImGuiCond_Always);
    // ImGui doesn't show what follows the ## but counts it in the window's id, which keeps the box
    // apart from another window with the same title.
    const std::string id = request_.title + "##system message box";
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(request_.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    for (uint32_t i = 0; i < request_.buttons.size(); ++i) {
      if (i != 0) ImGui::SameLine();
      // The index keeps button ids distinct when two answers have the same text: a second "OK"
      // becomes "OK##1".
      const std::string label = request_.buttons[i] + "##" + std::to_string(i);
      // The focus goes to the widget drawn next, so this precedes the button. It is set only as
      // the window appears; doing so every frame would keep pulling the focus back.
      if (i == request_.focus && ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      if (ImGui::Button(label.c_str())) Answer(i);
    }
    ImGui::End();
    return !answered_;
  }
  std::string_view GetName() const override { return "system message box"; }
  int GetDrawOrder() const override { return 100; }
  bool CapturesInput() const override { return true; }

 private:
  void Answer(qel::kernel::MessageBoxAnswer answer) {
    // A promise can be set just once and throws the second time. A pressed button followed by the
    // destructor is the normal course, so the later call must do nothing.
    if (answered_) return;
    answered_ = true;
    answer_.set_value(answer);
  }

  qel::kernel::MessageBoxRequest request_;
  std::promise<qel::kernel::MessageBoxAnswer> answer_;
  bool answered_ = false;
};

std::mutex g_lock;
std::unique_ptr<TitlePlatformServices> g_services;

}  // namespace

TitlePlatformServices::TitlePlatformServices(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui)
    : input_(input), ui_(ui) {}

TitlePlatformServices::~TitlePlatformServices() = default;

std::optional<qel::kernel::PadReading> TitlePlatformServices::ReadPad(uint32_t user) {
  const qel::Expected<qel::hid::PadState> state = input_.GetPadState(user);
  if (!state) return std::nullopt;
  return qel::kernel::PadReading{state->buttons, state->left_trigger, state->right_trigger, state->thumb_lx,
                                 state->thumb_ly, state->thumb_rx,    state->thumb_ry};
}

bool TitlePlatformServices::CanVibrate(uint32_t user) {
  // The capabilities come from the concrete input system, not the interface, so any other
  // implementation reports no vibration. Both motors must be present.
  auto* system = dynamic_cast<qel::app::InputSystem*>(&input_);
  if (system == nullptr) return false;
  const auto capabilities = system->GetCapabilities(user);
  return capabilities && capabilities->left_motor != 0 && capabilities->right_motor != 0;
}

void TitlePlatformServices::SetMotors(uint32_t user, uint16_t left, uint16_t right) {
  if (auto set = input_.SetVibration(user, {left, right}); !set) {
    QEL_LOG(g_log, qel::log::kDetail, "corvale: pad {} motors not set: {}", user, set.error().message);
  }
}

// Blocks the caller until the box is answered, so it must not run on the thread that draws the
// dialogs. Without a window nobody could press anything, and the first button is taken at once.
qel::kernel::MessageBoxAnswer TitlePlatformServices::ShowMessageBox(const qel::kernel::MessageBoxRequest& request) {
  QEL_LOG(g_log, qel::log::kInfo, "corvale: message box \"{}\": \"{}\"", request.title, request.text);
  if (request.buttons.empty()) return std::nullopt;
  if (ui_.IsHeadless() || !ui_.IsWindowOpen()) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale: no window; the message box is answered with \"{}\"",
            request.buttons.front());
    return 0;
  }
  std::promise<qel::kernel::MessageBoxAnswer> promise;
  // The future has to be taken before the promise is moved into the panel.
  std::future<qel::kernel::MessageBoxAnswer> answer = promise.get_future();
  ui_.AddDialog(std::make_unique<MessageBoxPanel>(request, std::move(promise)));
  const qel::kernel::MessageBoxAnswer pressed = answer.get();
  QEL_LOG(g_log, qel::log::kInfo, "corvale: message box answered: {}",
          pressed ? request.buttons.at(*pressed) : std::string("(closed)"));
  return pressed;
}

void TitlePlatformServices::ShowSignIn(uint32_t panes, uint32_t flags) {
  QEL_LOG(g_log, qel::log::kInfo, "corvale: sign-in screen asked for (panes {}, flags {:#x}); the local profile "
          "stays signed in", panes, flags);
}

std::filesystem::path ContentFolder(const std::filesystem::path& user_folder) { return user_folder / "content"; }

void OnTitleLaunch(qel::kernel::TitleRuntime& runtime, qel::hid::IInputSystem& input, qel::ui::IUISystem& ui,
                   const std::filesystem::path& user_folder) {
  // The lock covers both the service pointer and the listening flag below.
  std::lock_guard lock(g_lock);
  g_services = std::make_unique<TitlePlatformServices>(input, ui);
  runtime.GetKernel().SetPlatformServices({g_services.get(), nullptr, g_services.get()});
  runtime.GetKernel().SetContentFolder(ContentFolder(user_folder));
  // The local profile's vibration setting is the runtime's switch: a change
  // of it tells the running title that user 0's profile settings changed.
  static bool listening = false;
  // The listener is added once per process, or each launch would add another notification per
  // change. If the setting isn't found, the flag stays false and the next launch tries again.
  if (!listening) {
    if (auto vibration = qel::GetSettingsRegistry().Find("hid.vibration")) {
      (*vibration)->AddListener([](qel::SettingBase&) {
        // The kernel is looked up when the setting changes, not captured at launch, so with no
        // active kernel the change posts nothing.
        if (qel::kernel::Kernel* kernel = qel::kernel::ActiveKernel()) kernel->PostNotification(14, 0x1);
      });
      listening = true;
    }
  }
}

}  // namespace corvale::platform_services
