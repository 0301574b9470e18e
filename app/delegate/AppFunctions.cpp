/*
 * Keeps a weak, process-wide pointer to the main controller and turns the C callbacks into calls
 * on it; a callback that comes after the controller is gone does nothing.
 */
#include "app/delegate/AppFunctions.h"

#include <vector>

#include "app/screen/ClientViewController.h"
#include "device/runloop/MainThread.h"

namespace {

// A function-local static made on first use; being weak, it never keeps the controller alive, and
// `lock()` gives null once the controller is destroyed.
std::weak_ptr<ClientViewController>& mainControllerPointer() {
  static std::weak_ptr<ClientViewController> controller;
  return controller;
}

}  // namespace

void setMainController(const std::shared_ptr<ClientViewController>& controller) {
  mainControllerPointer() = controller;
}

std::shared_ptr<ClientViewController> mainController() { return mainControllerPointer().lock(); }

void app_server_message(const std::uint8_t* bytes, std::size_t length) {
  FARVIEW_UI_THREAD();
  // The bytes are copied into the vector, so the caller's buffer need not outlive this call.
  if (auto controller = mainController()) controller->serverMessage(std::vector<std::uint8_t>(bytes, bytes + length));
}

void app_client_stopped() {
  FARVIEW_UI_THREAD();
  if (auto controller = mainController()) controller->clientStopped();
}

void app_audio_interruption_listener(void* clientData, std::uint32_t state) {
  auto* controller = static_cast<ClientViewController*>(clientData);
  if (controller == nullptr) return;
  if (state == 1) controller->beginAudioInterruption();
  if (state == 0) controller->endAudioInterruption();
}
