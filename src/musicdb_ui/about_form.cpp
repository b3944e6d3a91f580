/*
 * Builds the complete About window in the constructor: the picture, the product name, a tab widget
 * with the credits and the catalogue header, and a Close button. Afterwards the window only reacts
 * to that button, which ends it with mrCancel. The picture and the catalogue header are optional,
 * and the window opens without either of them.
 */
#include "musicdb_ui/about_form.h"

#include <libintl.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/png_image_store.h"

namespace velora {

const TClassInfo& TAboutForm::ClassInfo() {
  // Built at the first call and kept until the program ends, so the returned reference stays valid
  // for every caller.
  static const TClassInfo info = TClassInfo::Make<TAboutForm, TBaseInstanceForm>({});
  return info;
}

TAboutForm::TAboutForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowFlags(Qt::Dialog);
  setWindowTitle(FillS(Tr("About %s..."), {GetProductName()}));
  auto* layout = new QVBoxLayout(this);
  imgAbout = new QLabel(this);
  imgAbout->setObjectName(QStringLiteral("imgAbout"));
  // The picture comes with the installation's images; without it the window shows the rest.
  QImage picture;
  try {
    picture = PNGStore().GetPNG(QStringLiteral("oem__about"), -1, false, false);
  } catch (const EPNGError&) {
    // No picture in this installation.
  }
  // A null picture gives an empty pixmap; hiding the label as well keeps it from taking room in
  // the layout.
  imgAbout->setPixmap(QPixmap::fromImage(picture));
  imgAbout->setVisible(!picture.isNull());
  layout->addWidget(imgAbout, 0, Qt::AlignHCenter);
  lblRights = new QLabel(GetProductName(), this);
  lblRights->setObjectName(QStringLiteral("lblRights"));
  lblRights->setWordWrap(true);
  layout->addWidget(lblRights);
  pcAbout = new QTabWidget(this);
  pcAbout->setObjectName(QStringLiteral("pcAbout"));
  // Made without a parent: addTab below hands the page to the tab widget, which then owns and
  // deletes it.
  lbCredits = new QListWidget;
  lbCredits->setObjectName(QStringLiteral("lbCredits"));
  lbCredits->addItem(Tr("Version ") + GetProgramVersionString(true, true));
  lbCredits->addItem(QString());
  // qVersion() reports the Qt library loaded at run time, which can be newer than the one the
  // program was built with.
  lbCredits->addItem(FillS(Tr("User interface and program libraries: Qt %s"), {QString::fromLatin1(qVersion())}));
  pcAbout->addTab(lbCredits, Tr("Credits"));
  memLocalization = new QPlainTextEdit;
  memLocalization->setObjectName(QStringLiteral("memLocalization"));
  memLocalization->setReadOnly(true);
  // The catalogue's header is the translation of the empty text; without a catalogue gettext
  // gives the empty text back, and the page stays empty.
  const char* header = dgettext(kTextDomain, "");
  memLocalization->setPlainText(header && *header ? QString::fromUtf8(header) : QString());
  pcAbout->addTab(memLocalization, Tr("Localization"));
  layout->addWidget(pcAbout, 1);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(Tr("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  // The button box's rejected signal is not connected here, so this handler is what closes the
  // window.
  connect(close, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  layout->addWidget(buttons);
  resize(420, 360);
}

}  // namespace velora
