/*
 * Turns what the runner saw of a failed broker exchange into one line for a person. An HTTPS
 * outcome is sorted by how far it got: no answer, an unusable reply, a login challenge, an HTTP
 * status with a hint, or a transport error recognised by its text. A broker reply is sorted by its
 * JSON shape and status.
 */
#include "tools/session-runner/RunnerReasons.h"

#include "engine/platform/Platform.h"
#include "tools/session-runner/RunnerLog.h"

namespace farview::runner {
namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Matches the raw error by substring, group by group in this order, so the first group wins: an
// error holding both "timed out" and "certificate" reads as a timeout. Text that matches nothing
// is returned as printable gives it, or as a general line when that is empty.
std::string describeTransportError(const std::string& error) {
  const std::string words = printable(error, 160);
  if (contains(error, "Connection refused") || contains(error, "Couldn't connect") ||
      contains(error, "Failed to connect")) {
    return "cannot connect (" + words + "); is the service running at that address?";
  }
  if (contains(error, "timed out") || contains(error, "Timeout")) {
    return "no answer in time (" + words + ")";
  }
  if (contains(error, "Could not resolve")) return "host name not found (" + words + ")";
  if (contains(error, "certificate") || contains(error, "SSL peer") || contains(error, "subject name")) {
    return "the service's certificate is not trusted for this host (" + words +
           "); --ca names a CA file to trust";
  }
  if (contains(error, "wrong version number") || contains(error, "packet length too long") ||
      contains(error, "record layer failure") || contains(error, "unexpected eof")) {
    return "the server does not speak TLS (" + words + "); is it a plain http server?";
  }
  return words.empty() ? std::string("the connection failed") : words;
}

// The hint follows the status. 401 and 403 point at the product key and secret, 404 at the service
// address, and any status from 500 up (e.g. 503) at the service. Others, such as 400, add nothing.
std::string statusHint(int status) {
  switch (status) {
    case 401:
    case 403:
      return "; check FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET";
    case 404:
      return "; is --service the service's base address?";
    default:
      return status >= 500 ? "; the service has a problem, try again later" : "";
  }
}

}  // namespace

std::string describeHttpsOutcome(const RunnerPlatform::HttpsOutcome& outcome) {
  // Checked in order: a request that never completed, then one that completed unflagged, whose
  // reply was unusable, and only then the failure type.
  if (!outcome.completed) return "no answer from the broker";
  if (!outcome.failed) return "the broker's reply was not usable";
  switch (outcome.failureType) {
    case Tessera::PlatformHttpsRequestListener::FAILURE_AUTHENTICATION:
      return "the broker asked for a user name and password";
    case Tessera::PlatformHttpsRequestListener::FAILURE_HTTP: {
      // E.g. status 404 with body "not found" gives: the broker answered HTTP status 404 ("not
      // found"); is --service the service's base address?
      std::string text = "the broker answered HTTP status " + std::to_string(outcome.status);
      const std::string body = printable(outcome.body, 80);
      if (!body.empty()) text += " (\"" + body + "\")";
      return text + statusHint(outcome.status);
    }
    default:
      return describeTransportError(outcome.error);
  }
}

std::string describeBrokerReply(const Json::Value& reply) {
  if (reply.isNull()) return "the broker's reply is not JSON";
  if (!reply.isObject()) return "the broker's reply is not a JSON object";
  const Json::Value& status = reply["status"];
  // Only a string status equal to "failed" is named. Any other object falls through to the
  // missing-server line.
  if (status.isString() && status.asString() == "failed") {
    std::string text = "the broker answered \"failed\"";
    // What the broker says of it, as far as it is text. ("message" is not shown: in a usable reply
    // it carries the login token.)
    const Json::Value& detail = reply["detail"];
    if (detail.isString() && !detail.asString().empty()) text += ": " + printable(detail.asString(), 120);
    return text;
  }
  // A "message" that is not three lines may hold part of a login token: it is not shown.
  return "the broker's reply named no session server (host, port and token)";
}

}  // namespace farview::runner
