/*
 * Builds the ads' settings from the application's configuration by trimming the ad address and
 * splitting the test devices on commas. Each identifier is trimmed, and empty ones are dropped.
 */
#include "app/ads/AdSettings.h"

#include <boost/algorithm/string.hpp>

#include "app/config/AppConfiguration.h"

AdSettings AdSettings::fromConfiguration(const AppConfiguration& configuration) {
  return from(configuration.adAddress.c_str(), configuration.adTestDevices.c_str());
}

AdSettings AdSettings::from(const char* adAddress, const char* testDevices) {
  AdSettings settings;
  // Blanks around the address are removed; a null pointer leaves it empty.
  if (adAddress != nullptr) settings.adAddress = boost::algorithm::trim_copy(std::string(adAddress));
  if (testDevices != nullptr) {
    std::vector<std::string> parts;
    // For example, " a, ,b " splits into " a", " " and "b ", which become "a" and "b".
    boost::algorithm::split(parts, std::string(testDevices), boost::algorithm::is_any_of(","));
    for (std::string& part : parts) {
      boost::algorithm::trim(part);
      if (!part.empty()) settings.testDeviceIdentifiers.push_back(part);
    }
  }
  return settings;
}
