// The text and time screen objects: a shared text display (font, background colour, alignment)
// and on top of it the time displays that recompute their text ten times a second: the clock,
// the countdown to the top of the hour, the time of and the countdown to the next event, the
// talk timer (a stopwatch worked by clicks and remote commands) and the player countdown, the big
// number the presenter reads while the playing items run down.
#pragma once

#include <QLabel>
#include <functional>
#include <vector>

#include "framework/config_string_list.h"
#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "framework/time_values.h"
#include "gui/tool_window.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTimer;

namespace velora {

// A caption panel that reports clicks (press and release over it) and double clicks.
class TToolWindowTextPanel : public QLabel {
 public:
  explicit TToolWindowTextPanel(QWidget* parent);
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool fLeftDown = false;
};

// What a text display looks like.
struct TTextLook {
  TFontSpec Font;
  TColor Background = 0xF0F0F0;
  Qt::Alignment Alignment = Qt::AlignCenter;
};
void ApplyTextLook(QLabel* label, const TTextLook& look);
// "Left", "Right" or "Center"; any other word gives `current`.
Qt::Alignment AlignmentFromKey(const QString& key, Qt::Alignment current);
QString AlignmentToKey(Qt::Alignment alignment);
// A font dialog preset with `font`; false when cancelled. The colour is kept.
bool SelectFontSpec(QWidget* owner, TFontSpec& font);
// `format` with every "%s" replaced by `text` and "%%" by "%"; EConvertError for any other
// specifier (a text format the window cannot fill).
QString ApplyTextFormat(const QString& format, const QString& text);

class TBaseTextToolWindowForm : public TBaseToolWindowForm {
 public:
  TBaseTextToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QString Text() const;
  void SetText(const QString& text);
  const TTextLook& Look() const { return fLook; }
  void SetLook(const TTextLook& look);
  TToolWindowTextPanel* TextPanel() const { return pnlText_; }

  int GetPreferredHeight() const override;
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  // Prefix of the look's keys ("OnAir" for the on-air display).
  QString fConfigPrefix;

 private:
  TToolWindowTextPanel* pnlText_;
  TTextLook fLook;
};

// The "Appearance" page: a preview of the text with its alignment, font and background colour.
class TBaseTextToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TBaseTextToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  QLabel* Preview() const { return pnlPreview_; }
  const TTextLook& PreviewLook() const { return fPreviewLook; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  QWidget* AppearancePage() const { return tsAppearance_; }
  QGroupBox* TextGroup() const { return gbText_; }
  // The group's layout, for rows under the preview.
  QVBoxLayout* TextGroupLayout() const { return textLayout_; }
  void SetPreviewLook(const TTextLook& look);

 private:
  QWidget* tsAppearance_;
  QGroupBox* gbText_;
  QVBoxLayout* textLayout_;
  QLabel* pnlPreview_;
  QRadioButton* rbLeft_;
  QRadioButton* rbCenter_;
  QRadioButton* rbRight_;
  TTextLook fPreviewLook;
};

class TBaseTimeToolWindowForm : public TBaseTextToolWindowForm {
 public:
  TBaseTimeToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QString TimeFormat() const { return fTimeFormat; }
  void SetTimeFormat(const QString& value) { fTimeFormat = value; }
  QString TextFormat() const { return fTextFormat; }
  void SetTextFormat(const QString& value) { fTextFormat = value; }

  // The window's time value in days (0 here).
  virtual TDateTime GetTimeValue() { return 0; }
  // The text shown: the text format around the time value in the time format.
  virtual QString GetTimeText();
  // One tick of the update timer: the caption becomes GetTimeText, or the error's message.
  virtual void UpdateTime();

  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  QString fTimeFormat;
  QString fTextFormat = QStringLiteral("%s");
  QTimer* timUpdate_;
};

class TBaseTimeToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
 public:
  TBaseTimeToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // Shows the chosen formats applied to the window's time value, or the error's text.
  void UpdatePreview();

 protected:
  void DoLoad() override;
  void DoSave() override;
  void SetTimeFormatChoices(const QStringList& choices);

