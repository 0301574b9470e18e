#include "tests/binding/ClientApiRig.h"

#include <cstdio>

#include "binding/MainThread.h"
#include "device/runloop/MainLoop.h"
#include "engine/broker/Url.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {

Tessera::PlatformiOS* clientPlatform(bool gles2) {
  static ScratchDir folder;
  static Tessera::PlatformiOS* const platform = [gles2]() -> Tessera::PlatformiOS* {
    if (Tessera::PlatformiOS::instanceMade()) return nullptr;
    Tessera::PlatformiOS::Settings settings;
    settings.caFile = testCertificates().caCert;
    settings.dataRoot = folder.path();
    settings.gles2 = gles2;
    Tessera::PlatformiOS::configure(settings);
    return &Tessera::PlatformiOS::instance();
  }();
  return platform;
}

void ClientApiFixture::SetUp() {
  m_platform = processPlatform();
  if (m_platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
  BrokerFixture::SetUp();
  m_platform->setInterfaceOrientation(device::InterfaceOrientation::Portrait);
  // Every loopback broker shares the host's UID entry.
  m_platform->setUid(Tessera::Url(*m_platform, "https://127.0.0.1/"), "");
}

void ClientApiFixture::TearDown() {
  if (m_platform == nullptr) return;
  // Objects kept for one more turn of the main loop go now.
  turnMainLoop();
  // What was read of standard error goes back to the capture, which the broker fixture checks.
  const std::string rest = standardError();
  std::fputs(rest.c_str(), stderr);
  BrokerFixture::TearDown();
}

bool ClientApiFixture::runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return m_platform->mainLoop().runUntil(done, limit);
}

void ClientApiFixture::runMainLoopFor(std::chrono::milliseconds time) {
  m_platform->mainLoop().runUntil([] { return false; }, time);
}

void ClientApiFixture::turnMainLoop() {
  bool reached = false;
  Tessera::performOnMainThread([&] { reached = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
}

std::string ClientApiFixture::standardError() {
  m_err += testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  return m_err;
}

}  // namespace farview::test
