/*
 * Implements five pages of an item properties dialog on top of a common page base class. A page
 * builds its widgets in the constructor, says through SupportsItem whether it fits an item, fills
 * the widgets in DoLoad and writes them back in DoSave. Simple text fields are listed in
 * fLinkedControls with a field name, while values that need conversion are handled in the page's
 * own load and save. Some edits skip DoSave and reach the item at once: title, artist, icon and
 * analyzed audio levels. Both routes work on the shared fItem, with several writes grouped in a
 * TUpdateScope.
 */
#include "editors/item/edit_item_pages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/item/edit_attributes_form.h"
#include "framework/color.h"
#include "framework/enum_types.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_form.h"
#include "model/audio_engine.h"
#include "model/file_item.h"
#include "model/inline_data.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The format has no fraction, so a text made with it cannot restore an exact duration. That is why
// the General page remembers the loaded text and compares before it writes.
const QString kItemDurationFormat = QStringLiteral("hh:nn:ss");

QString ItemPageDurationText(TTimeValue value) {
  return FormatTimeValue(kItemDurationFormat, false, value);
}

// The owner becomes the Qt parent and deletes the edit. The object name lets the edit be found
// with findChild.
QLineEdit* ItemPageEdit(QWidget* owner, const char* name, bool readOnly = false) {
  auto* edit = new QLineEdit(owner);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  return edit;
}

// Adding the edit to the group's layout makes the group its parent, whichever widget it was
// created under.
QGroupBox* ItemPageGroup(QWidget* owner, const char* caption, QLineEdit* edit) {
  auto* group = new QGroupBox(Tr(caption), owner);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(edit);
  return group;
}

// A float typed by the user, 0 for anything that is no number.
double ItemPageFloat(const QString& text) {
  // The user's locale is tried first, so "1,5" reads as 1.5 where the comma is the decimal sign.
  bool ok = false;
  const double value = QLocale().toDouble(text.trimmed(), &ok);
  if (ok) return value;
  // Text the locale refuses gets a second try in C notation with a decimal point. Empty text fails
  // both tries and gives 0.
  const double c = text.trimmed().toDouble(&ok);
  return ok ? c : 0.0;
}

// "0.###": at most three decimals, no trailing zeros.
QString ItemPageDelayText(double value) {
  // The three fixed decimals guarantee a decimal point, and the loop below cannot chop past it. So
  // 10 becomes "10.000", then "10." and finally "10", keeping the zero that belongs to the number.
  QString text = QString::number(value, 'f', 3);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  // Needed for whole numbers only: 1.5 goes from "1.500" to "1.5" and has no trailing point to
  // drop.
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

}  // namespace

// --- General ---

const QString kGeneralPageCustomColors = QStringLiteral("CustomColors");

const TClassInfo& TGeneralEditPlaylistItemPageForm::ClassInfo() {
  // A function-local static is built on the first call and then shared by later ones. The
  // constructor can pass it to the base class because ClassInfo needs no object.
  static const TClassInfo info =
      TClassInfo::Make<TGeneralEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("General")),
           ClassDescriptionAttribute(QStringLiteral("General")), ClassPriorityAttribute(0)});
  return info;
}

