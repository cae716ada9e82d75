// The other process of the preparation lock's tests on Windows, where the
// Linux tests fork: takes the lock at the path given (the last argument) with
// its own handle and writes "1" when it holds it, else "0", to its standard
// output. With --hold it then waits until its standard input closes and ends
// without releasing the lock.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "launcher/shader_prep/prepare_lock.h"

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!arguments || count < 2) return 2;
  const bool hold = count > 2 && std::wstring(arguments[1]) == L"--hold";
  corvale::launcher::PrepareLockHandle handle = corvale::launcher::kNoPrepareLock;
  const bool taken = corvale::launcher::TryTakePrepareLock(handle, arguments[count - 1]);
  std::fputc(taken ? '1' : '0', stdout);
  std::fflush(stdout);
  if (hold) {
    char ignored;
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &read, nullptr) && read == 1) {
    }
    ::ExitProcess(0);  // the lock goes with the process
  }
  return taken ? 0 : 1;
}
