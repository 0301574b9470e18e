// Any bytes as a server message, then as an opened URL: no crash, and what is parsed keeps its promises
// (strings are UTF-8 without a NUL, a message names a kind, the viewport geometry stays finite).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/session/OpenedUrl.h"
#include "app/session/OutsideAddress.h"
#include "app/session/PageViewport.h"
#include "app/session/ServerMessage.h"
#include "device/text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ServerMessage> message = ServerMessage::parse(data, size);
  if (message) {
    for (const std::string* text : {&message->title, &message->text, &message->address, &message->name}) {
      if (text->find('\0') != std::string::npos || !farview::device::isValidUtf8(*text)) std::abort();
    }
    if (message->pageIndex() < -128 || message->pageIndex() > 127) std::abort();
    if (message->kind == ServerMessage::Kind::Viewport) {
      const auto viewport = viewportGeometry(message->srcX, message->srcY, message->srcWidth, 320, 416, 768);
      if (viewport && !(std::isfinite(viewport->scale) && std::isfinite(viewport->srcHeight))) std::abort();
      if (viewport && (viewport->srcHeight < 1 || viewport->srcHeight > 768)) std::abort();
    }
    OutsideAddress::check(message->address);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const OpenedUrl url = OpenedUrl::parse(text, "farview");
  const bool credentials = url.kind == OpenedUrl::Kind::Account || url.kind == OpenedUrl::Kind::Group;
  if (!credentials && (!url.user.empty() || !url.secret.empty())) std::abort();
  if (credentials && !(farview::device::isValidUtf8(url.user) && farview::device::isValidUtf8(url.secret))) {
    std::abort();
  }
  if ((url.kind == OpenedUrl::Kind::Page) != !url.page.empty()) std::abort();
  return 0;
}