// Builds the form, reads the icon folder and custom colors from the services, and connects the
// handlers last. No item is touched here; DoLoad fills the widgets.
TGeneralEditPlaylistItemPageForm::TGeneralEditPlaylistItemPageForm(QWidget* owner,
                                                                   Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* form = new QFormLayout(this);
  edTitle = ItemPageEdit(this, "edTitle");
  edArtist = ItemPageEdit(this, "edArtist");
  cbItemType = new QComboBox(this);
  cbItemType->setObjectName(QStringLiteral("cbItemType"));
  // DoLoad and DoSave convert between the row number and the item type by a plain cast, so the
  // rows must stand in enum order.
  FillItemTypeComboBox(cbItemType);
  edDuration = ItemPageEdit(this, "edDuration");
  edEndType = ItemPageEdit(this, "edEndType");
  memComment = new QPlainTextEdit(this);
  memComment->setObjectName(QStringLiteral("memComment"));
  memComment->setMinimumHeight(70);

  auto* colorRow = new QHBoxLayout;
  pnlColor = new QLabel(this);
  pnlColor->setObjectName(QStringLiteral("pnlColor"));
  pnlColor->setFrameShape(QFrame::StyledPanel);
  pnlColor->setAlignment(Qt::AlignCenter);
  pnlColor->setMinimumWidth(140);
  // A QLabel has no clicked signal, so eventFilter turns a mouse press on the swatch into a click
  // on the Select button.
  pnlColor->installEventFilter(this);
  btnColorSelect = new QPushButton(Tr("Select..."), this);
  btnColorSelect->setObjectName(QStringLiteral("btnColorSelect"));
  btnColorClear = new QPushButton(Tr("Clear"), this);
  btnColorClear->setObjectName(QStringLiteral("btnColorClear"));
  colorRow->addWidget(pnlColor);
  colorRow->addWidget(btnColorSelect);
  colorRow->addWidget(btnColorClear);
  colorRow->addStretch();

  auto* iconRow = new QHBoxLayout;
  pnlIcon = new QLabel(this);
  pnlIcon->setObjectName(QStringLiteral("pnlIcon"));
  pnlIcon->setFrameShape(QFrame::StyledPanel);
  pnlIcon->setAlignment(Qt::AlignCenter);
  pnlIcon->setMinimumSize(140, 40);
  imgIcon = new QLabel(pnlIcon);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  auto* iconLayout = new QHBoxLayout(pnlIcon);
  iconLayout->setContentsMargins(2, 2, 2, 2);
  iconLayout->addWidget(imgIcon, 0, Qt::AlignCenter);
  btnIconSelect = new QPushButton(Tr("Select..."), this);
  btnIconSelect->setObjectName(QStringLiteral("btnIconSelect"));
  // The clicked signal does not carry the keyboard modifiers. The filter notes the Shift state at
  // the mouse press, before the click handler needs it.
  btnIconSelect->installEventFilter(this);
  btnIconClear = new QPushButton(Tr("Clear"), this);
  btnIconClear->setObjectName(QStringLiteral("btnIconClear"));
  iconRow->addWidget(pnlIcon);
  iconRow->addWidget(btnIconSelect);
  iconRow->addWidget(btnIconClear);
  iconRow->addStretch();

  // Read-only: DoLoad shows the ID and DoSave has no line that writes it.
  edDatabaseID = ItemPageEdit(this, "edDatabaseID", true);
  edExternalID = ItemPageEdit(this, "edExternalID");

  form->addRow(Tr("Title:"), edTitle);
  form->addRow(Tr("Artist:"), edArtist);
  form->addRow(Tr("Type:"), cbItemType);
  form->addRow(Tr("Duration:"), edDuration);
  form->addRow(Tr("Ending:"), edEndType);
  form->addRow(Tr("Comment/Description:"), memComment);
  form->addRow(Tr("Color:"), colorRow);
  form->addRow(Tr("Icon:"), iconRow);
  form->addRow(Tr("Internal ID:"), edDatabaseID);
  form->addRow(Tr("External ID:"), edExternalID);

  // Without services the icon folder stays empty and the custom color list starts empty; the page
  // still works.
  if (IInstanceServices* services = GuiServices(Instance())) {
    fIconFolder = services->GetIconFolder();
    if (const Ref<IConfiguration> config = services->GetConfig())
      if (const Ref<IConfigValues> values =
              config->ReadSectionValues(ccPreferences, kGeneralPageCustomColors))
        for (int i = 0; i < values->GetCount(); ++i) fCustomColors << values->GetItem(i);
  }

  // textEdited fires for typing but not for setText, so loading does not echo back into the item.
  // The title goes to the item with each edit, which is why DoSave below does not set it.
  QObject::connect(edTitle, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (fItem && !fLoading) fItem->SetTitle(text);
  });
  // The artist takes the same direct way as the title.
  QObject::connect(edArtist, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (fItem && !fLoading) fItem->SetArtist(text);
  });
  // Runs when the user presses Return or leaves the field, not on every key, so a half-typed time
  // is left alone.
  QObject::connect(edDuration, &QLineEdit::editingFinished, this, [this] { DurationExit(); });
  QObject::connect(btnColorSelect, &QPushButton::clicked, this, [this] {
    // The dialog needs a real color to start from, so "not set" opens it on black.
    TColor color = fColor == kColorNone ? clBlack : fColor;
    // Set before the dialog opens, so the destructor writes the custom colors even if the dialog
    // is cancelled.
    fCustomColorsUsed = true;
    if (SelectColorWithCustomColors(this, color, fCustomColors)) ShowColor(color);
  });
  // Color changes stay in fColor until DoSave, unlike the icon buttons, which change the item at
  // once.
  QObject::connect(btnColorClear, &QPushButton::clicked, this, [this] { ShowColor(kColorNone); });
  QObject::connect(btnIconSelect, &QPushButton::clicked, this, [this] {
    QStringList patterns;
    // Builds a filter from the formats this Qt installation can read, for instance "*.png *.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
      patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString file = QFileDialog::getOpenFileName(
        this, Tr("Select Icon"), fIconFolder,
        Tr("Pictures") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    // An empty name means the dialog was cancelled. Otherwise the Shift state of the press decides
    // between embedding the file and referring to it.
    if (!file.isEmpty()) SelectIconFile(file, fLastShift);
  });
  QObject::connect(btnIconClear, &QPushButton::clicked, this, [this] {
    if (!fItem) return;
    {
      // Embedded bytes and file name go together as one update. The inner block ends the update
      // before UpdateIconDisplay opens its own read scope on the same item.
      TUpdateScope update(*fItem);
      if (Ref<IInlineData> data = fItem->GetIconData()) data->Clear();
      fItem->SetIconFilename(QString());
    }
    UpdateIconDisplay();
  });
}

