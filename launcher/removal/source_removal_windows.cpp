// The Windows side of removing the source image: the Recycle Bin through the
// shell's file operation.
#include "launcher/removal/source_removal.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <system_error>

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// Takes Win32 error codes and, through the cast in fail(), HRESULTs alike; both are turned into
// text by the system category.
std::string SystemMessage(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Refuses every deletion that the shell would carry out for good instead of
// into the Recycle Bin (a bin that is full, off or too small for the file):
// the operation then ends with the file untouched.
class RecycleOnlySink final : public IFileOperationProgressSink {
 public:
  // Set by PreDeleteItem and read after PerformOperations, so that a refusal can be told from a
  // real failure.
  bool refused = false;
  bool recycled = false;
  HRESULT result = S_OK;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IFileOperationProgressSink) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack for the whole operation.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  // The count is a constant because nothing here deletes the sink. It has to outlive the
  // operation's use of it, which ends at Unadvise.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The shell calls this before it deletes the item, with flags saying how it means to do so.
  // Without the recycle flag the deletion would be permanent, so E_ABORT stops it while the file
  // still exists.
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
    refused = true;
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT done, IShellItem* in_bin) override {
    // Keeps the item's own result, as the operation as a whole may report success even though this
    // item failed.
    result = done;
    recycled = SUCCEEDED(done) && in_bin != nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

template <class T>
struct Com {
  // Filled through IID_PPV_ARGS, and stays null when the creating call fails, which is why the
  // destructor checks it.
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
};

// Only a fixed drive has a Recycle Bin that keeps what is put in it.
bool IsOnFixedDrive(const std::wstring& file) {
  wchar_t root[MAX_PATH + 1] = {};
  // Finds the root of the volume holding the file, so "C:\games\disc.iso" gives "C:\" and a volume
  // mounted in a folder gives that folder. A failed lookup counts as not fixed, and the image is
  // then left alone.
  if (::GetVolumePathNameW(file.c_str(), root, MAX_PATH) == 0) return false;
  return ::GetDriveTypeW(root) == DRIVE_FIXED;
}

}  // namespace

IsoRemover SystemIsoRemover() {
  return IsoRemover{[](const fs::path& path) { return RecycleSourceImage(path); }, &DeleteSourceImageForGood};
}

RecycleResult RecycleSourceImage(const fs::path& path) {
  RecycleResult result;
  // Set ahead of the checks, so even a NotRecyclable result tells the caller that the remover was
  // called.
  result.attempted = true;
  std::error_code error;
  // The shell's parsing name below needs a full path, while the caller may pass a relative one.
  const fs::path absolute = fs::absolute(path, error);
  if (error || !absolute.has_filename()) return result;
  const std::wstring file = absolute.native();
  // The file itself: a folder or a link is not the image and is left alone.
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  // A file that is missing or can't be queried ends here too, as NotRecyclable with no detail
  // rather than as Failed.
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return result;
  }
  if (!IsOnFixedDrive(file)) return result;

  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Declared before the COM pointers, so it is destroyed after them: the interfaces are released
  // while COM is still initialised. S_FALSE (already initialised on this thread) counts as success
  // and needs its matching CoUninitialize as well.
  struct ComScope {
    bool owned;
    ~ComScope() {
      if (owned) ::CoUninitialize();
    }
  } scope{SUCCEEDED(com)};
  const auto fail = [&](HRESULT hr) {
    result.outcome = RecycleOutcome::Failed;
    result.detail = SystemMessage(static_cast<DWORD>(hr));
    return result;
  };
  // RPC_E_CHANGED_MODE means the thread already runs COM in another mode. COM is usable then, but
  // this call added no reference, so owned stays false and nothing is uninitialised.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return fail(com);

  Com<IFileOperation> operation;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation.p));
  if (FAILED(hr)) return fail(hr);
  hr = operation.p->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT |
                                      FOFX_EARLYFAILURE | FOFX_RECYCLEONDELETE);
  if (FAILED(hr)) return fail(hr);
  Com<IShellItem> item;
  hr = ::SHCreateItemFromParsingName(file.c_str(), nullptr, IID_PPV_ARGS(&item.p));
  if (FAILED(hr)) return fail(hr);
  RecycleOnlySink sink;
  DWORD cookie = 0;
  // The sink must be attached before PerformOperations, or its veto in PreDeleteItem would never
  // be asked.
  hr = operation.p->Advise(&sink, &cookie);
  if (FAILED(hr)) return fail(hr);
  // Only queues the deletion; the work and the sink's callbacks happen in PerformOperations.
  hr = operation.p->DeleteItem(item.p, nullptr);
  if (SUCCEEDED(hr)) hr = operation.p->PerformOperations();
  operation.p->Unadvise(cookie);
  // The bin would not have kept it: nothing was done.
  if (sink.refused) return result;
  if (FAILED(hr)) return fail(hr);
  if (FAILED(sink.result)) return fail(sink.result);
  BOOL aborted = FALSE;
  if (SUCCEEDED(operation.p->GetAnyOperationsAborted(&aborted)) && aborted) {
    result.outcome = RecycleOutcome::Failed;
    result.detail = "the removal was cancelled";
    return result;
  }
  // Success is reported only once nothing is found at the path any more, whatever the shell said.
  if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    result.outcome = RecycleOutcome::Failed;
    result.detail = "the file is still there";
    return result;
  }
  result.outcome = RecycleOutcome::Recycled;
  return result;
}

std::string DeleteSourceImageForGood(const fs::path& path) {
  if (::DeleteFileW(path.c_str()) != 0) return {};
  const DWORD error = ::GetLastError();
  // A missing file and a missing folder on the way to it both mean there was nothing to delete.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "it wasn't there";
  return SystemMessage(error);
}

}  // namespace corvale::launcher
