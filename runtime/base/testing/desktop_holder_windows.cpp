// Holds wine's desktop for the Windows test runs (scripts/test-windows).
//
// wine serves a session's desktop with a process of its own (explorer.exe
// /desktop), which the first program that asks for the desktop starts, and
// which inherits that program's standard error. The desktop process lives
// while any program holds the desktop. Started by a test, it keeps the test's
// output open after the test's process has ended, and ctest counts the test
// as running until the last program of the session lets the desktop go: a
// test of 0.05 s took 97.8 s, as the last of its pass to end.
//
// This program asks for the desktop, says "holding the desktop" on its
// standard output, and holds it for the seconds given, or until wine's server
// ends it. Started before the tests, it starts the desktop process with its
// own output, and no test ever does. Run for 0 s while another program holds
// the desktop, it shows wine keeping its standard error open for as long as
// the other holds it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (::GetDesktopWindow() == nullptr) {
    std::fprintf(stderr, "desktop_holder: no desktop (error %lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("holding the desktop\n");
  std::fflush(stdout);
  ::Sleep(argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) * 1000 : INFINITE);
  return 0;
}