TGeneralEditPlaylistItemPageForm::~TGeneralEditPlaylistItemPageForm() {
  // If the color dialog was never opened, the stored custom colors are left untouched.
  if (!fCustomColorsUsed) return;
  if (IInstanceServices* services = GuiServices(Instance()))
    if (const Ref<IConfiguration> config = services->GetConfig())
      config->WriteSectionValues(ccPreferences, kGeneralPageCustomColors,
                                 TStringsAdapter::FromList(fCustomColors));
}

// Only observes: the event is passed on to the base filter, so the button still handles its own
// press afterwards.
bool TGeneralEditPlaylistItemPageForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == btnIconSelect)
      fLastShift = static_cast<QMouseEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier);
    else if (watched == pnlColor)
      btnColorSelect->click();
  }
  return TBaseEditPlaylistItemPageForm::eventFilter(watched, event);
}

bool TGeneralEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>&,
                                                    const Ref<ISerializable>&) {
  return true;
}

// Copies the item into the widgets. Besides filling them it sets two values that DoSave depends
// on: fOriginalDurationText and, through ShowColor, fColor.
void TGeneralEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  // While this is set, the title and artist handlers do not write to the item.
  fLoading = true;
  edTitle->setText(fItem->GetTitle());
  edArtist->setText(fItem->GetArtist());
  cbItemType->setCurrentIndex(int(fItem->GetItemType()));
  // DoSave compares the edit with this text to tell whether the user changed the duration.
  fOriginalDurationText = ItemPageDurationText(fItem->GetDuration());
  edDuration->setText(fOriginalDurationText);
  // Items without this capability show their duration but do not let it be edited; DoSave checks
  // the same capability again.
  edDuration->setEnabled(fItem->GetCapabilities().Contains(picEditDuration));
  edEndType->setText(fItem->GetEndType());
  edDatabaseID->setText(fItem->GetDatabaseID());
  edExternalID->setText(fItem->GetExternalID());
  memComment->setPlainText(fItem->GetComment());
  ShowColor(fItem->GetColor());
  fLoading = false;
  // Reads the icon from the item by itself, so SelectIconFile and the Clear button can use it in
  // the same way.
  UpdateIconDisplay();
}

