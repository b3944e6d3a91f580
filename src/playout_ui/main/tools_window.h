// The small always-on-top window the tool windows with a tools-window position dock into. It
// opens from the main toolbar's "Tools" button, only hides when closed, and keeps its placement
// under "MainTools".
#pragma once

#include <QWidget>

#include "gui/tool_window.h"

class QBoxLayout;

namespace velora {

class IConfiguration;

class TMainToolsForm : public QWidget {
 public:
  explicit TMainToolsForm(QWidget* iOwner, Ref<IConfiguration> iConfig = nullptr);
  ~TMainToolsForm() override;

  // Docks the tool window by its position (top, bottom, left, right or the middle), its height
  // set to its preferred height plus its margins; answers that height.
  int Dock(TBaseToolWindowForm* iForm);
  // The height of the area the tool windows share (the window's client area).
  void SetClientHeight(int iHeight);

  static constexpr int kMargin = 3;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Ref<IConfiguration> fConfig;
  bool fFirstShow = true;
  QBoxLayout* fTop;
  QBoxLayout* fBottom;
  QBoxLayout* fLeft;
  QBoxLayout* fRight;
  QBoxLayout* fFill;
};

}  // namespace velora
