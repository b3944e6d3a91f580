// The layout main form over a real playout instance on the no-audio output, as the automatic
// form's cases make theirs: settings first, then the engine, then the form (in design mode when
// asked), shown until its first show is done and destroyed before the instance goes.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "application/ini_configuration.h"
#include "main_form_test_support.h"
#include "playout/cartwall_module.h"
#include "playout_ui/layout/layout_designer.h"
#include "playout_ui/layout/layout_main_form.h"
#include "playout_ui/layout/layout_skin_module.h"
#include "playout_ui/main/playout_main_window.h"

namespace velora::test {

inline const TModuleClassList& LayoutClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(),          &TBassAudioModule::ModuleClass(), &TLayoutSkinModule::ModuleClass(),
      &TPlayoutModule::ModuleClass(),       &TPlaylistModule::ModuleClass(),  &TPlaylistFilesModule::ModuleClass(),
      &TCartwallModule::ModuleClass()};
  return classes;
}

class TLayoutStart {
 public:
  explicit TLayoutStart(int playlists = 2, bool designMode = false) {
    Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QString::number(playlists));
    SetLayoutDesignMode(designMode);
    // A main form of fixed size, not maximised, so that positions can be measured.
    const QString pos = QStringLiteral("position");
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Left"), QStringLiteral("0"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Top"), QStringLiteral("0"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Width"), QStringLiteral("1000"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Height"), QStringLiteral("700"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Maximized"), QStringLiteral("off"));
    // No question about playing players when the form closes.
    Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("CloseConfirmation"), QStringLiteral("off"));
  }
  ~TLayoutStart() {
    Destroy();
    SetLayoutDesignMode(false);
  }

  void Setting(const QString& section, const QString& key, const QString& value) { s.Setting(section, key, value); }
  void Write(const QString& category, const QString& section, const QString& key, const QString& value) {
    s.env.WriteSetting(category, section, key, value);
  }
  // One section of "layout".
  void Place(const QString& section, int left, int top, int width, int height, int zOrder = -1,
             bool detached = false) {
    Write(ccLayout, section, QStringLiteral("Left"), QString::number(left));
    Write(ccLayout, section, QStringLiteral("Top"), QString::number(top));
    Write(ccLayout, section, QStringLiteral("Width"), QString::number(width));
    Write(ccLayout, section, QStringLiteral("Height"), QString::number(height));
    if (zOrder >= 0) Write(ccLayout, section, QStringLiteral("ZOrder"), QString::number(zOrder));
    if (detached) Write(ccLayout, section, QStringLiteral("Detached"), QStringLiteral("on"));
  }
  void StartEngine() { s.Start(LayoutClasses()); }
  TLayoutMainForm& Make() {
    if (!s.playout) StartEngine();
    form = std::make_unique<TLayoutMainForm>(std::dynamic_pointer_cast<IPlayoutInstance>(s.env.instance));
    form->OnFirstShowDone = [this] { firstShowDone = true; };
    return *form;
  }
  TLayoutMainForm& Show() {
    if (!form) Make();
    form->show();
    EXPECT_TRUE(RunEventsUntil([&] { return firstShowDone; }));
    QApplication::processEvents();
    return *form;
  }
  void Destroy() {
    if (!form) return;
    form.reset();
    Settle();
  }
  IConfiguration& Config() { return *std::dynamic_pointer_cast<IInstanceServices>(s.env.instance)->GetConfig(); }
  QString ConfigFolder() const { return s.env.ConfigFolder(); }

  TPlayoutStart s;
  std::unique_ptr<TLayoutMainForm> form;
  bool firstShowDone = false;
};

// The stacking rank of a window among its siblings (higher lies above).
inline int StackRank(QWidget* w) {
  return w && w->parentWidget() ? int(w->parentWidget()->children().indexOf(w)) : -1;
}

inline void PressBoxButton(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr);
  box->button(which)->click();
}

}  // namespace velora::test
