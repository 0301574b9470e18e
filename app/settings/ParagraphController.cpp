/*
 * Makes a non-editable text view, stretching with its container, the page's view, and fills it
 * with the paragraph text once the view has loaded.
 */
#include "app/settings/ParagraphController.h"

namespace farview::app {

void ParagraphController::loadView() {
  m_paragraphView = device::View::make<device::TextView>(device::Rect(0, 0, 320, 416));
  m_paragraphView->setEditable(false);
  m_paragraphView->setAutoresizingMask(device::autoresizing::kFlexibleWidth | device::autoresizing::kFlexibleHeight);
  setView(m_paragraphView);
}

void ParagraphController::viewDidLoad() { m_paragraphView->setText(m_paragraphText); }

}  // namespace farview::app
