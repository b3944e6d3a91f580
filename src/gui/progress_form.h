// The progress window of long operations that run on the GUI thread (loading and importing
// playlists, error checks, transfers, imports, mixdowns): a bar, an optional current-item line, a
// rate line with the remaining time, an optional message list and a Cancel button. The operation
// reports through TProgressFormWrapper (an IProgressIndicator); each update lets the window repaint
// and the Cancel button be pressed meanwhile.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "framework/instance_data.h"
#include "framework/progress_indicator.h"
#include "gui/base_instance_form.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velora {

// A byte amount's unit: "bytes" below 1024, "kB" below 1048576, "MB" above; its divisor and the
// number of decimals it is shown with.
struct TByteUnit {
  QString Unit;
  int64_t Divisor;
  int Decimals;
};
TByteUnit ByteUnitOf(int64_t value);

class TProgressForm : public TBaseInstanceForm {
 public:
  explicit TProgressForm(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  bool Canceled() const { return canceled_; }
  void SetCanceled() { canceled_ = true; }
  bool Abandoned() const { return abandoned_; }

  void SetMax(int64_t value);
  void SetPosition(int64_t value);
  void StepIt() { SetPosition(position_ + 1); }
  void SetRateMode(TProgressRateMode value);
  void SetCurrentItem(const QString& text);
  void AddMessage(const QString& text);
  // The operation ended but the window stays open for reading; its button now reads "Close".
  void Abandon();
  // One rate measurement (the rate timer calls it every interval).
  void TimerTick();
  // The rate line as shown.
  QString RateText() const;

 private:
  void UpdateRate();
  void CancelClicked();
  QString RemainingText() const;

  bool canceled_ = false;
  bool abandoned_ = false;
  TProgressRateMode rateMode_ = rmNone;
  int64_t factor_ = 1;
  int64_t max_ = 0;
  int64_t position_ = 0;
  int64_t lastTickPosition_ = 0;
  int64_t currentRate_ = -1;
  TByteUnit unit_{QStringLiteral("bytes"), 1, 0};
  QProgressBar* pbProgress_;
  QLabel* pnlItem_;
  QLabel* pnlRate_;
  QPlainTextEdit* memMessages_;
  QPushButton* btnCancel_;
  QTimer* timRate_;
};

// The GUI side of IProgressIndicator: owns a modeless progress window. Released with auto-close
// or after a cancel, it closes the window; otherwise the window stays open (abandoned) until the
// user presses its "Close" button.
class TProgressFormWrapper : public IProgressIndicator {
 public:
  TProgressFormWrapper(Ref<IInstanceData> instance, bool autoClose);
  TProgressFormWrapper(Ref<IInstanceData> instance, const QString& title, int64_t max, bool autoClose);
  ~TProgressFormWrapper() override;

  void StartProgress() override {}
  void StopProgress() override;
  void SetRateMode(TProgressRateMode value) override;
  void SetMax(int64_t value) override;
  void SetPosition(int64_t value) override;
  void StepIt() override;
  void SetTitle(const QString& value) override;
  void SetCurrentItem(const QString& value) override;
  void AddMessage(const QString& value) override;
  TAbortRetryIgnore QueryAbortRetryIgnore(const QString& message) override;
  void Cancel() override;
  bool WasCanceled() override;
  Ref<IProgressIndicator> CreateSubIndicator() override;

  TProgressForm* Form() const { return form_; }

 private:
  Ref<IInstanceData> instance_;
  TProgressForm* form_;
  bool autoClose_;
};

}  // namespace velora
