// The windowed program started from a console (a command prompt): its
// --version and --help text appears in that console, which a windowed
// program has no streams to by itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The console's screen as text, row after row.
std::wstring ScreenText() {
  const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (::GetConsoleScreenBufferInfo(screen, &info)) {
    text.resize(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwSize.Y));
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    text.resize(read);
  }
  ::CloseHandle(screen);
  return text;
}

// Runs the program with `arguments` as a command prompt would: in this
// console, with no standard streams handed over. Its exit code, or -1.
int RunInThisConsole(const std::wstring& arguments) {
  std::wstring command = L"\"" + std::wstring(CORVALE_PROGRAM_W) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

TEST(Console, VersionAndHelpStartedFromAConsolePrintThere) {
  // A console of this test's own, as a command prompt has.
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here (error " << ::GetLastError() << ")";
  // What is written to the console can be read back from its screen.
  const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  ::WriteConsoleW(screen, L"[console] ", 10, &written, nullptr);
  ::CloseHandle(screen);
  if (ScreenText().find(L"[console] ") == std::wstring::npos) {
    ::FreeConsole();
    GTEST_SKIP() << "this system's console can't be read back from its screen";
  }
  ASSERT_EQ(RunInThisConsole(L"--version"), 0);
  const std::wstring version = ScreenText();
  EXPECT_NE(version.find(L"corvale "), std::wstring::npos) << "nothing of --version in the console";
  ASSERT_EQ(RunInThisConsole(L"--help"), 0);
  EXPECT_NE(ScreenText().find(L"Usage: corvale"), std::wstring::npos) << "nothing of --help in the console";
  ::FreeConsole();
}

}  // namespace
