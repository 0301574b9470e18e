#pragma once
// The ads' configuration that is never part of the program: the address the demo's banner client
// fetches banners from and the test devices the first ad network is told about. Read from the
// environment: FARVIEW_AD_ADDRESS (an https address) and FARVIEW_AD_TEST_DEVICES (identifiers separated
// by commas; empty entries are dropped). Unset: no address and no test devices.
// Threads: any thread (reads the environment).

#include <string>
#include <vector>

struct AdSettings {
  std::string adAddress;
  std::vector<std::string> testDeviceIdentifiers;

  static AdSettings fromEnvironment();
  // From given values of the two variables (null: unset).
  static AdSettings from(const char* adAddress, const char* testDevices);
};
