#pragma once
// The ad strip: shows one ad's view at a time. It clips what it shows to its bounds, and a hidden strip
// holds no ad (hiding it drops the view it showed).
// Threads: main thread only.

#include <memory>

#include "device/ui/View.h"

class AdView : public farview::device::View {
 public:
  // A strip that watches its own hidden flag.
  static std::shared_ptr<AdView> make(farview::device::Rect frame);
  explicit AdView(farview::device::Rect frame);
  ~AdView() override;

  const std::shared_ptr<farview::device::View>& sub_view() const { return m_subView; }
  // Shows `view` (null: nothing) in place of the view shown; nothing when it is the view shown already.
  void set_sub_view(std::shared_ptr<farview::device::View> view);

 private:
  void awakeFromNib();
  std::shared_ptr<farview::device::View> m_subView;
};
