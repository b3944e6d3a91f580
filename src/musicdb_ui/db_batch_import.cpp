/*
 * Cuts loaded playlists into hour playlists and runs the dialog that previews and stores them.
 * SplitPlaylists does the cutting and works on new playlists filled with copies, so the dialog can
 * run it again and again on the same inputs. Generate reads the fields, replaces fOutputs with a
 * fresh result and enables OK if there is something to store; accept then hands fOutputs to
 * SaveHourPlaylists. The two views each show one playlist of their own, into which ShowInput and
 * ShowOutput copy whichever input or output is selected. Fields changed after Generate do not
 * affect fOutputs until it runs again.
 */
#include "musicdb_ui/db_batch_import.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/item_types.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "musicdb/db_connection.h"
#include "musicdb_ui/db_playlist_views.h"
#include "musicdb_ui/db_save_playlists.h"

namespace velora {

namespace {

// The slot's minutes and seconds are left out, so comparing hours works even for a slot that is
// not on the hour.
int HourOf(TDateTime value) { return DecodeDateTime(value).Hour; }

}  // namespace

// smNone and smAutomatic return early. The other modes walk the items of all inputs in one pass
// and differ only in when they open a new output.
TDBSlotPlaylists SplitPlaylists(const std::vector<Ref<IPlaylist>>& inputs, TDateTime firstSlot,
                                TPlaylistSplitMode mode, TTimeValue splitDuration, const QString& splitText,
                                const Ref<IInstanceData>& instance) {
  // Open outputs are reached through outputs.back(), so it must not be called before the first one
  // has been added; the branches below see to that.
  TDBSlotPlaylists outputs;
  IFactory& factory = FactoryOf(instance);
  auto newOutput = [&](TDateTime slot) {
    Ref<IPlaylist> playlist = factory.CreatePlaylist();
    playlist->SetBaseTime(slot);
    outputs.push_back({slot, playlist});
  };
  // Whole hours are counted in seconds, so that an hour added to a slot stays on the hour.
  TDateTime cursor = firstSlot;
  // The cursor is the slot of the next output, so it moves on right after each one. Starting at
  // 22:00, three calls give 22:00, 23:00 and 00:00 of the next day.
  auto addOutput = [&] {
    newOutput(cursor);
    cursor = TimeValueToDateTime(std::round(DateTimeToTimeValue(cursor)) + 3600);
  };
  // Items are cloned because the inputs stay on show and may be split again with another rule;
  // changing or moving the originals would spoil the next run.
  auto copyOf = [](const Ref<IPlaylistItem>& item) {
    return std::dynamic_pointer_cast<IPlaylistItem>(item->Clone());
  };

  // Each input keeps its own output here, even an empty one, while in the item-wise modes an empty
  // input adds nothing.
  if (mode == smNone) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      // The slot is computed from the first one rather than through the cursor: with a first slot
      // at 06:00, input 2 lands at 08:00.
      newOutput(TimeValueToDateTime(std::round(DateTimeToTimeValue(firstSlot)) + 3600.0 * double(i)));
      outputs.back().Playlist->Copy(inputs[i]);
      // Set once more after Copy, so that the output starts at its slot whatever base time the
      // input had.
      outputs.back().Playlist->SetBaseTime(outputs.back().Slot);
    }
    return outputs;
  }
  if (mode == smAutomatic) return outputs;

  const QString lowerText = splitText.toLower();
  // Declared outside the loop over the inputs, so an output that is not yet full goes on filling
  // with the items of the next input.
  bool startNew = true;
  for (const Ref<IPlaylist>& input : inputs) {
    for (int i = 0; i < input->GetCount(); ++i) {
      const Ref<IPlaylistItem> item = input->GetItem(i);
      switch (mode) {
        case smDuration: {
          // The item goes in whole and the length is checked afterwards. With a split of 1:00:00
          // and items of 40, 30 and 20 minutes, the first two share an output of 70 minutes and
          // the third opens the next one. A split duration of zero gives every item its own
          // output.
          if (startNew) addOutput();
          const Ref<IPlaylist>& last = outputs.back().Playlist;
          last->Add(copyOf(item));
          startNew = last->GetDuration() >= splitDuration;
          break;
        }
        case smFixedTime: {
          Ref<IPlaylistItem> copy = copyOf(item);
          const TTiming timing = copy->GetTiming();
          // Rounding to whole seconds keeps a tiny fraction in the stored day value from hiding a
          // full hour. 10:00:00 gives 36000, which 3600 divides; 10:00:01 gives 36001 and does not
          // cut.
          const int seconds = int(std::lround(DateTimeToTimeValue(copy->GetFixTime()))) % 86400;
          if ((timing == timHard || timing == timSoft) && seconds % 3600 == 0) {
            // The cursor moves forward in whole hours until the hour matches, at most 23 steps. If
            // it stands at 11:00 after an output for 10:00, a second item fixed at 10:00 gets the
            // slot 10:00 of the next day.
            const int hour = seconds / 3600;
            while (HourOf(cursor) != hour) cursor = TimeValueToDateTime(std::round(DateTimeToTimeValue(cursor)) + 3600);
            addOutput();
            // The slot now stands for this time, so the copy becomes a normal item without a fix
            // time. The input's item keeps its timing.
            copy->SetTiming(timNormal);
            // Items ahead of the first full-hour item still need an output; they go into one at
            // the first slot.
            copy->SetFixTime(0);
          } else if (outputs.empty()) {
            addOutput();
          }
          // The metadata is looked up by position in the input, so i must still be the item's
          // index there.
          outputs.back().Playlist->AddWithMetadata(copy, input->GetMetadata(i));
          break;
        }
        case smTitle:
        case smExactTitle: {
          // The matching item itself becomes the first one of the new output. Items before the
          // first match are collected in an output at the first slot.
          const QString title = item->GetTitle();
          const bool match = mode == smTitle ? title.toLower().contains(lowerText) : title == splitText;
          if (match || outputs.empty()) addOutput();
          outputs.back().Playlist->Add(copyOf(item));
          break;
        }
        default: break;
      }
    }
  }
  return outputs;
}

}  // namespace velora