// Writes the fields that wait for the dialog to be confirmed. Title, artist and icon are missing
// here because their handlers have already stored them.
void TGeneralEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  // Groups the setters below into one update that ends when the method returns.
  TUpdateScope update(*fItem);
  // An index of -1 means that no row is selected; the item then keeps its type.
  if (cbItemType->currentIndex() >= 0)
    fItem->SetItemType(TPlaylistItemType(cbItemType->currentIndex()));
  // A duration of 200.4 seconds is shown as 00:03:20. As long as that text is unchanged nothing is
  // written, and the item keeps its 0.4 seconds.
  if (fItem->GetCapabilities().Contains(picEditDuration) &&
      edDuration->text() != fOriginalDurationText)
    fItem->SetDuration(ParseTimeValue(edDuration->text()));
  fItem->SetEndType(edEndType->text());
  fItem->SetExternalID(edExternalID->text());
  fItem->SetComment(memComment->toPlainText());
  // The attribute list is the Attributes page's: it alone writes it, so that an item edited
  // without that page keeps its attributes.
  fItem->SetColor(fColor);
}

// Parses the typed text and shows it again in the standard format. If that gives the loaded text
// back, DoSave sees no change and keeps the exact duration.
void TGeneralEditPlaylistItemPageForm::DurationExit() {
  // A disabled field holds a duration the user may not edit, so its text is left as loaded.
  if (!edDuration->isEnabled()) return;
  try {
    edDuration->setText(ItemPageDurationText(ParseTimeValue(edDuration->text())));
  } catch (const Exception&) {
    // An overflowing number stays as typed; saving reads it as 0 the same way.
  }
}

void TGeneralEditPlaylistItemPageForm::ItemChange(int details) {
  // Only bit 0 of details concerns this page. Items with pioDontUpdateDuration keep the text that
  // is shown.
  if (!fItem || !(details & 1) || fItem->GetOptions().Contains(pioDontUpdateDuration)) return;
  // The shown text becomes the loaded one, so that OK does not write the whole-second text back
  // over the item's exact duration.
  fOriginalDurationText = ItemPageDurationText(fItem->GetDuration());
  edDuration->setText(fOriginalDurationText);
}

// Keeps the color to be saved and its display in step: fColor, the swatch and the Clear button
// change together. The item itself is not written.
void TGeneralEditPlaylistItemPageForm::ShowColor(TColor color) {
  fColor = color;
  if (color == kColorNone) {
    pnlColor->setAutoFillBackground(false);
    // Taking over the page's own palette removes the color a former swatch left in the label.
    pnlColor->setPalette(palette());
    pnlColor->setText(Tr("(not set)"));
    btnColorClear->setEnabled(false);
  } else {
    SetSwatchColor(pnlColor, color);
    pnlColor->setText(QString());
    btnColorClear->setEnabled(true);
  }
}

// With Shift the picture is loaded into the item's inline data; without it only a path is kept.
// The item changes at once, without waiting for DoSave.
void TGeneralEditPlaylistItemPageForm::SelectIconFile(const QString& fileName, bool shift) {
  if (!fItem) return;
  {
    // Bytes and name must change together, because UpdateIconDisplay prefers the bytes but takes
    // the name as the sign that there is an icon.
    TUpdateScope update(*fItem);
    Ref<IInlineData> data = fItem->GetIconData();
    if (shift) {
      if (data) data->LoadFromFile(fileName);
      // The bare name is stored even though the bytes are embedded: an empty name would count as
      // no icon, and the suffix later serves as the format hint.
      fItem->SetIconFilename(QFileInfo(fileName).fileName());
    } else {
      // Embedded bytes would win over the path in UpdateIconDisplay, so the old ones have to go.
      if (data) data->Clear();
      // Both paths are cleaned first so that doubled separators or "." parts do not spoil the
      // prefix comparison.
      QString name = QDir::cleanPath(fileName);
      const QString folder = QDir::cleanPath(fIconFolder);
      // Case counts on this file system: only a real prefix makes the name relative.
      if (!folder.isEmpty() && name.startsWith(folder + QLatin1Char('/')))
        name = name.mid(folder.size() + 1);
      // With the icon folder /data/icons, the file /data/icons/news/a.png is stored as news/a.png.
      // The file /data/icons2/a.png stays absolute, because the slash is part of the compared
      // prefix.
      fItem->SetIconFilename(name);
    }
  }
  UpdateIconDisplay();
}

