// The loopback HTTPS test server's parts that are the same on every system:
// its answers, and the start and end of its serving thread.
#include <fmt/format.h>

#include "launcher/updater/testing/https_server.h"
#include "launcher/updater/transport.h"

namespace corvale::launcher::testing {

namespace {

std::string_view ReasonText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Answer";
  }
}

}  // namespace

void TestHttpsServer::StartServing() {
  // Set before the thread starts, so the transport trusts the certificate by the time Start hands
  // out the server.
  SetExtraCaFile(certificate_);
  thread_ = std::thread([this] { Serve(); });
}

void TestHttpsServer::StopServing() {
  SetExtraCaFile({});
  // Has to come before the join, or Serve would never leave its loop. A server whose start failed
  // has no thread, hence the joinable test.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TestHttpsServer::Set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier answer for the same path, also while the server is running.
  answers_[path] = std::move(answer);
}

std::string TestHttpsServer::Url(std::string_view path) const {
#ifdef _WIN32
  return fmt::format("https://localhost:{}{}", port_, path);
#else
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
#endif
}

std::vector<std::string> TestHttpsServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::pair<std::string, std::string> TestHttpsServer::Respond(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  // For "GET /update.toml HTTP/1.1" the path starts at 4 and the next space is at 16, giving 12
  // characters. An empty request wraps to 0 and yields an empty path.
  const size_t path_start = line.find(' ') + 1;
  const std::string path = line.substr(path_start, line.find(' ', path_start) - path_start);
  std::string agent;
  if (const size_t at = request.find("\r\nUser-Agent: "); at != std::string::npos) {
    // 14 is the length of the searched text, line break included. The match is case-sensitive;
    // without one the agent stays empty.
    const size_t start = at + 14;
    agent = request.substr(start, request.find("\r\n", start) - start);
  }

  Answer answer(404, "not here");
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(line + " | " + agent);
    // Copied under the lock, so the head is built without holding up Set or Requests.
    if (const auto found = answers_.find(path); found != answers_.end()) answer = found->second;
  }
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", answer.status, ReasonText(answer.status));
  for (const auto& [name, value] : answer.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (answer.send_length) head += fmt::format("Content-Length: {}\r\n", answer.body.size());
  head += "\r\n";
  return {std::move(head), std::move(answer.body)};
}

}  // namespace corvale::launcher::testing
