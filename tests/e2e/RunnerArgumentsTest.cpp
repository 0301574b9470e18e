// The runner's command line and its printable text, in this process.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tools/session-runner/RunnerArguments.h"
#include "tools/session-runner/RunnerLog.h"

namespace farview::runner {
namespace {

Environment environmentOf(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

const std::map<std::string, std::string> kProduct{{"FARVIEW_PRODUCT_KEY", "key"}, {"FARVIEW_PRODUCT_SECRET", "secret"}};

TEST(RunnerArguments, PasswordFromTheEnvironmentAFileOrTheCommandLine) {
  test::ScratchDir files;
  {
    std::ofstream file(files.file("password"));
    file << "first line\r\nsecond line\n";
  }
  std::map<std::string, std::string> withPassword = kProduct;
  withPassword["FARVIEW_PASSWORD"] = "from the environment";
  struct Case {
    std::vector<std::string> extra;
    std::map<std::string, std::string> environment;
    std::string password;
  };
  for (const Case& c : {Case{{}, kProduct, ""}, Case{{}, withPassword, "from the environment"},
                        Case{{"--password-file", files.file("password")}, withPassword, "first line"},
                        Case{{"--password", "typed"}, withPassword, "typed"}}) {
    std::vector<std::string> arguments{"--service", "https://farview.example.com"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    std::string problem;
    const std::optional<RunnerArguments> parsed = parseArguments(arguments, environmentOf(c.environment), &problem);
    ASSERT_TRUE(parsed.has_value()) << problem;
    EXPECT_EQ(parsed->options.password, c.password);
  }
}

TEST(RunnerArguments, DefaultsAndTheValuesGiven) {
  std::string problem;
  const std::optional<RunnerArguments> parsed = parseArguments(
      {"--service", "https://farview.example.com:8443", "--ca", test::testCertificates().caCert, "--email", "a@b.c",
       "--seconds", "2.5", "--video", "THER", "--audio", "CELT", "--silence-limit", "1", "--gles2", "off",
       "--first-picture-limit", "0.5", "--exchange-limit", "2"},
      environmentOf(kProduct), &problem);
  ASSERT_TRUE(parsed.has_value()) << problem;
  const RunnerOptions& options = parsed->options;
  EXPECT_EQ(options.service, "https://farview.example.com:8443");
  EXPECT_EQ(options.email, "a@b.c");
  EXPECT_EQ(options.seconds, 2.5);
  EXPECT_EQ(options.videoCodec, "THER");
  EXPECT_EQ(options.audioCodec, "CELT");
  EXPECT_EQ(options.silenceLimit, 1);
  EXPECT_EQ(options.firstPictureLimit, 0.5);
  EXPECT_EQ(options.exchangeLimit, 2);
  EXPECT_EQ(options.productKey, "key");
  EXPECT_EQ(options.productSecret, "secret");
  EXPECT_EQ(parsed->gles2, device::Gles2Mode::Off);

  // The environment's choice, where no option gives one; the option wins over it.
  std::map<std::string, std::string> onByEnvironment = kProduct;
  onByEnvironment["FARVIEW_GLES2"] = "on";
  EXPECT_EQ(parseArguments({"--service", "https://farview.example.com"}, environmentOf(onByEnvironment), &problem)
                ->gles2,
            device::Gles2Mode::On);
  EXPECT_EQ(parseArguments({"--service", "https://farview.example.com", "--gles2", "auto"},
                           environmentOf(onByEnvironment), &problem)
                ->gles2,
            device::Gles2Mode::Auto);

  const std::optional<RunnerArguments> defaults =
      parseArguments({"--service", "https://farview.example.com"}, environmentOf(kProduct), &problem);
  ASSERT_TRUE(defaults.has_value()) << problem;
  EXPECT_EQ(defaults->options.seconds, 10);
  EXPECT_EQ(defaults->options.videoCodec, "AVC1");
  EXPECT_EQ(defaults->options.audioCodec, "AACP");
  EXPECT_EQ(defaults->options.silenceLimit, RunnerOptions::ENGINE_SILENCE_LIMIT);
  EXPECT_EQ(defaults->options.firstPictureLimit, 20);
  EXPECT_EQ(defaults->options.exchangeLimit, 30);
  EXPECT_EQ(defaults->gles2, device::Gles2Mode::Auto);
}

TEST(RunnerArguments, ProblemsAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string named;
  };
  const std::vector<Case> cases{
      {{}, kProduct, "--service is required"},
      {{"--service"}, kProduct, "no value for --service"},
      {{"--service", "https://farview.example.com"}, {}, "FARVIEW_PRODUCT_KEY"},
      {{"--service", "farview.example.com"}, kProduct, "--service"},
      {{"--service", "https://"}, kProduct, "--service"},
      {{"--service", "https://farview.example.com/?x=1"}, kProduct, "--service"},
      {{"--service", "https://u:p@farview.example.com"}, kProduct, "--service"},
      {{"--service", "https://farview.example.com", "--seconds", "-1"}, kProduct, "--seconds"},
      {{"--service", "https://farview.example.com", "--seconds", "86401"}, kProduct, "--seconds"},
      {{"--service", "https://farview.example.com", "--silence-limit", "0"}, kProduct, "--silence-limit"},
      {{"--service", "https://farview.example.com", "--first-picture-limit", "21"}, kProduct, "--first-picture-limit"},
      {{"--service", "https://farview.example.com", "--exchange-limit", "30.5"}, kProduct, "--exchange-limit"},
      {{"--service", "https://farview.example.com", "--video", "avc1"}, kProduct, "--video"},
      {{"--service", "https://farview.example.com", "--gles2", "yes"}, kProduct, "--gles2"},
      {{"--service", "https://farview.example.com", "--password", "a", "--password-file", "/etc/hostname"},
       kProduct, "--password"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(parseArguments(c.arguments, environmentOf(c.environment), &problem).has_value()) << c.named;
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

TEST(RunnerLog, PrintableDropsControlsUserInformationAndLength) {
  struct Case {
    std::string text;
    std::string printed;
  };
  for (const Case& c : {Case{"plain", "plain"}, Case{"two\nlines\r\n", "two lines"},
                        Case{"\x1b[31mred\x1b[0m", "[31mred [0m"},
                        Case{"see https://user:pass@host.example/stop now", "see https://host.example/stop now"},
                        Case{"mail a@b.c", "mail a@b.c"}, Case{"tab\tand\x7f", "tab and"}}) {
    EXPECT_EQ(printable(c.text), c.printed) << c.text;
  }
  const std::string longText(500, 'x');
  EXPECT_EQ(printable(longText), std::string(197, 'x') + "...");
  // A cut never ends inside a character.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
  const std::string cut = printable(accents, 200);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
}

}  // namespace
}  // namespace farview::runner
