// Opened URLs: credentials from account and group links, pages for the running or the next session.
#include "app/screen/ClientViewController.h"

void ClientViewController::handleURL(const std::string& url) {
  if (SessionControl* session = sessionControl()) session->handleUrl(url);
}