// Shows the icon from the embedded bytes if there are some, else from the file. Name and bytes are
// copied first, and decoding works on the copies.
void TGeneralEditPlaylistItemPageForm::UpdateIconDisplay() {
  if (!fItem) return;
  QString name;
  QByteArray inlineBytes;
  {
    // The read scope covers the copying only. Decoding and a possible message box come after it,
    // so the item is not held while the user reads a warning.
    TReadScope read(*fItem);
    name = fItem->GetIconFilename();
    if (Ref<IInlineData> data = fItem->GetIconData(); data && data->HasData())
      inlineBytes = data->AsString();
  }
  // The name decides whether there is an icon; bytes without a name are shown as "(not set)".
  if (name.isEmpty()) {
    imgIcon->clear();
    imgIcon->setText(Tr("(not set)"));
    btnIconClear->setEnabled(false);
    return;
  }
  QImage image;
  if (!inlineBytes.isEmpty()) {
    // The suffix of the stored name is the format hint. If it does not match the content, the
    // second try lets Qt detect the format from the bytes.
    image.loadFromData(inlineBytes, QFileInfo(name).suffix().toLatin1().constData());
    if (image.isNull()) image.loadFromData(inlineBytes);
  } else {
    // The counterpart of SelectIconFile: relative names belong to the icon folder, absolute ones
    // are used as they are.
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(fIconFolder).filePath(name);
    // A reader is used in place of a direct QImage load because it can supply the error text for
    // the warning.
    QImageReader reader(path);
    image = reader.read();
    // A missing file gives no warning, only its name in the label. The offscreen platform is left
    // out because a modal box there would wait for a user who cannot see it.
    if (image.isNull() && QFileInfo::exists(path) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
      QMessageBox::warning(this, windowTitle(), reader.errorString());
  }
  // If no picture could be read, the label shows the file name instead, so the user sees what the
  // item refers to.
  imgIcon->setText(image.isNull() ? name : QString());
  if (!image.isNull())
    imgIcon->setPixmap(
        QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  // Stays enabled when the picture could not be read, so that an unusable name can still be
  // removed.
  btnIconClear->setEnabled(true);
}

// --- Attributes ---

const TClassInfo& TAttributesEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TAttributesEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("Attributes")),
           ClassDescriptionAttribute(QStringLiteral("Attributes")), ClassPriorityAttribute(2)});
  return info;
}

// Hosts the complete attributes editor as a child widget. The page only passes the values in and
// out.
TAttributesEditPlaylistItemPageForm::TAttributesEditPlaylistItemPageForm(
    QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  IInstanceServices* services = GuiServices(Instance());
  // Without services the editor gets a null list of standard attributes.
  Ref<IStandardAttributeList> attributes = services ? services->GetStandardAttributes() : nullptr;
  fEditAttributesForm = new TEditAttributesForm(this, attributes, Instance());
  // The editor's own buttons are hidden because this page fetches the values itself in DoSave.
  fEditAttributesForm->ButtonPanel()->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fEditAttributesForm);
}

bool TAttributesEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>&,
                                                       const Ref<ISerializable>&) {
  // Only present services can switch the page off; without them it is offered for any item.
  IInstanceServices* services = GuiServices(Instance());
  return !services || services->GetFeatures().Contains(vfAttributeEditing);
}

void TAttributesEditPlaylistItemPageForm::DoLoad() {
  fEditAttributesForm->SetValues(fItem->GetAttributes());
  fEditAttributesForm->SetItem(fItem);
}

void TAttributesEditPlaylistItemPageForm::DoSave() {
  // Fills the list the item already has instead of giving it a new one. If the item returns no
  // list, nothing is saved.
  if (Ref<IStrings> attributes = fItem->GetAttributes())
    attributes->Assign(fEditAttributesForm->GetValues());
}

// --- Audio File ---

const TClassInfo& TFileEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TFileEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("File")),
           ClassDescriptionAttribute(QStringLiteral("Audio File")), ClassPriorityAttribute(1)});
  return info;
}

