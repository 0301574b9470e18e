// Server messages: what the session server tells the main screen.
#include "app/screen/ClientViewController.h"

void ClientViewController::tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) {
  serverMessage(data);
}

void ClientViewController::serverMessage(const std::vector<uint8_t>&) {}
