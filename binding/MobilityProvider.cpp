/*
 * Sends clicks and text to the page monitor controller's session client. Each call looks the
 * client up again and does nothing when none is running.
 */
#include "binding/MobilityProvider.h"

#include "binding/ClientMonitor.h"
#include "binding/TesseraViewController.h"
#include "device/text/Utf16.h"
#include "engine/session/Scancodes.h"
#include "engine/session/client.h"

namespace {

ClientHandle monitoredClient() {
  const std::shared_ptr<TesseraViewController> controller = ClientMonitor::get().controller();
  return controller ? controller->runningClient() : nullptr;
}

}  // namespace

void MobilityProvider::clickX(int x, int y) {
  ClientHandle client = monitoredClient();
  if (client == nullptr) return;
  client_mouse_event(client, x, y, 0, 1, 0);
  client_mouse_event(client, x, y, 0, 0, 0);
}

void MobilityProvider::sendText(const std::u16string& text) {
  ClientHandle client = monitoredClient();
  if (client == nullptr) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const unsigned char* codes = client_unicode_to_scancode(unit);
    if (codes == nullptr) {
      // No key types it: the character itself, a surrogate pair joined; a lone surrogate is none.
      if (const std::optional<char32_t> character = farview::device::utf16CharacterAt(text, i)) {
        client_unicode_event(client, *character);
      }
      // Skips the rest of the character, so a surrogate pair advances two units and its low half
      // is not sent again.
      i += farview::device::utf16LengthAfter(text, i) - 1;
      continue;
    }
    // First code down; when it is 0x2A, the second code is pressed and released in between; then
    // the first code with 0x80 set is sent last.
    client_key_event(client, codes[0]);
    if (codes[0] == 0x2A) {
      client_key_event(client, codes[1]);
      client_key_event(client, codes[1] | 0x80);
    }
    client_key_event(client, codes[0] | 0x80);
  }
}
