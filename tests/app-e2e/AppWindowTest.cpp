// The application's desktop window as the display sees it, with the real program on a virtual X
// display: a start error in a message box, which the person closes or a signal ends with the program,
// and the icon the window carries (the bundle's PNG, or none and one line when it cannot be read).
#include <gtest/gtest.h>
#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/present/WindowPresenter.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"
#include "tests/support/x11/XWindows.h"

namespace farview::test {
namespace {

class AppWindow : public ProgramFixture {
 protected:
  void SetUp() override {
    FARVIEW_SKIP_WITHOUT(missingXProgram());
    withoutLeakCheck();
  }

  // The program's start ends with an error: no service address is given. The configuration's folder is
  // a short one, as a person's is (the line names the file looked at, and the box must fit); nothing is
  // there.
  void withAStartError() {
    ASSERT_FALSE(std::filesystem::exists(kConfigHome));
    setEnv("XDG_CONFIG_HOME", kConfigHome);
    setEnv("FARVIEW_CONFIG", std::nullopt);
    setEnv("FARVIEW_PRODUCT_SECRET", "box-test-secret");
    setEnv("FARVIEW_SERVICE_ADDRESS", std::nullopt);
  }

  static constexpr const char* kConfigHome = "/nonexistent-farview-box-test";
};

// The shown top-level windows whose name starts with `prefix`.
std::vector<TopWindow> windowsNamed(const std::string& prefix) {
  std::vector<TopWindow> found;
  for (const TopWindow& window : shownTopWindows()) {
    if (window.name.starts_with(prefix)) found.push_back(window);
  }
  return found;
}

// The processes that descend from `ancestor`, from the kernel's table of every process's parent.
std::vector<pid_t> descendantsOf(pid_t ancestor) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (const std::optional<ProcessStat> stat = processStat(pid)) children.emplace(stat->parent, pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending{ancestor};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

// Whether a process has ended: gone, or a zombie that nobody reaped yet (a container's first process
// may never reap the orphans it inherits).
bool ended(pid_t pid) {
  const char state = processState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

// Started from the desktop's menu nobody sees standard error: in the window a start error also shows
// in a message box, which the person closes; the line on standard error stays.
TEST_F(AppWindow, AStartErrorInTheWindowShowsAMessageBox) {
  withAStartError();
  // The box runs in a process of the program's own that holds its outputs until the box closes: the
  // display goes first, which closes any box left open.
  std::unique_ptr<ChildProcess> program;
  constexpr int kWidth = 1024, kHeight = 768;
  VirtualDisplay display(kWidth, kHeight);
  ASSERT_TRUE(display.started()) << display.errors();
  program = std::make_unique<ChildProcess>(std::vector<std::string>{FARVIEW_PROGRAM, "--window"});
  ASSERT_TRUE(program->started());

  // The box shows on the bare (black) display: the bounds of what is not black.
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  std::string problem;
  ASSERT_TRUE(waitUntil(
      [&] {
        ScreenGrab grab;
        if (!grabScreen(display.name(), 0, 0, kWidth, kHeight, &grab, &problem)) return false;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = grab.at(x, y);
            if (p[0] + p[1] + p[2] < 60) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
          }
        }
        return right - left > 200 && bottom - top > 60;
      },
      std::chrono::seconds(30)))
      << problem << program->errorOutput();
  // The person has the line's whole text in the box, wrapped; the program waits for the box.
  EXPECT_LT(right - left, kWidth * 3 / 4);
  EXPECT_TRUE(waitUntil([&] { return program->errorOutput().find('\n') != std::string::npos; }));
  EXPECT_FALSE(program->waitUntilOutputEnds(std::chrono::milliseconds(0)));
  // Return closes it (the keys go to the window under the pointer).
  ASSERT_EQ(xdotool({"mousemove", std::to_string((left + right) / 2), std::to_string((top + bottom) / 2), "key",
                     "Return"}),
            0);
  ASSERT_TRUE(program->waitUntilOutputEnds(std::chrono::seconds(30)));
  const int status = program->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(program->errorOutput(),
            "farview: configuration: the service address is not given (FARVIEW_SERVICE_ADDRESS, or service_address in "
            "the configuration file " + std::string(kConfigHome) + "/farview/farview.conf, which does not exist, or in "
            "the one FARVIEW_CONFIG names)\n");
}

// A signal while a start error's box is shown (SDL draws it from a process of its own that it forks)
// ends the program with the signal's status and the box with it: its window goes and no process of the
// program's remains. SIGTERM goes to the program alone. A Ctrl-C on a person's terminal reaches the
// program and the box's process (the foreground process group), while the shell that started the
// program stays: a shell here, which outlives the program, so that the terminal does not hang up on
// the box when the program ends.
TEST_F(AppWindow, ASignalWhileTheStartErrorIsShownEndsTheBoxWithTheProgram) {
  withAStartError();
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "Ctrl-C");
    VirtualDisplay display(1024, 768);
    ASSERT_TRUE(display.started()) << display.errors();
    std::unique_ptr<ChildProcess> started;
    if (signal == SIGTERM) {
      started = std::make_unique<ChildProcess>(std::vector<std::string>{FARVIEW_PROGRAM, "--window"});
    } else {
      // The shell keeps to itself what a Ctrl-C means to it, says the program's status and waits.
      started = std::make_unique<ChildProcess>(
          std::vector<std::string>{"sh", "-c", "trap : INT; \"$0\" --window; echo \"status $?\"; read line",
                                   FARVIEW_PROGRAM},
          ChildProcess::Stdio::Terminal);
    }
    ChildProcess& program = *started;
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntil([] { return !windowsNamed("Farview").empty(); }, std::chrono::seconds(30)))
        << program.output() << program.errorOutput();
    // The program's processes: the program (under the shell) and the box's.
    std::vector<pid_t> ours = descendantsOf(program.pid());
    if (signal == SIGTERM) ours.push_back(program.pid());
    ASSERT_GE(ours.size(), 2u);