 private:
  QComboBox* cbTimeFormat_;
  QLineEdit* edTextFormat_;
};

class TTimeToolWindowForm : public TBaseTimeToolWindowForm {
 public:
  TTimeToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                      const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  QString GetCaption() const override;
  TDateTime GetTimeValue() override;
};

// The instance's corrected time (the computer's time without the services).
TDateTime InstanceNow(const Ref<IInstanceData>& instance);

// The seconds left to the next full hour, rounded up to a whole second, as days.
TDateTime HourCountdownValue(TDateTime now);

class THourCountdownToolWindowForm : public TBaseTimeToolWindowForm {
 public:
  THourCountdownToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                               const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  TDateTime GetTimeValue() override;
};

class TNextEventToolWindowForm : public TBaseTimeToolWindowForm {
 public:
  TNextEventToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                           const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseTimeToolWindowForm::GetCapabilities() | twcapAutoHide;
  }
  QString GetTimeText() override;

 protected:
  // The value shown for the next execution time `next`.
  virtual TDateTime EventValue(TDateTime next) { return next; }
};

class TEventCountdownToolWindowForm : public TNextEventToolWindowForm {
 public:
  TEventCountdownToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  TDateTime EventValue(TDateTime next) override;
};

class TTalkTimerToolWindowForm : public TBaseTimeToolWindowForm {
 public:
  TTalkTimerToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                           const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseTimeToolWindowForm::GetCapabilities() | twcapRemote;
  }
  bool Running() const { return fRunning; }
  // Only while running: the elapsed time in the text format.
  void UpdateTime() override;
  void Toggle();

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  void Restart();
  void ShowElapsed();

  bool fRunning = false;
  int64_t fStartTick = 0;
};

VELORA_ENUM(TPlayerCountdownOption, "pco",
            (pcoNearestRamp, pcoEOFWarningAfterEffectiveEnd, pcoOnlyMostRecentPlayer),
            ("Show only nearest ramp", "Show EOF warning after effective end",
             "Only consider the most recently started player"))
using TPlayerCountdownOptions = TSet<TPlayerCountdownOption>;

// What the countdown needs of one playing player, read under the player's lock.
struct TPlayerCountdownReading {
  bool Counts = false;   // a cueable source playing a playable, cueable item
  bool Playing = false;  // playing or fading
  TTimeValue Position = 0, End = 0, Duration = 0, CueIn = 0, Outro = 0, EOFWarning = 0;
  TTimeValue RampValue = 0;  // the ramp countdown's value and text
  QString RampText;
};
// The countdown text over the active players (most recently started first).
QString PlayerCountdownText(TPlayerCountdownType type, TPlayerCountdownOptions options,
                            const std::vector<TPlayerCountdownReading>& players,
                            const QString& timeFormat);

class TPlayerCountdownToolWindowForm : public TBaseTimeToolWindowForm {
 public:
  TPlayerCountdownToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                 const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseTimeToolWindowForm::GetCapabilities() | twcapAutoHide;
  }
  QString GetCaption() const override;
  QString GetTimeText() override;
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

  TPlayerCountdownType CountdownType() const { return fCountdownType; }
  void SetCountdownType(TPlayerCountdownType value) { fCountdownType = value; }
  TPlayerCountdownOptions CountdownOptions() const { return fCountdownOptions; }
  void SetCountdownOptions(TPlayerCountdownOptions value) { fCountdownOptions = value; }

 private:
  std::vector<TPlayerCountdownReading> ReadPlayers();

  TPlayerCountdownType fCountdownType = pctRemain;
  TPlayerCountdownOptions fCountdownOptions{pcoEOFWarningAfterEffectiveEnd};
  QString fRampSeparator = QStringLiteral("/");
};

class TPlayerCountdownToolWindowConfigForm : public TBaseTimeToolWindowConfigForm {
 public:
  TPlayerCountdownToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<IInterface> object, void* data,
                                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbCountdownType_;
  QListWidget* clbOptions_;
};

}  // namespace velora
