#include "binding/FailureReason.h"

#include <cstdio>

#include "device/net/HttpsClient.h"
#include "device/text/Utf8.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/platform/Platform.h"

namespace Tessera {
namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string describeTransportError(const std::string& error, const FailureAdvice& advice) {
  const std::string words = printable(error, 160);
  if (contains(error, "Connection refused") || contains(error, "Couldn't connect") ||
      contains(error, "Failed to connect")) {
    return "cannot connect (" + words + "); is the service running at that address?";
  }
  if (contains(error, farview::device::HttpsClient::kWholeTimeoutError)) {
    // Bytes kept coming, too slowly for the answer to complete.
    return "the answer did not complete in time (" + words + "); the link or the server is too slow";
  }
  if (contains(error, "timed out") || contains(error, "Timeout")) {
    return "no answer in time (" + words + ")";
  }
  if (contains(error, "Could not resolve")) return "host name not found (" + words + ")";
  if (contains(error, "certificate") || contains(error, "SSL peer") || contains(error, "subject name")) {
    return "the service's certificate is not trusted for this host (" + words + "); " + advice.caFile +
           " names a CA file to trust";
  }
  if (contains(error, "wrong version number") || contains(error, "packet length too long") ||
      contains(error, "record layer failure") || contains(error, "unexpected eof")) {
    return "the server does not speak TLS (" + words + "); is it a plain http server?";
  }
  return words.empty() ? std::string("the connection failed") : words;
}

std::string statusHint(int status, const FailureAdvice& advice) {
  switch (status) {
    case 401:
    case 403:
      return "; the product key or secret was refused: check FARVIEW_PRODUCT_KEY and FARVIEW_PRODUCT_SECRET";
    case 404:
      return "; is " + advice.service + " the service's base address?";
    default:
      return status >= 500 ? "; the service has a problem, try again later" : "";
  }
}

}  // namespace

std::string printable(std::string_view text, std::size_t maxBytes) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      if (!kept.empty() && kept.back() != ' ') kept += ' ';
      continue;
    }
    kept += c;
  }
  // The user information of a URL ("scheme://user:password@host") is dropped.
  for (std::size_t scheme = kept.find("://"); scheme != std::string::npos; scheme = kept.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = kept.find_first_of("/?# ", start);
    const std::size_t at = kept.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start && (end == std::string::npos || at < end)) {
      kept.erase(start, at + 1 - start);
    }
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  if (kept.size() <= maxBytes) return kept;
  const std::size_t cut = farview::device::utf8PrefixLength(kept, maxBytes > 3 ? maxBytes - 3 : 0);
  return kept.substr(0, cut) + "...";
}

std::string describeHttpsOutcome(const HttpsOutcome& outcome, const FailureAdvice& advice) {
  if (!outcome.completed) return "no answer from the broker";
  if (!outcome.failed) return "the broker's reply was not usable";
  switch (outcome.failureType) {
    case PlatformHttpsRequestListener::FAILURE_AUTHENTICATION:
      return "the broker asked for a user name and password";
    case PlatformHttpsRequestListener::FAILURE_HTTP: {
      std::string text = "the broker answered HTTP status " + std::to_string(outcome.status);
      const std::string body = printable(outcome.body, 80);
      if (!body.empty()) text += " (\"" + body + "\")";
      return text + statusHint(outcome.status, advice);
    }
    default:
      return describeTransportError(outcome.error, advice);
  }
}

std::string describeBrokerReply(const Json::Value& reply) {
  if (reply.isNull()) return "the broker's reply is not JSON";
  if (!reply.isObject()) return "the broker's reply is not a JSON object";
  const Json::Value& status = reply["status"];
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

std::string registrationFailure(const HttpsOutcome& outcome, const FailureAdvice& advice) {
  return outcome.failed ? "registration: " + describeHttpsOutcome(outcome, advice)
                        : "registration: the broker's reply held no device UID";
}

std::string connectionFailure(int code, const Json::Value& response, const HttpsOutcome& outcome,
                              const std::string& startFailure, const FailureAdvice& advice) {
  if (code == FAILURE_SOCKET) {
    return "stream: the connection to the session server failed (closed or reset by the server, or broken)";
  }
  if (code == FAILURE_CONNECTION || code == FAILURE_AUTHENTICATION || code == FAILURE_HTTP) {
    return "session request: " + describeHttpsOutcome(outcome, advice);
  }
  if (!response.isNull()) return "session request: " + describeBrokerReply(response);
  // The broker named a session server; the session client says which step of the start failed.
  if (startFailure.empty()) return "session start: the session server could not be reached";
  std::string text = printable(startFailure);
  if (startFailure.starts_with("TLS: the session server's certificate was refused")) {
    text += "; " + advice.caFile + " names a CA file to trust";
  }
  return text;
}

std::string silenceFailure(double seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "stream: no message from the session server for %g s; the session was stopped",
                seconds);
  return text;
}

std::string firstPictureFailure(double seconds) {
  char text[160];
  std::snprintf(text, sizeof text,
                "stream: no picture within %g s of the login; the stream never started (is the link too slow for "
                "it?); the session was stopped",
                seconds);
  return text;
}

std::string firstPageFailure(double seconds) {
  char text[112];
  std::snprintf(text, sizeof text,
                "stream: the service's browser opened no page within %g s of the login; the session was stopped",
                seconds);
  return text;
}

}  // namespace Tessera
