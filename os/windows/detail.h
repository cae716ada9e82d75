#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the Windows files of os/ share, and what its tests check.
namespace corvale::os::detail {

// The running executable's full path; empty when the system cannot say.
std::wstring ExecutablePath();

// UTF-8 text as UTF-16; invalid UTF-8 gives nothing.
bool Utf8ToUtf16(std::string_view text, std::wstring& out);

// A command line that Windows programs split (CommandLineToArgvW, the C
// runtime) back into exactly `program` and `arguments`: each is quoted where it
// must be, with backslashes before quotes doubled as those rules ask.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace corvale::os::detail