// Builds the file name, age and level fields. The read-only edits are for display; the levels
// change only through Analyze.
TFileEditPlaylistItemPageForm::TFileEditPlaylistItemPageForm(QWidget* owner,
                                                             Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  edFilename = ItemPageEdit(this, "edFilename");
  edBackupFilename = ItemPageEdit(this, "edBackupFilename", true);
  edCacheFilename = ItemPageEdit(this, "edCacheFilename", true);
  layout->addWidget(ItemPageGroup(this, "Filename/URL", edFilename));
  layout->addWidget(
      ItemPageGroup(this, "Backup Filename (managed automatically by database)", edBackupFilename));

  auto* age = new QGroupBox(Tr("Maximum Age"), this);
  auto* ageGrid = new QGridLayout(age);
  edMaxAge = ItemPageEdit(age, "edMaxAge");
  edMaxAge->setMaximumWidth(100);
  edMaxAgeFilename = ItemPageEdit(age, "edMaxAgeFilename");
  ageGrid->addWidget(new QLabel(Tr("Max. age (minutes):"), age), 0, 0);
  ageGrid->addWidget(edMaxAge, 0, 1, Qt::AlignLeft);
  ageGrid->addWidget(new QLabel(Tr("Alternative Filename:"), age), 1, 0);
  ageGrid->addWidget(edMaxAgeFilename, 1, 1);
  auto* note = new QLabel(
      Tr("Player will refuse to load/play the file when the specified file is older than the "
         "number of minutes. Enter an alternative filename to check a different file than the "
         "original file of this playlist item."),
      age);
  note->setWordWrap(true);
  ageGrid->addWidget(note, 2, 0, 1, 2);
  ageGrid->setColumnStretch(1, 1);
  layout->addWidget(age);
  layout->addWidget(
      ItemPageGroup(this, "Cache Filename (managed automatically by database)", edCacheFilename));

  auto* levels = new QGroupBox(Tr("Audio Levels"), this);
  auto* levelRow = new QHBoxLayout(levels);
  edLevelPeak = ItemPageEdit(levels, "edLevelPeak", true);
  edLevelTruePeak = ItemPageEdit(levels, "edLevelTruePeak", true);
  edLevelLoudness = ItemPageEdit(levels, "edLevelLoudness", true);
  for (auto [caption, edit] :
       {std::pair{"Peak:", edLevelPeak}, std::pair{"True Peak:", edLevelTruePeak},
        std::pair{"R128 Loudness:", edLevelLoudness}}) {
    levelRow->addWidget(new QLabel(Tr(caption), levels));
    edit->setMaximumWidth(80);
    levelRow->addWidget(edit);
  }
  btnRescan = new QPushButton(Tr("Analyze"), levels);
  btnRescan->setObjectName(QStringLiteral("btnRescan"));
  levelRow->addWidget(btnRescan);
  levelRow->addStretch();
  layout->addWidget(levels);
  layout->addStretch();

  // These edits hold plain text fields and are paired with their field names. The maximum age is
  // left out because 0 has to appear as an empty edit, which DoLoad and DoSave take care of.
  fLinkedControls = {{edFilename, QStringLiteral("Filename")},
                     {edBackupFilename, QStringLiteral("BackupFilename")},
                     {edMaxAgeFilename, QStringLiteral("MaxAgeFilename")},
                     {edCacheFilename, QStringLiteral("CacheFilename")}};
  QObject::connect(btnRescan, &QPushButton::clicked, this, [this] {
    // A file that cannot be read is reported; the page stays as it was.
    try {
      // Exceptions must not leave a slot and run into Qt's event loop, so those of type Exception
      // end here as a message.
      Analyze();
    } catch (const Exception& e) {
      QMessageBox::warning(this, Tr("Analyze"), e.Message());
    }
  });
}

// The page goes by the interface the item implements; a null item gives false as well.
bool TFileEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                 const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<IFilePlaylistItem>(item) != nullptr;
}

void TFileEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  const int maxAge = fItem->GetField(QStringLiteral("MaxAge")).toInt();
  // An age of 0 means no limit is entered, so it appears as an empty field.
  edMaxAge->setText(maxAge != 0 ? QString::number(maxAge) : QString());
  ShowLevels();
}

void TFileEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  bool ok = false;
  const int maxAge = edMaxAge->text().trimmed().toInt(&ok);
  // Empty or non-numeric text is stored as 0: "90" gives 90, while "90 min" gives 0.
  fItem->SetField(QStringLiteral("MaxAge"), ok ? maxAge : 0);
}

