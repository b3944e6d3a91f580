// The splash screen of the playout start: a picture, the program's version and the newest status
// line of the start, shown while the engine comes up and closed 3 s after it appeared.
#pragma once

#include <QWidget>
#include <memory>

#include "framework/interface.h"

class QLabel;
class QTimer;

namespace velora {

class IInstanceData;
class TMessageQueue;
class IBaseMessage;

class TSplashForm : public QWidget {
public:
  // Makes the splash, shows it at once and makes it the process's SplashForm(); it deletes itself
  // when its timer fires.
  static TSplashForm* Splash(const Ref<IInstanceData>& iInstance);
  // Sets the status line of the splash when one is shown; nothing otherwise.
  static void SetStatus(const QString& iText);

  ~TSplashForm() override;

  QLabel* imgJPG = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblStatus = nullptr;
  QTimer* tim_Close = nullptr;

private:
  explicit TSplashForm(const Ref<IInstanceData>& iInstance);
  void HandleMessage(const Ref<IBaseMessage>& message);
  void DoSplash();
  void ShowStatus(const QString& text);

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TMessageQueue> fMessageQueue;
};

// The splash while it is shown, else null.
TSplashForm* SplashForm();

}  // namespace velora
