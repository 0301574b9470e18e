#include "app/ads/AdSettings.h"

#include <boost/algorithm/string.hpp>
#include <cstdlib>

AdSettings AdSettings::fromEnvironment() {
  return from(std::getenv("FARVIEW_AD_ADDRESS"), std::getenv("FARVIEW_AD_TEST_DEVICES"));
}

AdSettings AdSettings::from(const char* adAddress, const char* testDevices) {
  AdSettings settings;
  if (adAddress != nullptr) settings.adAddress = boost::algorithm::trim_copy(std::string(adAddress));
  if (testDevices != nullptr) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, std::string(testDevices), boost::algorithm::is_any_of(","));
    for (std::string& part : parts) {
      boost::algorithm::trim(part);
      if (!part.empty()) settings.testDeviceIdentifiers.push_back(part);
    }
  }
  return settings;
}