// Reads the levels from the item again, so it serves both loading and the end of Analyze.
void TFileEditPlaylistItemPageForm::ShowLevels() {
  Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr;
  if (!file) return;
  const std::pair<TLevelType, QLineEdit*> levels[] = {
      {ltPeak, edLevelPeak}, {ltTruePeak, edLevelTruePeak}, {ltLoudness, edLevelLoudness}};
  for (const auto& [type, edit] : levels) {
    const float level = file->GetLevel(type);
    // kLevelNotMeasured is a marker, not a level, and leaves the field blank. A real level is
    // shown with one decimal, so -9.53 appears as -9.5.
    edit->setText(level == kLevelNotMeasured ? QString()
                                             : QString::asprintf("%.1f", double(level)));
  }
}

// Measures the file and stores the three levels in the item straight away, not in DoSave. Errors
// leave as exceptions and are shown by the button's handler.
void TFileEditPlaylistItemPageForm::Analyze() {
  Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr;
  if (!file) return;
  btnRescan->setEnabled(false);
  // The destructor enables the button again on every way out, including the exceptions thrown
  // below.
  struct TEnableAgain {
    QPushButton* button;
    ~TEnableAgain() { button->setEnabled(true); }
  } enableAgain{btnRescan};
  IInstanceServices* services = GuiServices(Instance());
  // A missing service, factory or analyzer all end in the same message: each step passes null on
  // to the check below.
  IFactory* factory = services ? services->GetFactory() : nullptr;
  auto analyzer = factory ? std::dynamic_pointer_cast<ILoudnessAnalyzer>(factory->CreateObject(
                                QString::fromLatin1(ILoudnessAnalyzer::IID), 0))
                          : nullptr;
  if (!analyzer) throw EMessage(Tr("No loudness analyzer is available."));
  auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Analyze"), 100, true);
  TLoudnessInfo info;
  // Runs before the item is touched, so an exception here leaves the old levels in place.
  analyzer->AnalyzeFile(file->CreateFileData(), info, progress);
  {
    // The three levels belong to one measurement and are written as one update.
    TUpdateScope update(*fItem);
    file->SetLevel(ltPeak, info.Levels[ltPeak]);
    file->SetLevel(ltTruePeak, info.Levels[ltTruePeak]);
    file->SetLevel(ltLoudness, info.Levels[ltLoudness]);
  }
  ShowLevels();
}

// --- Stream ---

const TClassInfo& TStreamEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TStreamEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("Stream")),
           ClassDescriptionAttribute(QStringLiteral("Stream")), ClassPriorityAttribute(1)});
  return info;
}

// Builds the stream fields and couples the timeout edit with its arrows. There is no load or save
// of its own: the three edits are listed in fLinkedControls.
TStreamEditPlaylistItemPageForm::TStreamEditPlaylistItemPageForm(QWidget* owner,
                                                                 Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  edURL = ItemPageEdit(this, "edURL");
  layout->addWidget(ItemPageGroup(this, "Stream URL", edURL));
  auto* settings = new QGroupBox(Tr("Settings"), this);
  auto* grid = new QGridLayout(settings);
  edTimeout = ItemPageEdit(settings, "edTimeout");
  edTimeout->setMaximumWidth(80);
  // Only the arrows of this spin box are meant to be seen. Its number is drawn transparent, and
  // edTimeout beside it shows the value.
  udTimeout = new QSpinBox(settings);
  udTimeout->setObjectName(QStringLiteral("udTimeout"));
  udTimeout->setRange(0, 100);
  udTimeout->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  udTimeout->setMaximumWidth(24);
  udTimeout->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  edFadeIn = ItemPageEdit(settings, "edFadeIn");
  edFadeIn->setMaximumWidth(80);
  auto* timeoutRow = new QHBoxLayout;
  timeoutRow->setSpacing(0);
  timeoutRow->addWidget(edTimeout);
  timeoutRow->addWidget(udTimeout);
  timeoutRow->addSpacing(8);
  timeoutRow->addWidget(new QLabel(Tr("(0 = retry forever)"), settings));
  timeoutRow->addStretch();
  grid->addWidget(new QLabel(Tr("Reconnect timeout after lost connection:"), settings), 0, 0);
  grid->addLayout(timeoutRow, 0, 1);
  grid->addWidget(new QLabel(Tr("Fade in duration (seconds):"), settings), 1, 0);
  grid->addWidget(edFadeIn, 1, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  layout->addWidget(settings);
  layout->addStretch();
  fLinkedControls = {{edURL, QStringLiteral("URL")},
                     {edTimeout, QStringLiteral("Timeout")},
                     {edFadeIn, QStringLiteral("FadeIn")}};
  // The up-down and the edit show one number: each follows the other.
  QObject::connect(edTimeout, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // While the text is empty or no number, the arrows keep their last position.
    if (!ok) return;
    // The spin box limits its value to 0 to 100. Without the blocker, typing 250 would report 100
    // back and overwrite the text during typing.
    const QSignalBlocker block(udTimeout);
    udTimeout->setValue(value);
  });
  // Setting the text triggers the handler above, which sets the same value with signals blocked,
  // so the exchange stops there.
  QObject::connect(udTimeout, &QSpinBox::valueChanged, this,
                   [this](int value) { edTimeout->setText(QString::number(value)); });
}