namespace velora {

namespace {

// The constructor reads from this section and accept writes to it, so the key names in both places
// have to stay the same.
const QString kImportSection = QStringLiteral("PlaylistImport");

// In a dialog Qt makes push buttons auto-default, and Enter in a field could then press one of
// these. Turning that off leaves Enter to the buttons of the button box.
QPushButton* SmallButton(QWidget* parent, const QString& caption, const char* name) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The order matters: the combo boxes are filled and preset before their signals are connected, and
// the first display is then made by hand at the end.
TDBBatchPlaylistImportForm::TDBBatchPlaylistImportForm(QWidget* owner, int subPlaylist, TDateTime firstSlot,
                                                       std::vector<Ref<IPlaylist>> inputs,
                                                       Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : QDialog(owner), fInputs(std::move(inputs)), fDatabase(std::move(database)), fInstance(std::move(instance)) {
  // Refused before any widget is built, so the rest can count on an input at index 0.
  if (fInputs.empty()) throw EMessage(Tr("No playlists."));
  setObjectName(QStringLiteral("DBBatchPlaylistImportForm"));
  setWindowTitle(Tr("Playlist Import"));
  IConfiguration& config = GuiConfig(fInstance);
  auto* layout = new QHBoxLayout(this);

  auto* input = new QGroupBox(Tr("Input"), this);
  auto* inputLayout = new QVBoxLayout(input);
  lblLoaded = new QLabel(FillS(Tr("%d playlists have been loaded"), {QString::number(fInputs.size())}), input);
  lblLoaded->setObjectName(QStringLiteral("lblLoaded"));
  inputLayout->addWidget(lblLoaded);
  auto* inputRow = new QHBoxLayout();
  btnInputPrevious = SmallButton(input, QStringLiteral("<"), "btnInputPrevious");
  cbInput = new QComboBox(input);
  cbInput->setObjectName(QStringLiteral("cbInput"));
  for (size_t i = 0; i < fInputs.size(); ++i) cbInput->addItem(FillS(Tr("Playlist %d"), {QString::number(i + 1)}));
  btnInputNext = SmallButton(input, QStringLiteral(">"), "btnInputNext");
  inputRow->addWidget(btnInputPrevious);
  inputRow->addWidget(cbInput, 1);
  inputRow->addWidget(btnInputNext);
  inputLayout->addLayout(inputRow);
  vtInput = new TDBTextPlaylistTreeView(input, fInstance, QStringLiteral("DBBatchImportInput"), fDatabase);
  vtInput->setObjectName(QStringLiteral("vtInput"));
  vtInput->SetPlaylistOptions({});
  inputLayout->addWidget(vtInput, 1);
  layout->addWidget(input, 1);

  auto* output = new QGroupBox(Tr("Output"), this);
  auto* outputLayout = new QVBoxLayout(output);
  auto* form = new QFormLayout();
  // Labels above their fields: beside the input side the dialog then fits a 1280 x 720 screen
  // at twice the scale.
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  auto* firstRow = new QHBoxLayout();
  dtFirstDay = new QDateEdit(DateTimeToDate(firstSlot), output);
  dtFirstDay->setObjectName(QStringLiteral("dtFirstDay"));
  dtFirstDay->setCalendarPopup(true);
  cbFirstHour = new QComboBox(output);
  cbFirstHour->setObjectName(QStringLiteral("cbFirstHour"));
  // A time of day is a fraction of a day, so 18 / 24.0 = 0.75 shows as 18:00 in the user's format.
  // The entry's index is the hour, which Generate relies on.
  for (int hour = 0; hour < 24; ++hour)
    cbFirstHour->addItem(FormatDateTimeEx(UserFormatSettings().ShortTimeFormat, hour / 24.0));
  cbFirstHour->setCurrentIndex(DecodeDateTime(firstSlot).Hour);
  firstRow->addWidget(dtFirstDay);
  firstRow->addWidget(cbFirstHour);
  form->addRow(Tr("First day and hour:"), firstRow);
  auto* splitRow = new QHBoxLayout();
  cbSplit = new QComboBox(output);
  cbSplit->setObjectName(QStringLiteral("cbSplit"));
  // The entries follow the order of the enum, and both the preset below and Mode() take the index
  // as the enum value. This needs smAutomatic to be 0 and the modes to have no gaps.
  for (int mode = smAutomatic; mode <= smExactTitle; ++mode)
    cbSplit->addItem(TEnum<TPlaylistSplitMode>::ToCaption(TPlaylistSplitMode(mode)));
  // Without a stored choice the key of smNone is read, which leaves the inputs uncut.
  TPlaylistSplitMode mode = smNone;
  TEnum<TPlaylistSplitMode>::TryFromKey(
      config.ReadString(ccPreferences, kImportSection, QStringLiteral("Split"), TEnum<TPlaylistSplitMode>::ToKey(smNone)),
      mode);
  cbSplit->setCurrentIndex(int(mode));
  tmSplitDuration = new QTimeEdit(output);
  tmSplitDuration->setObjectName(QStringLiteral("tmSplitDuration"));
  tmSplitDuration->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  tmSplitDuration->setTime(QTime(1, 0));
  // A stored text that does not parse gives an invalid time, and the one hour set above stays.
  const QTime stored = QTime::fromString(
      config.ReadString(ccPreferences, kImportSection, QStringLiteral("SplitDuration"), QStringLiteral("01:00:00")),
      QStringLiteral("HH:mm:ss"));
  if (stored.isValid()) tmSplitDuration->setTime(stored);
  edSplitText = new QLineEdit(config.ReadString(ccPreferences, kImportSection, QStringLiteral("SplitText"), QString()),
                              output);
  edSplitText->setObjectName(QStringLiteral("edSplitText"));
  btnGenerate = SmallButton(output, Tr("Apply/Generate"), "btnGenerate");
  splitRow->addWidget(cbSplit);
  splitRow->addWidget(tmSplitDuration);
  splitRow->addWidget(edSplitText, 1);
  splitRow->addWidget(btnGenerate);
  form->addRow(Tr("Split input playlist by:"), splitRow);
  outputLayout->addLayout(form);
  lblGenerated = new QLabel(output);
  lblGenerated->setObjectName(QStringLiteral("lblGenerated"));
  outputLayout->addWidget(lblGenerated);
  auto* outputRow = new QHBoxLayout();
  btnOutputPrevious = SmallButton(output, QStringLiteral("<"), "btnOutputPrevious");
  cbOutput = new QComboBox(output);
  cbOutput->setObjectName(QStringLiteral("cbOutput"));
  btnOutputNext = SmallButton(output, QStringLiteral(">"), "btnOutputNext");
  outputRow->addWidget(btnOutputPrevious);
  outputRow->addWidget(cbOutput, 1);
  outputRow->addWidget(btnOutputNext);
  outputLayout->addLayout(outputRow);
  vtOutput = new TDBTextPlaylistTreeView(output, fInstance, QStringLiteral("DBBatchImportOutput"), fDatabase);
  vtOutput->setObjectName(QStringLiteral("vtOutput"));
  vtOutput->SetPlaylistOptions({});
  outputLayout->addWidget(vtOutput, 1);
  pnlSubPlaylist = new QWidget(output);
  auto* subRow = new QFormLayout(pnlSubPlaylist);
  subRow->setContentsMargins(0, 0, 0, 0);
  cbSubPlaylist = new QComboBox(pnlSubPlaylist);
  cbSubPlaylist->setObjectName(QStringLiteral("cbSubPlaylist"));
  Ref<IStrings> subPlaylists = fDatabase->GetSubPlaylists();
  // The list may be null, which the loop condition covers; the box then stays empty.
  for (int i = 0; subPlaylists && i < subPlaylists->GetCount(); ++i) cbSubPlaylist->addItem(subPlaylists->GetItem(i));
  // The inner max keeps the upper bound from falling to -1 for an empty box, since std::clamp
  // needs a low bound that is not above the high one.
  cbSubPlaylist->setCurrentIndex(std::clamp(subPlaylist, 0, std::max(cbSubPlaylist->count() - 1, 0)));
  subRow->addRow(Tr("Load into subplaylist"), cbSubPlaylist);
  // With one subplaylist or none there is nothing to choose. The hidden box still supplies the
  // index in accept, where -1 becomes 0.
  pnlSubPlaylist->setVisible(cbSubPlaylist->count() > 1);
  outputLayout->addWidget(pnlSubPlaylist);
  auto* buttons = new QDialogButtonBox(output);
  btnOK = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // Stays off until Generate has produced at least one output.
  btnOK->setEnabled(false);
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outputLayout->addWidget(buttons);
  layout->addWidget(output, 1);

  // The views get these two playlists once and keep them; later only their contents are exchanged.
  fInputShown = FactoryOf(fInstance).CreatePlaylist();
  vtInput->SetList(fInputShown);
  fOutputShown = FactoryOf(fInstance).CreatePlaylist();
  vtOutput->SetList(fOutputShown);
  connect(cbInput, &QComboBox::currentIndexChanged, this, &TDBBatchPlaylistImportForm::ShowInput);
  connect(btnInputPrevious, &QPushButton::clicked, this, [this] { cbInput->setCurrentIndex(cbInput->currentIndex() - 1); });
  connect(btnInputNext, &QPushButton::clicked, this, [this] { cbInput->setCurrentIndex(cbInput->currentIndex() + 1); });
  connect(cbOutput, &QComboBox::currentIndexChanged, this, &TDBBatchPlaylistImportForm::ShowOutput);
  connect(btnOutputPrevious, &QPushButton::clicked, this,
          [this] { cbOutput->setCurrentIndex(cbOutput->currentIndex() - 1); });
  connect(btnOutputNext, &QPushButton::clicked, this, [this] { cbOutput->setCurrentIndex(cbOutput->currentIndex() + 1); });
  connect(cbSplit, &QComboBox::currentIndexChanged, this, &TDBBatchPlaylistImportForm::ModeChanged);
  connect(btnGenerate, &QPushButton::clicked, this, [this] { Generate(); });
  // The input box already chose its first entry while it was being filled, before the connection
  // existed, so no signal will bring up the first input. The -1 empties the output view and turns
  // off its buttons.
  ShowInput(0);
  ShowOutput(-1);
  ModeChanged();
}

// The widgets have the dialog or a box inside it as parent, so Qt deletes them along with it.
TDBBatchPlaylistImportForm::~TDBBatchPlaylistImportForm() = default;

// An index of -1, meaning no selection, is taken as the first mode.
TPlaylistSplitMode TDBBatchPlaylistImportForm::Mode() const {
  return TPlaylistSplitMode(std::max(cbSplit->currentIndex(), 0));
}

// Shows just the field that the mode reads: the duration for smDuration, the text for the two
// title modes, neither for the rest.
void TDBBatchPlaylistImportForm::ModeChanged() {
  tmSplitDuration->setVisible(Mode() == smDuration);
  edSplitText->setVisible(Mode() == smTitle || Mode() == smExactTitle);
}

// The buttons are switched off at either end, which keeps the index plus or minus one in their
// handlers within the list.
void TDBBatchPlaylistImportForm::ShowInput(int index) {
  if (index < 0 || size_t(index) >= fInputs.size()) return;
  fInputShown->Copy(fInputs[size_t(index)]);
  btnInputPrevious->setEnabled(index > 0);
  btnInputNext->setEnabled(size_t(index) + 1 < fInputs.size());
}

// An index outside the outputs, such as -1 when there are none, clears the view instead of leaving
// the previous playlist on show.
void TDBBatchPlaylistImportForm::ShowOutput(int index) {
  if (index < 0 || size_t(index) >= fOutputs.size()) {
    fOutputShown->Clear();
  } else {
    fOutputShown->Copy(fOutputs[size_t(index)].Playlist);
  }
  btnOutputPrevious->setEnabled(index > 0);
  btnOutputNext->setEnabled(index >= 0 && size_t(index) + 1 < fOutputs.size());
}

// A refusal returns before fOutputs is touched, so the result of an earlier run stays on show and
// can still be stored.
bool TDBBatchPlaylistImportForm::Generate() {
  const TPlaylistSplitMode mode = Mode();
  if ((mode == smTitle || mode == smExactTitle) && edSplitText->text().isEmpty()) {
    QMessageBox::warning(this, windowTitle(), Tr("Please enter some text to be used for splitting."));
    edSplitText->setFocus();
    return false;
  }
  if (mode == smAutomatic) {
    // The automatic rule belongs to the import profiles, which know the other system's log; here
    // it has nothing to go by, and generating with it would quietly give no playlist.
    QMessageBox::warning(this, windowTitle(),
                         FillS(Tr("The split mode \"%s\" has no rule in this dialog. Please choose another one."),
                               {cbSplit->currentText()}));
    return false;
  }
  // The hour is added as a fraction of a day: hour 15 adds 0.625.
  const TDateTime first = EncodeDate(dtFirstDay->date()) + std::max(cbFirstHour->currentIndex(), 0) / 24.0;
  const QTime duration = tmSplitDuration->time();
  fOutputs = SplitPlaylists(fInputs, first, mode, duration.msecsSinceStartOfDay() / 1000.0, edSplitText->text(),
                            fInstance);
  // Clearing and refilling the box would send index changes and copy playlists into the view while
  // the list is half built. With the signals blocked, ShowOutput has to be called by hand below.
  const QSignalBlocker block(cbOutput);
  cbOutput->clear();
  for (const TDBSlotPlaylist& output : fOutputs) cbOutput->addItem(FormatDateTimeEx(QStringLiteral("dddddd t"), output.Slot));
  cbOutput->setCurrentIndex(fOutputs.empty() ? -1 : 0);
  ShowOutput(fOutputs.empty() ? -1 : 0);
  lblGenerated->setText(FillS(Tr("%d playlists have been generated"), {QString::number(fOutputs.size())}));
  btnOK->setEnabled(!fOutputs.empty());
  return true;
}

// Replaces the plain closing of the dialog: it closes only after the outputs have been stored.
void TDBBatchPlaylistImportForm::accept() {
  IConfiguration& config = GuiConfig(fInstance);
  // The choices are written before the saving, so they are remembered even if it fails or is
  // cancelled.
  config.WriteString(ccPreferences, kImportSection, QStringLiteral("Split"), TEnum<TPlaylistSplitMode>::ToKey(Mode()));
  config.WriteString(ccPreferences, kImportSection, QStringLiteral("SplitDuration"),
                     tmSplitDuration->time().toString(QStringLiteral("HH:mm:ss")));
  config.WriteString(ccPreferences, kImportSection, QStringLiteral("SplitText"), edSplitText->text());
  TSavePlaylistsResult result;
  // An exception must not pass out into Qt's event handling. It is shown, and the dialog stays
  // open with its outputs for another try.
  try {
    // The outputs are new hours: a slot that already holds a playlist is asked for, never
    // overwritten unasked.
    result = SaveHourPlaylists(fDatabase, std::max(cbSubPlaylist->currentIndex(), 0), fOutputs, false, fInstance);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  // Cancelling the saving returns to the open dialog.
  if (result.Cancelled) return;
  QDialog::accept();
}

}  // namespace velora
