#pragma once
// What the session control asks of the main screen: the status line, the login screen, the page list,
// the ads, the rating prompt's usage time and whether a modal screen is up. The main screen's
// controller implements it.
// Threads: main thread only.

#include <json/value.h>

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The status line (-1 registering, 0 disconnected, 1 connecting, 2 launching, 3 browsing, 4 and 5
  // failed).
  virtual void showStatus(int status) = 0;
  virtual void showLogin() = 0;
  // A new, empty page list for the session.
  virtual void createPages() = 0;
  // The ad networks of a login's configuration (null: none); the host shows or hides the ad view.
  virtual void loadAdNetworks(const Json::Value& adNetworks) = 0;
  virtual bool isModalPresented() const = 0;
  // The whole minutes of a session that ended, for the rating prompt.
  virtual void reportUsageMinutes(int minutes) = 0;
};