bool TStreamEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                   const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<IStreamPlaylistItem>(item) != nullptr;
}

// --- Live Feed ---

const TClassInfo& TLiveFeedEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TLiveFeedEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("LiveFeed")),
           ClassDescriptionAttribute(QStringLiteral("Live Feed")), ClassPriorityAttribute(1)});
  return info;
}

TLiveFeedEditPlaylistItemPageForm::TLiveFeedEditPlaylistItemPageForm(QWidget* owner,
                                                                     Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  auto* settings = new QGroupBox(Tr("Settings"), this);
  auto* grid = new QGridLayout(settings);
  edDelay = ItemPageEdit(settings, "edDelay");
  edDelay->setMaximumWidth(80);
  cbRecordDevice = new QComboBox(settings);
  cbRecordDevice->setObjectName(QStringLiteral("cbRecordDevice"));
  // Inputs are numbered from 1 but rows from 0: input 1 is row 0 and input 8 is row 7. Load and
  // save shift by one accordingly.
  for (int i = 1; i <= 8; ++i)
    cbRecordDevice->addItem(FillS(Tr("Live Feed Input %d"), {QString::number(i)}));
  edFadeIn = ItemPageEdit(settings, "edFadeIn");
  edFadeIn->setMaximumWidth(80);
  grid->addWidget(new QLabel(Tr("Delay (seconds):"), settings), 0, 0);
  grid->addWidget(edDelay, 0, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(Tr("Record device:"), settings), 1, 0);
  grid->addWidget(cbRecordDevice, 1, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(Tr("Fade in duration (seconds):"), settings), 2, 0);
  grid->addWidget(edFadeIn, 2, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  layout->addWidget(settings);
  layout->addStretch();
  // Only the fade-in is a plain text field. Delay and record device are converted in DoLoad and
  // DoSave.
  fLinkedControls = {{edFadeIn, QStringLiteral("FadeIn")}};
}

bool TLiveFeedEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                     const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(item) != nullptr;
}

void TLiveFeedEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  // The cast result is used without a check, so this page must only be given items that
  // SupportsItem accepted.
  auto feed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(fItem);
  // A device index of 0 gives row -1, which selects nothing; saving adds 1 and stores 0 again.
  cbRecordDevice->setCurrentIndex(feed->GetRecordDeviceIndex() - 1);
  const TTimeValue delay = feed->GetDelay();
  // No delay is shown as an empty field, which ItemPageFloat reads back as 0.
  edDelay->setText(delay > 0 ? ItemPageDelayText(delay) : QString());
}

void TLiveFeedEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  auto feed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(fItem);
  // Groups the device and the delay into one update; the base class has done its saving before.
  TUpdateScope update(*fItem);
  feed->SetRecordDeviceIndex(cbRecordDevice->currentIndex() + 1);
  // Accepts the decimal sign of the user's locale as well as a point; text that is no number sets
  // the delay to 0.
  feed->SetDelay(ItemPageFloat(edDelay->text()));
}

}  // namespace velora
