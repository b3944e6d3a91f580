// The tool window that shows the stream's state for the studio screen: online or offline, how
// many connections are up, the listener total, a connect/disconnect button and MIC and LINE
// buttons that switch the streaming mixer's microphone and line inputs.
//
// The display works from a snapshot of the mixer taken when the mixer announces a change
// ("ENCODER_CHANGE"). The snapshot is taken on the window's task queue and handed back to the GUI
// thread, so neither painting nor a change message waits for the mixer while a connection attempt
// holds it.
#pragma once

#include <QPixmap>
#include <array>
#include <vector>

#include "application/streaming_services.h"
#include "framework/enum_helpers.h"
#include "gui/button_skin.h"
#include "gui/tool_window.h"
#include "streaming_ui/encoder_tasks.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace velora {

class TPeakmeter;

VELORA_ENUM(TStreamingToolWindowOption, "stwo",
            (stwoShowMicButton, stwoShowLineButton, stwoAlwaysShowLevel),
            ("Show MIC button", "Show LINE button", "Show audio level when offline"))
using TStreamingToolWindowOptions = TSet<TStreamingToolWindowOption>;

// "Offline", "No connections", "Connecting... (c/e) - Listeners: n" or "Online (c/e) - Listeners:
// n".
QString EncoderStatusText(const TEncoderStatusSnapshot& snapshot);
// One line per connection: caption, " - " and its state.
QString EncoderStatusHint(const TEncoderStatusSnapshot& snapshot);

class TEncoderStatusToolWindowForm : public TBaseToolWindowForm {
 public:
  TEncoderStatusToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                               const TClassInfo& info = ClassInfo());
  ~TEncoderStatusToolWindowForm() override;
  static const TClassInfo& ClassInfo();

  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;
  int GetPreferredHeight() const override;
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;

  TStreamingToolWindowOptions Options() const { return fOptions; }
  void SetOptions(TStreamingToolWindowOptions options);
  // Takes a new snapshot and shows it (at creation, before the window observes the mixer).
  void UpdateDisplay();
  // Asks the task queue for a snapshot; it is shown once the GUI thread gets it back.
  void RequestDisplayUpdate();
  const TEncoderStatusSnapshot& Snapshot() const { return fSnapshot; }
  TPeakmeter* Peakmeter() const { return fPeakmeter; }
  const TALButtonSkin& MicButtonSkin() const { return fMicButtonSkin; }
  const TALButtonSkin& LineButtonSkin() const { return fLineButtonSkin; }
  // The worker the buttons hand the mixer's work to.
  TEncoderTaskQueue& Tasks() const { return *fTasks; }

 private:
  void ShowSnapshot();
  void ConnectClick();
  void ToggleInput(TEncoderInput input);
  void LoadSkin();

  Ref<IBassStreamingEncoder> fEncoder;
  std::unique_ptr<TEncoderTaskQueue> fTasks;
  std::unique_ptr<TEncoderStatusFeed> fFeed;
  TEncoderStatusSnapshot fSnapshot;
  TStreamingToolWindowOptions fOptions{stwoShowMicButton, stwoShowLineButton};
  QWidget* pnlMiddle_;
  QPushButton* btnConnect2_;
  QLabel* lblState_;
  QLabel* imgState_;
  QWidget* pnlPeakmeter_;
  QWidget* pnlButtons_;
  QPushButton* btnMic_;
  QPushButton* btnLine_;
  TALButtonSkin fMicButtonSkin;
  TALButtonSkin fLineButtonSkin;
  TPeakmeter* fPeakmeter = nullptr;
  // Indexed by TEncoderState.
  std::array<QPixmap, 2> fConnectionImages;
};

class TEncoderStatusToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TEncoderStatusToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IInterface> object, void* data,
                                     const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QListWidget* clbOptions_;
};

}  // namespace velora
