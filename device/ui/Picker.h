#pragma once
// A picker of rows in components: a data source (components, rows) and a delegate (row titles,
// did-select). Selecting from code tells nothing; a person's spin (a vertical drag over a component,
// one row per row height) selects the row it stops on and tells did-select.
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "device/ui/View.h"

namespace farview::device {

class Picker;

class PickerDataSource {
 public:
  virtual ~PickerDataSource() = default;
  virtual int numberOfComponents(Picker& picker) = 0;
  virtual int numberOfRows(Picker& picker, int component) = 0;
};

class PickerDelegate {
 public:
  virtual ~PickerDelegate() = default;
  virtual std::string titleForRow(Picker& picker, int row, int component) { return {}; }
  virtual void didSelectRow(Picker& picker, int row, int component) {}
};

class Picker : public View {
 public:
  static constexpr double kRowHeight = 44;
  explicit Picker(Rect frame = {});

  void setDataSource(const std::shared_ptr<PickerDataSource>& source) { m_dataSource = source; }
  void setDelegate(const std::shared_ptr<PickerDelegate>& delegate) { m_delegate = delegate; }
  void reloadAllComponents();
  int numberOfComponents() const { return static_cast<int>(m_rows.size()); }
  int numberOfRows(int component) const;
  int selectedRow(int component) const;
  void selectRow(int row, int component, bool animated);
  // The column of `component` in the picker's coordinates.
  Rect componentFrame(int component) const;

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  std::weak_ptr<PickerDataSource> m_dataSource;
  std::weak_ptr<PickerDelegate> m_delegate;
  std::vector<int> m_rows;      // per component
  std::vector<int> m_selected;  // per component
  int m_spinComponent = -1;
  double m_spinStartY = 0;
  int m_spinStartRow = 0;
};

}  // namespace farview::device
