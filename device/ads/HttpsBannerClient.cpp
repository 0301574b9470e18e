/*
 * Fetches one banner at a time over HTTPS and maps the outcome onto the banner error codes. fetch
 * abandons the earlier fetch, then keeps the transfer and a time-out timer in a Pending that is
 * shared weakly with the posted completion. The completion finishes only while that Pending is
 * still m_pending, and finish or fail ends the fetch through abandon, so whichever of answer and
 * time-out comes second finds nothing.
 */
#include "device/ads/HttpsBannerClient.h"

#include <cstdint>
#include <cstdio>

#include "device/ProgramLine.h"
#include "device/canvas/Image.h"
#include "device/net/PercentEncoding.h"
#include "device/ui/Application.h"
#include "device/ui/UiThread.h"

namespace farview::device {
namespace {

// A banner's size as the service and the lines name it: "320x50".
std::string sizeText(const Size& size) {
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d", static_cast<int>(size.width), static_cast<int>(size.height));
  return text;
}

}  // namespace

// One fetch: its transfer and its time-out. The completion that the worker posts holds it weakly, so
// a fetch that was abandoned (or a banner that is gone) hears nothing.
struct HttpsBannerClient::Pending {
  std::shared_ptr<HttpsClient::Transfer> transfer;
  std::shared_ptr<Timer> timeout;
};

HttpsBannerClient::HttpsBannerClient(BannerSpec spec, HttpsBannerSettings settings, HttpsClient& https, MainLoop& loop)
    : BannerClient(std::move(spec)), m_settings(std::move(settings)), m_https(https), m_loop(loop) {
  m_view->onTap = [this] { tapped(); };
}

HttpsBannerClient::~HttpsBannerClient() { abandon(); }

std::string HttpsBannerClient::fetchAddress() const {
  return m_settings.adAddress + "?network=" + percentEncode(m_spec.network) + "&key=" + percentEncode(m_spec.key) +
         "&size=" + percentEncode(sizeText(m_spec.size));
}

void HttpsBannerClient::abandon() {
  if (!m_pending) return;
  // m_pending is cleared first, so a completion already posted finds it changed and drops its
  // answer.
  std::shared_ptr<Pending> pending = std::move(m_pending);
  if (pending->timeout) pending->timeout->invalidate();
  if (pending->transfer) pending->transfer->cancel();
}

void HttpsBannerClient::fetch(const std::vector<std::string>& testDevices) {
  FARVIEW_UI_THREAD();
  abandon();
  auto pending = std::make_shared<Pending>();
  m_pending = pending;
  std::weak_ptr<Pending> weak = pending;
  if (m_settings.adAddress.empty()) {
    // Reported on a later turn, as every outcome is; `this` lives while its fetch does.
    m_loop.post([this, weak] {
      auto current = weak.lock();
      // A fetch started in between has replaced m_pending, so this failure is not reported for it.
      if (current && current == m_pending) fail(banner_error::kNoConnection);
    });
    return;
  }
  UrlRequest request;
  request.url = fetchAddress();
  request.useProtocolCachePolicy = false;
  // The main loop's time-out decides; the transfer's own idle time-out is only a backstop.
  request.timeoutSeconds = m_settings.timeoutSeconds + 60;
  MainLoop* loop = &m_loop;
  // Runs on the HTTPS client's worker; it only posts, so the banner's state is touched on the main
  // thread alone.
  pending->transfer = m_https.start(request, [this, weak, loop](UrlResponse response) {
    loop->post([this, weak, response = std::move(response)] {
      // Only the fetch still in flight is finished; `this` lives while its fetch does.
      auto current = weak.lock();
      if (current && current == m_pending) finish(response);
    });
  });
  pending->timeout = m_loop.postDelayed(
      std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(m_settings.timeoutSeconds)),
      [this] { fail(banner_error::kTimedOut); });
}

void HttpsBannerClient::fail(int code) {
  abandon();
  if (m_delegate) m_delegate->bannerDidFail(*this, code);
}

void HttpsBannerClient::finish(const UrlResponse& response) {
  // Checked in order: 204 gives code 2, 503 gives 4, 301 or 404 gives 8; only 200 reaches the
  // decoding.
  if (response.outcome == UrlResponse::Outcome::Failed) return fail(banner_error::kNoConnection);
  if (response.outcome != UrlResponse::Outcome::Finished) return fail(banner_error::kUnknown);
  if (response.status == 204) return fail(banner_error::kNoAd);
  if (response.status >= 500 && response.status <= 599) return fail(banner_error::kServerError);
  if (response.status != 200) return fail(banner_error::kUnknown);
  std::string error;
  ImageRef image = Image::decodePng(std::vector<std::uint8_t>(response.body.begin(), response.body.end()), &error);
  // The picture must match the truncated banner size in pixels exactly: a 640x100 PNG for a 320x50
  // banner fails with code 8.
  if (!image || image->pixelWidth() != static_cast<int>(m_spec.size.width) ||
      image->pixelHeight() != static_cast<int>(m_spec.size.height)) {
    writeProgramLine("banner " + m_spec.network + ": the ad is no PNG of " + sizeText(m_spec.size));
    return fail(banner_error::kUnknown);
  }
  // Ends the fetch before the delegate hears of it, so the time-out can no longer fail it.
  abandon();
  // A previous ad's address is dropped; an address with another scheme leaves none, and a tap then
  // does nothing.
  m_clickAddress.reset();
  if (auto target = pngTextChunk(response.body, "farview:click")) {
    if (target->rfind("https://", 0) == 0 || target->rfind("http://", 0) == 0) m_clickAddress = *target;
  }
  m_view->setImage(image);
  if (m_delegate) m_delegate->bannerDidReceiveAd(*this);
}

void HttpsBannerClient::tapped() {
  if (!m_clickAddress || !m_view->image()) return;
  const std::string target = *m_clickAddress;
  if (m_delegate) m_delegate->bannerWasClicked(*this);
  if (m_delegate) m_delegate->bannerWillLeaveApplication(*this);
  if (Application* application = m_view->application()) application->openUrl(target);
}

std::optional<std::string> pngTextChunk(const std::string& png, const std::string& keyword) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // Anything shorter than the eight signature bytes, or not starting with them, is no PNG.
  if (png.size() < 8 || png.compare(0, 8, kSignature, 8) != 0) return std::nullopt;
  std::size_t at = 8;
  // A chunk is a four-byte big-endian length, a four-byte type, its data and four more bytes, so
  // 12 bytes beyond its data.
  while (png.size() - at >= 12) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const std::string type = png.substr(at + 4, 4);
    // With 100 bytes left from at, any length above 88 is refused; the subtraction cannot wrap, as
    // the loop keeps 12 left.
    if (length > png.size() - at - 12) return std::nullopt;  // the chunk runs past the end
    if (type == "tEXt") {
      const std::string data = png.substr(at + 8, length);
      const std::size_t nul = data.find('\0');
      // The keyword must match whole up to the NUL: for "farview:click" nul must be 13.
      if (nul != std::string::npos && data.compare(0, nul, keyword) == 0 && nul == keyword.size()) {
        return data.substr(nul + 1);
      }
    }
    if (type == "IEND") return std::nullopt;
    // Skips the 12 framing bytes and the data; the first matching chunk wins, and nothing after
    // IEND is read.
    at += 12 + length;
  }
  return std::nullopt;
}

}  // namespace farview::device
