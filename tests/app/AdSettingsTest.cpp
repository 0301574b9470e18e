// The ads' configuration from the application's configuration.

#include <gtest/gtest.h>

#include "app/ads/AdSettings.h"
#include "app/config/AppConfiguration.h"

namespace {

// Checks AdSettings::from on raw address and device-list values, and fromConfiguration on an
// AppConfiguration. A null or empty value gives an empty address or no devices; the address loses
// its surrounding spaces; the device list is split on commas, each entry trimmed and empty entries
// dropped, so " , " gives none and "x,,y" gives x and y.
TEST(AdSettings, TheAddressAndTheTestDevicesComeFromTheirVariables) {
  struct Case {
    const char* address;
    const char* devices;
    std::string expectedAddress;
    std::vector<std::string> expectedDevices;
  };
  for (const Case& c : {Case{nullptr, nullptr, "", {}},
                        Case{" https://ads.example/ad_banner ", "a, b,,c ,d", "https://ads.example/ad_banner", {"a", "b", "c", "d"}},
                        Case{"", "", "", {}}, Case{"https://x/", " , ", "https://x/", {}}}) {
    SCOPED_TRACE(c.devices ? c.devices : "(unset)");
    const AdSettings settings = AdSettings::from(c.address, c.devices);
    EXPECT_EQ(settings.adAddress, c.expectedAddress);
    EXPECT_EQ(settings.testDeviceIdentifiers, c.expectedDevices);
  }
  AppConfiguration configuration;
  configuration.adAddress = "https://ads.example/ad_banner";
  configuration.adTestDevices = "x,,y";
  const AdSettings settings = AdSettings::fromConfiguration(configuration);
  EXPECT_EQ(settings.adAddress, "https://ads.example/ad_banner");
  EXPECT_EQ(settings.testDeviceIdentifiers, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
