// The three browser panels without a list: the clock (the corrected time in large digits), the
// LED clock and the comment viewer (the comment of the first item dropped onto it). They hand
// nothing over and ignore every browser command.
#pragma once

#include "editors/browsers/browser_base.h"

class QLabel;
class QTextEdit;
class QTimer;

namespace velora {

class TLEDClock;
class TPlaylistDropTarget;

class TClockBrowserForm : public TBaseBrowserForm {
 public:
  TClockBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TClockBrowserForm(nullptr, instance, {});
  }

  TBrowserImage GetImage() const override { return biClock; }
  // Shows the corrected time now.
  void UpdateTime();
  QLabel* TimeLabel() const { return lblTime; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The time's font: its full size where the panel is wide enough, smaller where it is not.
  void FitFont();

  QLabel* lblTime;
  QTimer* fTimer;
  QString fFormatString;
};

class TLEDClockBrowserForm : public TBaseBrowserForm {
 public:
  TLEDClockBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TLEDClockBrowserForm(nullptr, instance, {});
  }

  TBrowserImage GetImage() const override { return biClock; }
  TLEDClock* Clock() const { return fClock; }

 private:
  TLEDClock* fClock;
};

class TCommentViewerBrowserForm : public TBaseBrowserForm {
 public:
  TCommentViewerBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  ~TCommentViewerBrowserForm() override;
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TCommentViewerBrowserForm(nullptr, instance, {});
  }

  TBrowserImage GetImage() const override { return biFile; }
  QTextEdit* Memo() const { return memComment; }
  // The first item's comment replaces the text.
  void DropPlaylist(const Ref<IPlaylist>& items);

 private:
  QTextEdit* memComment;
  TPlaylistDropTarget* fDropTarget;
};

}  // namespace velora
