// Session control: registration, login, the session timers, failures, the application's own stop, a
// session that stopped by itself, saved settings and the life cycle.
#include "app/screen/ClientViewController.h"

#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"

const std::string& ClientViewController::storedStopAddress() {
  static const std::string none;
  return none;
}

bool ClientViewController::connected() const { return false; }

void ClientViewController::registerDevice() {}
void ClientViewController::login() {}
void ClientViewController::tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker&, const std::string&) {}
void ClientViewController::tesseraBrokerRegisterDeviceDidFail(TesseraBroker&) {}
void ClientViewController::tesseraConnectionLoginDidSucceed(TesseraConnection&, const Json::Value&) {}
void ClientViewController::tesseraConnectionDidFail(TesseraConnection&, int, const Json::Value&) {}
void ClientViewController::tesseraConnectionDidDisconnect(TesseraConnection&) {}
void ClientViewController::tesseraDidStop(TesseraViewController&) {}
void ClientViewController::connectingTimeout() {}
void ClientViewController::firstPageTimeout() {}
void ClientViewController::serverIsAliveWithTimer() {}
void ClientViewController::clientIsInactiveWithTimer() {}
void ClientViewController::clientStopping() {}
void ClientViewController::clientStopped() {}
void ClientViewController::disconnect() {}
void ClientViewController::settingsSave() {}
void ClientViewController::beginAudioInterruption() {}
void ClientViewController::endAudioInterruption() {}
void ClientViewController::becomeInactive() {}
void ClientViewController::becomeActive() {}
void ClientViewController::enterBackground() {}
void ClientViewController::enterForeground() {}
void ClientViewController::terminate() {}
void ClientViewController::viewDidAppear(bool) {}
void ClientViewController::viewDidDisappear(bool) {}
void ClientViewController::alertViewClickedButtonAtIndex(farview::device::AlertView&, int) {}

void ClientViewController::settingsLogin() {}
void ClientViewController::loginTypeChanged() {}
void ClientViewController::settingsManage() {}
