// Included first in every file of the Windows build: the POSIX calls on the
// environment, which the tests and their helpers use, over the C runtime's.
#pragma once

#if defined(_WIN32) && defined(__cplusplus)
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }
#endif
