#pragma once
// The C functions through which the session's callbacks and the audio session reach the main screen's
// controller, and the process-wide pointer to that controller (set during launch).
// Threads: main thread only (asserted where a caller could be elsewhere).

#include <cstddef>
#include <cstdint>
#include <memory>

class ClientViewController;

// The main controller, set by the launch; held weakly.
void setMainController(const std::shared_ptr<ClientViewController>& controller);
std::shared_ptr<ClientViewController> mainController();

// A copy of the bytes to `serverMessage` of the main controller.
void app_server_message(const std::uint8_t* bytes, std::size_t length);
// `clientStopped` on the main controller.
void app_client_stopped();
// The audio session's interruption listener: state 1 begins an interruption, 0 ends it; others are
// ignored. clientData: the controller that registered it.
void app_audio_interruption_listener(void* clientData, std::uint32_t state);
