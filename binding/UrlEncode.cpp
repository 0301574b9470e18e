/*
 * Forwards to the device layer's percent-escape, so both encode alike.
 */
#include "binding/UrlEncode.h"

#include "device/net/PercentEncoding.h"

std::string urlEncode(const std::string& text) { return farview::device::percentEncode(text); }
