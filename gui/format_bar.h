// TFormatBar: the formatting bar of a text page as a Qt tool bar. It builds its buttons, the
// font name box and the size box from TBox1Layout(), shows what the bar's logic (TBox1 in
// app/format_bar.h) sets, and passes the user's clicks to the logic's handlers. Icons come
// from the desktop's icon theme, with our own drawing where the theme has none.
//
// From the keyboard the buttons are one Tab stop: the arrow keys (and Home and End) move
// between them, Space presses one; the two boxes are stops of their own.
//
// Invariant: exactly one button, the current one, takes focus by Tab; the others take none
// (a click on a button leaves the focus in the editor).
#pragma once

#include <QList>
#include <QToolBar>
#include <map>
#include <memory>
#include <vector>

#include "app/format_bar.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QComboBox;
class QSpinBox;
class QToolButton;

namespace tarvalo::gui {

class TFormatBar : public QToolBar, public TFormatBarView {
  Q_OBJECT

 public:
  // REQUIRES: the services' dialogs and message box outlive the bar.
  TFormatBar(TFormatBarServices services, QWidget* parent = nullptr);
  ~TFormatBar() override;

  TBox1& Box() { return *box_; }

  // The bar's own controls, for callers that act as the user.
  QToolButton* Button(TBarControl control) const;
  QComboBox* FontNameBox() const { return fontName_; }
  QSpinBox* FontSizeBox() const { return fontSize_; }
  QAction* ActionOf(TBarControl control) const;
  // The bar's Tab stops in their order: the buttons, the font name box and the size box.
  QList<QWidget*> FocusChain() const;

  // ---- TFormatBarView ----
  void SetControlsEnabled(bool enabled) override;
  void SetVisible(TBarControl control, bool visible) override;
  void SetDown(TBarControl control, bool down) override;
  bool Down(TBarControl control) const override;
  void SetFontNames(const std::vector<std::string>& names) override;
  void SetFontNameText(const std::string& name) override;
  std::string SelectedFontName() const override;
  void SetFontSizeText(const std::string& text) override;
  std::string FontSizeText() const override;

 private:
  void Build();
  void Clicked(TBarControl control);
  // Makes the button the one Tab reaches.
  void SetCurrentButton(QToolButton* button);
  // The visible, enabled button `step` buttons away from the current one (Home/End: the
  // first or last).
  QToolButton* ButtonAway(QToolButton* from, int step) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QToolButton*> buttonOrder_;
  QToolButton* current_ = nullptr;

  std::map<TBarControl, QAction*> actions_;
  std::map<TBarControl, QToolButton*> buttons_;
  QComboBox* fontName_ = nullptr;
  QSpinBox* fontSize_ = nullptr;
  QButtonGroup* alignment_ = nullptr;
  std::unique_ptr<TBox1> box_;
};

// The installed fonts' family names, for TFormatBarServices::installedFonts.
std::vector<std::string> InstalledFontNames();

}  // namespace tarvalo::gui
