// The stop address fetched at termination: nothing before a login stored one, then one GET of the last
// stored address (its user information goes as Basic credentials), whatever the answer.

#include <gtest/gtest.h>

#include "app/session/StopAddress.h"
#include "binding/PlatformiOS.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace {

TEST(StopAddress, TerminationFetchesTheLastStoredAddressOnly) {
  const farview::test::CertSet& certs = farview::test::testCertificates();
  farview::test::PeerProcess peer("https_server.py", {"--serve", "stop", certs.leafCert(farview::test::CertKind::Good),
                                                      certs.leafKey(farview::test::CertKind::Good)});
  farview::test::ScratchDir data;
  Tessera::PlatformiOS::Settings settings;
  settings.dataRoot = data.path();
  settings.caFile = certs.caCert;
  Tessera::PlatformiOS::configure(settings);

  app_send_stop_url();  // before any login: no request
  const std::string base = "https://user%40x.example:pw@127.0.0.1:" + std::to_string(peer.port());
  StopAddress::store(base + "/status/500");
  StopAddress::store(base + "/ok");
  app_send_stop_url();  // blocks until the answer
  StopAddress::store(base + "/status/503");
  app_send_stop_url();  // a failure is ignored

  std::vector<std::string> paths;
  for (const Json::Value& request : peer.events("request")) {
    paths.push_back(request["method"].asString() + " " + request["path"].asString());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /ok", "GET /status/503"}));
}

}  // namespace
