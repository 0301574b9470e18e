#pragma once
// The ads' configuration that is never part of the program: the address the demo's banner client
// fetches banners from and the test devices the first ad network is told about. Taken from the
// application's configuration (its "ad_address" and "ad_test_devices": identifiers separated by commas;
// empty entries are dropped). Unset: no address and no test devices.
// Threads: pure functions, any thread.

#include <string>
#include <vector>

class AppConfiguration;

struct AdSettings {
  std::string adAddress;
  std::vector<std::string> testDeviceIdentifiers;

  static AdSettings fromConfiguration(const AppConfiguration& configuration);
  // From given values of the two variables (null: unset).
  static AdSettings from(const char* adAddress, const char* testDevices);
};
