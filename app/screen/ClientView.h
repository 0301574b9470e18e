#pragma once
// `ClientView`: the area of the remote page and the toolbar on the main screen. It keeps its old
// picture until something paints over it and does not stretch its content when resized.
// Threads: main thread only.

#include <memory>

#include "device/ui/View.h"

class ClientRemoteView;

namespace farview::device {
class Toolbar;
}

class ClientView : public farview::device::View {
 public:
  explicit ClientView(farview::device::Rect frame = {});

  const std::shared_ptr<ClientRemoteView>& remote_view() const { return m_remoteView; }
  void setRemote_view(std::shared_ptr<ClientRemoteView> view) { m_remoteView = std::move(view); }
  const std::shared_ptr<farview::device::Toolbar>& toolbar() const { return m_toolbar; }
  void setToolbar(std::shared_ptr<farview::device::Toolbar> toolbar) { m_toolbar = std::move(toolbar); }

 private:
  std::shared_ptr<ClientRemoteView> m_remoteView;
  std::shared_ptr<farview::device::Toolbar> m_toolbar;
};