    if (signal == SIGINT) {
      ASSERT_TRUE(program.writeInput("\x03"));
      EXPECT_TRUE(program.waitForOutput(
          [](const std::string& out) { return out.find("status 130") != std::string::npos; },
          std::chrono::seconds(30)))
          << program.output();
    } else {
      ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      // The outputs end once every process that holds them has ended: the box's too.
      EXPECT_TRUE(program.waitUntilOutputEnds(std::chrono::seconds(30)));
      const int status = program.stop();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    }
    EXPECT_TRUE(waitUntil([&] { return std::all_of(ours.begin(), ours.end(), ended); }));
    EXPECT_TRUE(waitUntil([] { return windowsNamed("Farview").empty(); }));
    // A box the program left behind goes before the next case.
    for (const pid_t pid : ours) {
      if (!ended(pid)) ::kill(pid, SIGKILL);
    }
  }
}

// The window carries the bundle's 256-pixel PNG as its icon (_NET_WM_ICON), pixel for pixel. Without
// it (missing, damaged, a folder in its place) the window opens all the same, without an icon, and one
// line says why; the program runs until it is told to stop.
TEST_F(AppWindow, TheWindowCarriesTheBundlesIconOrOneLineSaysWhyNot) {
  startService({});
  const std::filesystem::path source = std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources";
  const std::filesystem::path png = source / device::kWindowIconFile;

  // The PNG as cairo reads it: premultiplied A, R, G, B in a native 32-bit word.
  cairo_surface_t* expected = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(expected, &cairo_surface_destroy);
  const int side = cairo_image_surface_get_width(expected);
  ASSERT_EQ(side, 256);
  ASSERT_EQ(cairo_image_surface_get_height(expected), 256);

  ScratchDir bundles;
  const struct {
    const char* name;
    std::optional<std::string> icon;  // what stands in the bundle's icon file; none: the source's PNG
    const char* reason;               // the line's end; empty: no line
  } cases[] = {
      {"the bundle's icon", std::nullopt, ""},
      {"missing", "", "cannot be opened (No such file or directory)"},
      {"damaged", "\x89PNG\r\n\x1a\n cut short", "not a PNG"},
      {"a folder", "/", "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path bundle = source;
    if (c.icon) {
      bundle = bundles.path() / c.name;
      std::filesystem::copy(source, bundle, std::filesystem::copy_options::recursive);
      const std::filesystem::path icon = bundle / device::kWindowIconFile;
      std::filesystem::remove(icon);
      if (*c.icon == "/") {
        std::filesystem::create_directory(icon);
      } else if (!c.icon->empty()) {
        std::ofstream(icon, std::ios::binary) << *c.icon;
      }
    }
    setEnv("FARVIEW_BUNDLE", bundle.string());
    VirtualDisplay display(1024, 1024);
    ASSERT_TRUE(display.started()) << display.errors();
    ChildProcess program({FARVIEW_PROGRAM, "--window"});
    ASSERT_TRUE(program.started());
    std::vector<TopWindow> windows;
    ASSERT_TRUE(waitUntil([&] { return !(windows = windowsNamed("Farview (")).empty(); }, std::chrono::seconds(60)))
        << program.errorOutput();
    ASSERT_EQ(windows.size(), 1u);
    // The icon comes once the window is there; without one, the line says so.
    std::vector<unsigned long> icon;
    if (!c.icon) {
      ASSERT_TRUE(waitUntil([&] { return !(icon = cardinalProperty(windows[0].id, "_NET_WM_ICON")).empty(); }));
      ASSERT_EQ(icon.size(), 2u + 256 * 256);
      EXPECT_EQ(icon[0], 256u);
      EXPECT_EQ(icon[1], 256u);
      // Each pixel straight A, R, G, B; premultiplied it is cairo's pixel (rounding aside).
      cairo_surface_flush(expected);
      const unsigned char* data = cairo_image_surface_get_data(expected);
      const int stride = cairo_image_surface_get_stride(expected);
      int differing = 0;
      for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < side; ++x) {
          const auto shown = static_cast<std::uint32_t>(icon[2 + static_cast<std::size_t>(y) * side + x]);
          const std::uint32_t alpha = shown >> 24;
          if (alpha != row[x] >> 24) {
            ++differing;
            continue;
          }
          for (const int shift : {16, 8, 0}) {
            const int premultiplied = static_cast<int>((((shown >> shift) & 0xff) * alpha + 127) / 255);
            if (std::abs(premultiplied - static_cast<int>((row[x] >> shift) & 0xff)) > 1) {
              ++differing;
              break;
            }
          }
        }
      }
      EXPECT_EQ(differing, 0);
    } else {
      EXPECT_TRUE(waitUntil([&] { return program.errorOutput().find("the window has no icon") != std::string::npos; }))
          << program.errorOutput();
      EXPECT_TRUE(cardinalProperty(windows[0].id, "_NET_WM_ICON").empty());
    }

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const ProgramRun run = finishProgram(program);
    EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.errors;
    const std::string start = "farview: the window has no icon: ";
    const std::size_t line = run.errors.find(start);
    if (*c.reason == '\0') {
      EXPECT_EQ(line, std::string::npos) << run.errors;
      continue;
    }
    ASSERT_NE(line, std::string::npos) << run.errors;
    const std::string text = run.errors.substr(line, run.errors.find('\n', line) - line);
    EXPECT_NE(text.find((bundle / device::kWindowIconFile).string()), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(c.reason)) << text;
    EXPECT_EQ(run.errors.find(start, line + 1), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace farview::test
