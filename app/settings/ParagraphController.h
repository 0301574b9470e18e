#pragma once
// A read-only page showing one Paragraph item's text, pushed by a settings screen.
// Threads: the main thread only; no lock.

#include <memory>
#include <string>

#include "device/ui/TextView.h"
#include "device/ui/ViewController.h"

namespace farview::app {

class ParagraphController : public device::ViewController {
 public:
  explicit ParagraphController(std::string paragraphText) : m_paragraphText(std::move(paragraphText)) {}

  const std::string& paragraphText() const { return m_paragraphText; }
  device::TextView* paragraphView() const { return m_paragraphView.get(); }

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::string m_paragraphText;
  std::shared_ptr<device::TextView> m_paragraphView;
};

}  // namespace farview::app
