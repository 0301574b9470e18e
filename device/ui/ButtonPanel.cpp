/*
 * Builds an alert or a sheet on a full-screen backdrop. showPanel stacks the title and message
 * labels in a scroll view, then places one button per title below them, sizing the panel so the
 * buttons always fit and the text gets whatever height is left. The application holds the panel
 * from holdPanel until dismiss calls releasePanel, and a button tap and a call from code both end
 * in dismiss. m_visible guards each entry point, so a second show or dismiss does nothing.
 */
#include "device/ui/ButtonPanel.h"

#include <algorithm>

#include "device/ui/Label.h"
#include "device/ui/ScrollView.h"
#include "device/ui/UiThread.h"

namespace farview::device {

namespace {

constexpr double kMargin = 10;      // between an alert and the screen's edges
constexpr double kTextInset = 12;   // between the panel's edges and its text
constexpr double kTextTop = 12;     // above the title
constexpr double kLineGap = 6;      // between the title and the message, and below the text
constexpr double kButtonGap = 6;    // between two buttons' rows

}  // namespace

// If the panel goes away while still shown, this takes the backdrop off screen, and the panel view
// and buttons inside it go too.
ButtonPanel::~ButtonPanel() {
  if (m_backdrop) m_backdrop->removeFromSuperview();
}

Button* ButtonPanel::buttonView(int index) const {
  return index >= 0 && index < static_cast<int>(m_buttons.size()) ? m_buttons[static_cast<std::size_t>(index)].get()
                                                                   : nullptr;
}

void ButtonPanel::showPanel(const Look& look, const std::optional<std::string>& title, const std::string& message,
                            const std::vector<std::string>& titles, const std::vector<std::size_t>& rows) {
  FARVIEW_UI_THREAD();
  if (m_visible) return;
  m_visible = true;
  // shared_from_this needs the panel to be owned by a shared_ptr already.
  m_application.holdPanel(shared_from_this());
  m_backdrop = View::make<PanelBackdrop>();
  m_backdrop->showIn(m_application, Window::Level::Alert);
  const Rect area = m_backdrop->bounds();
  // A width of 0 means the full area. Otherwise it is clamped to leave a margin on each side: 400
  // on a 320-point area gives 300.
  const double width = look.width > 0 ? std::min(look.width, area.width() - 2 * kMargin) : area.width();
  const double textWidth = std::max(0.0, width - 2 * kTextInset);

  // The text, top to bottom, in a view that scrolls when the panel cannot show it all.
  m_text = View::make<ScrollView>();
  m_text->setScrollsToTop(false);
  double y = kTextTop;
  const auto addText = [&](const std::string& text, double size, bool bold) {
    auto label = View::make<Label>();
    label->setText(text);
    label->setTextColor(Color::white());
    label->setAlignment(TextAlignment::Center);
    label->setFontSize(size);
    label->setBold(bold);
    label->setNumberOfLines(0);
    const double height = label->heightForWidth(textWidth);
    label->setFrame(Rect(kTextInset, y, textWidth, height));
    m_text->addSubview(label);
    y += height + kLineGap;
  };
  if (title && !title->empty()) addText(*title, look.titleSize, true);
  if (!message.empty()) addText(message, look.messageSize, false);
  const bool hasText = !m_text->subviews().empty();
  // y already ends with one kLineGap, so the text gets two gaps below it. For one title 20 points
  // high: y = 12 + 20 + 6 = 38, and textHeight is 44.
  const double textHeight = hasText ? y + kLineGap : kMargin;

  const double buttonsHeight = look.rowHeight * static_cast<double>(titles.size()) + kMargin;
  // Below the status bar, and an alert a margin off the screen's edges.
  const Rect bar = m_application.statusBarFrame();
  // The bar's thickness is its smaller side, because in landscape the bar is tall and narrow.
  const double top = std::min(bar.width(), bar.height()) + (look.alongBottom ? 0 : kMargin);
  const double tallest = area.height() - top - (look.alongBottom ? 0 : kMargin);
  // With a 480-point area, a 320 x 20 bar and two 44-point buttons on an alert: top is 30, tallest
  // is 440 and buttonsHeight is 98, so the text shows at most 342 points.
  const double shownText = std::clamp(tallest - buttonsHeight, 0.0, textHeight);
  const double height = shownText + buttonsHeight;
  const Rect frame = look.alongBottom ? Rect(0, area.height() - height, width, height)
                                      : Rect((area.width() - width) / 2, std::max(top, (area.height() - height) / 2),
                                             width, height);
  m_panel = View::make(frame);
  m_panel->setBackgroundColor(look.panel);
  m_panel->layer().cornerRadius = look.cornerRadius;
  m_panel->setClipsToBounds(true);
  m_backdrop->addSubview(m_panel);
  m_text->setFrame(Rect(0, 0, width, shownText));
  // The content keeps the full textHeight while the frame shows only shownText, so text that was
  // cut scrolls.
  m_text->setContentSize(Size{width, textHeight});
  m_text->setClipsToBounds(true);
  if (hasText) m_panel->addSubview(m_text);

  m_buttons.clear();
  const double inset = look.alongBottom ? 2 * kMargin : kMargin;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The callback is held weakly, because a strong reference stored in a button the panel owns
    // would form a cycle.
    std::weak_ptr<ButtonPanel> self = weak_from_this();
    const int index = static_cast<int>(i);
    // A missing rows entry defaults to i, so an empty rows vector puts the buttons in order, one
    // per row.
    const double row = static_cast<double>(i < rows.size() ? rows[i] : i);
    auto button = PanelBackdrop::makeButton(
        Rect(inset, shownText + look.rowHeight * row, width - 2 * inset, look.rowHeight - kButtonGap), titles[i],
        look.button, [self, index] {
          if (auto panel = self.lock()) panel->buttonTapped(index);
        });
    button->titleLabel().setTextColor(Color::white());
    m_panel->addSubview(button);
    m_buttons.push_back(button);
  }
}

void ButtonPanel::buttonTapped(int index) {
  if (!m_visible) return;
  // keep holds the panel alive through tellClicked and releasePanel, either of which may drop its
  // last other owner.
  auto keep = shared_from_this();
  tellClicked(index);
  dismiss(index);
}

void ButtonPanel::dismissWithClickedButtonIndex(int index, bool animated) {
  FARVIEW_UI_THREAD();
  if (!m_visible) return;
  auto keep = shared_from_this();
  dismiss(index);
}

void ButtonPanel::dismiss(int index) {
  if (!m_visible) return;
  // The flag is cleared first, so a call that comes back in from tellDismissed returns early. The
  // views go before the delegate is told, and the application lets go of the panel last.
  m_visible = false;
  if (m_backdrop) m_backdrop->removeFromSuperview();
  m_backdrop.reset();
  m_buttons.clear();
  tellDismissed(index);
  m_application.releasePanel(static_cast<HeldPanel*>(this));
}

}  // namespace farview::device
