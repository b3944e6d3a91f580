// The playout program run inside a benchmark on a studio fixture: the start every such benchmark
// makes before its QApplication and main window (platform, runtime folder, the playout role's
// module classes), the fixture made in a temporary folder, and one run of the program with the
// benchmark's work after the main form's first show. Header only: its users link the playout
// interface already.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <functional>

#include "editors/core_gui_module.h"
#include "engine/bass_audio_module.h"
#include "engine/dsp/external_dsp.h"
#include "exchange/exchange_module.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "model/core_module.h"
#include "playout/cartwall_module.h"
#include "playout/playout_module.h"
#include "playout_ui/layout/layout_skin_module.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "studio_fixture.h"

namespace velora::test {

// Before the QApplication is made: the offscreen platform unless another is set, and `runtime` as
// the runtime folder, so that the single-process lock and socket of these starts stay out of the
// user's own.
inline void PrepareStudioProgram(const QTemporaryDir& runtime) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

// The program's module classes in its order, as far as the playout role goes.
inline void RegisterPlayoutRoleModules() {
  for (const TModuleClass* moduleClass :
       {&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
        &TExternalDSPModule::ModuleClass(), &TLayoutSkinModule::ModuleClass(),
        &TCoreGUIModule::ModuleClass(), &TPlayoutModule::ModuleClass(),
        &TPlaylistModule::ModuleClass(), &TCartwallModule::ModuleClass(),
        &TPlaylistFilesModule::ModuleClass()})
    RegisterModuleClass(*moduleClass);
}

// The fixture in the folder "studio" of `folder`: its root path with the trailing separator, or
// an empty text after printing why it could not be made.
inline QString MakeStudioFixtureIn(const QTemporaryDir& folder,
                                   const TStudioFixtureOptions& options) {
  const QString root = folder.filePath(QStringLiteral("studio")) + QLatin1Char('/');
  try {
    MakeStudioFixture(root, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the fixture could not be made: %s\n", e.what());
    return QString();
  }
  return root;
}

// Runs the playout role on `root`: once the main form's first show is over, `body` runs on it from
// the event loop, and the form is closed when it returns; message delivery stops at the end.
inline void RunStudioProgram(const QString& root, const std::function<void(TMainForm&)>& body) {
  {
    TPlayoutMainWindow window(root, QString(), QString(), QString());
    window.OnFormCreated = [&](TMainForm& form) {
      form.OnFirstShowDone = [&] {
        QTimer::singleShot(0, &form, [&] {
          body(form);
          form.CloseWithoutQuestions();
        });
      };
    };
    window.Run(TStringsAdapter::Create());
  }
  StopMessageDelivery();
}

}  // namespace velora::test
