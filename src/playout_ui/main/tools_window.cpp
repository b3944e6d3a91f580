/*
 * Arranges docked tool windows in five areas, top, bottom, left, right and middle, of one floating
 * window. Dock picks the area from the tool window's position and settles its height. The window's
 * own position is restored at the first show and saved in the destructor, both only with a
 * configuration.
 */
#include "playout_ui/main/tools_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"

namespace velora {

namespace {
const QString kPlacement = QStringLiteral("MainTools");
}

TMainToolsForm::TMainToolsForm(QWidget* iOwner, Ref<IConfiguration> iConfig)
    : QWidget(iOwner, Qt::Tool | Qt::WindowStaysOnTopHint), fConfig(std::move(iConfig)) {
  setObjectName(QStringLiteral("MainToolsForm"));
  setWindowTitle(Tr("Tools"));
  // The docked windows sit edge to edge inside a 2-pixel border; top ones stack downwards,
  // bottom ones upwards, left and right ones towards the middle.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(0);
  fTop = new QVBoxLayout;
  fBottom = new QVBoxLayout;
  auto* middle = new QHBoxLayout;
  fLeft = new QHBoxLayout;
  fRight = new QHBoxLayout;
  fFill = new QVBoxLayout;
  // The cast gives the list a single element type; middle is a QHBoxLayout pointer, the others are
  // QBoxLayout pointers, and the loop would not compile with both.
  for (QBoxLayout* box : {fTop, fBottom, static_cast<QBoxLayout*>(middle), fLeft, fRight, fFill}) {
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
  }
  middle->addLayout(fLeft);
  middle->addLayout(fFill, 1);
  middle->addLayout(fRight);
  outer->addLayout(fTop);
  // With stretch 1 the middle row takes the spare height, so the top and bottom areas keep to what
  // their windows need.
  outer->addLayout(middle, 1);
  outer->addLayout(fBottom);
  resize(303, 101);
}

TMainToolsForm::~TMainToolsForm() {
  if (fConfig) SaveFormPosition(*fConfig, kPlacement, this);
}

int TMainToolsForm::Dock(TBaseToolWindowForm* iForm) {
  // A preferred height of 40 gives 40 + 2 * 3 = 46. This is also the answer for side and middle
  // windows, whose real height may differ.
  const int height = iForm->GetPreferredHeight() + 2 * kMargin;
  iForm->setParent(this);
  iForm->setFixedHeight(height);
  switch (iForm->Position()) {
    case twcToolsWindowTop:
      fTop->addWidget(iForm);
      break;
    case twcToolsWindowBottom:
      // Each later one lies above the earlier ones.
      fBottom->insertWidget(0, iForm);
      break;
    case twcToolsWindowLeft:
      // setFixedHeight above set both limits, so both are lifted again to let the window fill the
      // height of the row.
      iForm->setMinimumHeight(0);
      iForm->setMaximumHeight(QWIDGETSIZE_MAX);
      fLeft->addWidget(iForm);
      break;
    case twcToolsWindowRight:
      iForm->setMinimumHeight(0);
      iForm->setMaximumHeight(QWIDGETSIZE_MAX);
      // Inserted in front, so a later window lies left of the earlier ones, nearer the middle:
      // docking A, then B shows B, A.
      fRight->insertWidget(0, iForm);
      break;
    default:
      iForm->setMinimumHeight(0);
      iForm->setMaximumHeight(QWIDGETSIZE_MAX);
      fFill->addWidget(iForm);
  }
  return height;
}

// resize() counts without the window frame, so this is the client height; the width stays.
void TMainToolsForm::SetClientHeight(int iHeight) { resize(width(), iHeight); }

void TMainToolsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fFirstShow) return;
  fFirstShow = false;
  if (fConfig) RestoreFormPosition(*fConfig, kPlacement, this, false);
}

void TMainToolsForm::closeEvent(QCloseEvent* event) {
  // Closing only hides: the tool windows stay docked for the next "Tools".
  event->ignore();
  hide();
}

}  // namespace velora
