#include "tests/support/PlainHttpServer.h"

#include <chrono>
#include <regex>
#include <string>

namespace farview::test {

PlainHttpServer::PlainHttpServer() : m_process({"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"}) {
  const auto announced = [](const std::string& out) { return out.find(" port ") != std::string::npos; };
  if (!m_process.waitForOutput(announced, std::chrono::seconds(20))) return;
  std::smatch match;
  const std::string output = m_process.output();
  // For example, output containing " port 43121" gives 43121; without a match m_port stays 0.
  if (std::regex_search(output, match, std::regex(" port ([0-9]+)"))) m_port = std::stoi(match[1]);
}

}  // namespace farview::test
