/*
 * Gives the main forms a common base that holds the instance and offers plain ways to restore and
 * close the window.
 */
#include "playout_ui/main_form.h"

#include "playout_ui/auto_main_form.h"

namespace velora {

TMainForm::TMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : QMainWindow(iParent), fInstance(std::move(iInstance)) {}

TMainForm::~TMainForm() = default;

void TMainForm::RestoreApplication() {
  showNormal();
  raise();
  activateWindow();
}

// Nothing is asked at this level, so close() is enough; a form that asks on closing has to
// override this.
void TMainForm::CloseWithoutQuestions() { close(); }

TAutoMainForm::TAutoMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : TMainForm(std::move(iInstance), iParent) {}

}  // namespace velora
