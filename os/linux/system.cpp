/*
 * Starts other programs and answers questions about this process through POSIX calls and
 * /proc/self/exe. StartProcess and ReplaceProcess both pass an ArgumentArray to the system, one
 * for a child that runs beside this process, the other for a program that takes its place. OpenUrl
 * builds its own short array and waits for its child to end. The message box and window calls do
 * nothing here.
 */
#include "os/system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>
#include <system_error>

extern char** environ;

namespace corvale::os {

std::string ErrorText(int error) { return std::generic_category().message(error); }

std::string LastErrorText() { return ErrorText(errno); }

bool ErrorOutputIsSeen() { return true; }

void ShowErrorBox(std::string_view, std::string_view) {}

bool OpenUrl(std::string_view url) {
  // The array needs writable text that ends in a null, which a string_view does not promise.
  std::string link(url);
  char program[] = "xdg-open";
  char* argv[] = {program, link.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; only then is it tried again.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// A program and its arguments as the array the system takes: the program's
// name first, a null pointer last.
class ArgumentArray {
 public:
  ArgumentArray(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    texts_.reserve(arguments.size() + 1);
    texts_.push_back(program.string());
    texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once all texts are in place, since a growing vector would move them.
    // The object must outlive the call that reads Data().
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  const char* Program() const { return texts_.front().c_str(); }
  char* const* Data() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace

bool StartProgramAgain(const std::vector<std::string>& arguments) {
  // The link leads to the running file even after it was moved. The empty folder keeps the current
  // working folder.
  return StartProcess("/proc/self/exe", arguments, {}).has_value();
}

std::expected<int, std::error_code> StartProcess(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& working_folder) {
  ArgumentArray argv(program, arguments);
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions)) {
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  // The change of folder happens in the child alone, before the program is looked up, so a
  // relative program path counts from working_folder.
  int error = working_folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  pid_t child = 0;
  if (error == 0) error = posix_spawn(&child, argv.Program(), &actions, nullptr, argv.Data(), environ);
  // Runs before the error is checked, so that both outcomes release the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  return static_cast<int>(child);
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

std::optional<int> StarterProcessId() { return static_cast<int>(::getppid()); }

bool BringWindowForward(int) { return false; }

bool IsRunningExecutable(const std::filesystem::path& path) {
  // The link names the running file wherever it was moved; its status is that
  // file's, even when no name leads to it any more.
  struct stat running {};
  struct stat named {};
  if (::stat("/proc/self/exe", &running) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Inode numbers repeat between file systems, so the device has to match as well.
  return running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

std::error_code ReplaceProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& working_folder) {
  ArgumentArray argv(program, arguments);
  // The working folder changes only for the new program: a failed start goes
  // back to the old one.
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!working_folder.empty() && ::chdir(working_folder.c_str()) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    if (previous >= 0) ::close(previous);
    return std::error_code(error, std::generic_category());
  }
  ::execve(argv.Program(), argv.Data(), environ);
  // Reached only when execve failed, as a successful one does not return; the new program never
  // sees `previous`, which O_CLOEXEC closes.
  const int error = errno;
  if (previous >= 0) {
    (void)::fchdir(previous);
    ::close(previous);
  }
  return std::error_code(error, std::generic_category());
}

}  // namespace corvale::os
