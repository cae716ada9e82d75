// The file picker on Windows: the system's file dialog (IFileOpenDialog, with
// FOS_PICKFOLDERS for folders) run on a detached thread of its own, so that
// frames keep running while it is open. The thread id stands where the Linux
// side keeps the picker process's id; the window calls find the dialog among
// that thread's windows.
#include "launcher/wizard/file_picker.h"

#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <thread>

#include "launcher/common/text.h"
#include "launcher/log.h"

namespace corvale::launcher {

// The dialog takes no command: the options are what it is asked for.
std::vector<std::string> PickerArguments(int32_t kind, const std::filesystem::path& folder) {
  std::vector<std::string> args{PickerTitle(kind)};
  if (!folder.empty()) args.push_back(WideToUtf8(folder));
  return args;
}

void SetPickerProgram(std::string) {}

std::shared_ptr<PickerThread> StartPicker(int32_t kind, std::filesystem::path folder) {
  auto state = std::make_shared<PickerThread>();
  std::vector<std::string> args{std::to_string(kind)};
  if (!folder.empty()) args.push_back(WideToUtf8(folder));
  std::thread(RunPickerThread, state, std::move(args)).detach();
  return state;
}

namespace {

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// The class of the dialog made (tests name one that isn't there).
std::atomic<const GUID*> g_dialog_class{&CLSID_FileOpenDialog};

// A dialog that can't be made is no picker at all (the wizard then offers the
// typed path and says why), not a cancel.
std::filesystem::path ShowDialog(PickerThread& state, int32_t kind, const std::filesystem::path& folder) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(*g_dialog_class.load(), nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog));
  if (FAILED(hr)) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: no file dialog ({:#x})", static_cast<uint32_t>(hr));
    state.no_picker.store(true);
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (kind == kPickGameFile) {
    options |= FOS_FILEMUSTEXIST;
    // The first filter is the one the dialog starts with.
    const COMDLG_FILTERSPEC filters[] = {{L"Xbox 360 disc image (*.iso)", L"*.iso"}, {L"All files", L"*.*"}};
    dialog->SetFileTypes(2, filters);
  } else {
    options |= FOS_PICKFOLDERS;
  }
  dialog->SetOptions(options);
  dialog->SetTitle(Utf8ToWide(PickerTitle(kind)).c_str());
  std::error_code ec;
  // A folder that is gone leaves the dialog in its own default folder.
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    ComPtr<IShellItem> start;
    if (SUCCEEDED(::SHCreateItemFromParsingName(std::filesystem::absolute(folder).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&start)))) {
      dialog->SetFolder(start.p);
    }
  }
  state.thread_id.store(::GetCurrentThreadId());
  if (FAILED(dialog->Show(nullptr))) return {};  // cancelled or closed
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return {};
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
  std::filesystem::path chosen(path);
  ::CoTaskMemFree(path);
  return chosen;
}

// The dialog's top-level window on the picker thread.
HWND PickerWindow(uint32_t thread_id) {
  HWND found = nullptr;
  ::EnumThreadWindows(
      thread_id,
      [](HWND window, LPARAM out) -> BOOL {
        if (!::IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

void RunPickerThread(std::shared_ptr<PickerThread> state, std::vector<std::string> args) {
  const int32_t kind = args.empty() ? kPickGameFile : std::stoi(args[0]);
  const std::filesystem::path folder = args.size() > 1 ? Utf8ToWide(args[1]) : std::filesystem::path();
  std::filesystem::path chosen;
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (SUCCEEDED(init)) {
    chosen = ShowDialog(*state, kind, folder);
    ::CoUninitialize();
  } else {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: no file dialog ({:#x})", static_cast<uint32_t>(init));
    state->no_picker.store(true);
  }
  state->result.set_value(std::move(chosen));
}

void SetPickerDialogClass(const GUID* dialog_class) {
  g_dialog_class.store(dialog_class != nullptr ? dialog_class : &CLSID_FileOpenDialog);
}

bool PickerWindowExists(uint32_t pid) { return pid != 0 && PickerWindow(pid) != nullptr; }

bool ShowPickerWindow(uint32_t pid) {
  HWND window = pid != 0 ? PickerWindow(pid) : nullptr;
  if (!window) return false;
  ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  return true;
}

// The system's file dialog sizes itself to the screen.
bool FitPickerWindow(uint32_t pid) { return PickerWindowExists(pid); }

void ClosePicker(PickerThread& state) {
  if (HWND window = PickerWindow(state.thread_id.load())) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace corvale::launcher
