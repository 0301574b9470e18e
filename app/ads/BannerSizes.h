#pragma once
// The standard banner sizes of the ad networks, by the device's idiom.
// Threads: constants.

#include "device/ui/DeviceProfile.h"
#include "device/ui/Geometry.h"

inline constexpr farview::device::Size kPadBannerSize{728, 90};    // leaderboard
inline constexpr farview::device::Size kPhoneBannerSize{320, 50};  // mobile banner

inline farview::device::Size bannerSizeFor(farview::device::DeviceProfile::Idiom idiom) {
  return idiom == farview::device::DeviceProfile::Idiom::Pad ? kPadBannerSize : kPhoneBannerSize;
}
