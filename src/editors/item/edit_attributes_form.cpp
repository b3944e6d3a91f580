/*
 * Fills an item's attribute editor from name=value lines and reads it back as a new list. The
 * constructor creates the controls from the definitions and ties each definition to its widgets in
 * a TAttributeInfo; layout, reset, filling and reading then walk that one vector and branch on the
 * kind or the widget type. A track ID field can also be filled by an online search: LookUpTrackID
 * starts a pool worker that shares a TLookupState with the form and posts its answer to
 * LookupDone. fLookup is set while a search runs, and CancelLookup cuts the form loose from it on
 * hiding or destruction.
 */
#include "editors/item/edit_attributes_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimeEdit>
#include <QHideEvent>
#include <QMessageBox>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <mutex>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "application/net_clients.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/select_single_item_form.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

constexpr int kAttrMargin = 8;
// A minimum: LayoutControls makes a row taller when the control's size hint asks for more.
constexpr int kAttrRowHeight = 21;
constexpr int kAttrMemoHeight = 100;
// Caps the label column, so one long attribute name cannot push the controls far to the right.
constexpr int kAttrMaxLabelWidth = 120;
// Left edge of the second control, relative to the first: the fixed width of 100 plus the margin
// of 8.
constexpr int kAttrSecondOffset = 108;

// The whole part of a TDateTime counts days, the fraction is the time of day; floor drops the time
// before the conversion.
QDate AttrDateOf(TDateTime value) { return DateTimeToDate(std::floor(value)); }

// Turns the day fraction into milliseconds, so .75 gives 64800000, which is 18:00. Rounding can
// reach 86400000 for a value just short of midnight, which QTime does not accept; the modulo turns
// that into 00:00.
QTime AttrTimeOf(TDateTime value) {
  const double fraction = value - std::floor(value);
  return QTime::fromMSecsSinceStartOfDay(int(std::lround(fraction * 86400000.0)) % 86400000);
}

// The way back from AttrTimeOf: 06:00 is 21600000 ms, which gives 0.25, ready to be added to a
// whole day number.
TDateTime AttrTimeValue(const QTime& time) { return time.msecsSinceStartOfDay() / 86400000.0; }

// GetValue writes the translated word, so that one must be recognised; the plain "yes" and "1" are
// accepted whatever the interface language. The comparison is case-sensitive.
bool AttrIsYes(const QString& value) {
  return value == Tr("yes") || value == QLatin1String("yes") || value == QLatin1String("1");
}

// The online search service that knows the track IDs; the address is a setting so that a studio
// (and the tests) can point it elsewhere.
const QString kTrackLookupSection = QStringLiteral("TrackLookup");
const QString kTrackLookupDefaultAddress = QStringLiteral("https://itunes.apple.com");
constexpr int kTrackLookupTimeoutMs = 10000;

// An instance that offers no services, or services without a configuration, leads to the default
// address instead of an error.
QString TrackLookupAddress(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  return config ? config->ReadString(ccMain, kTrackLookupSection, QStringLiteral("Address"),
                                     kTrackLookupDefaultAddress)
                : kTrackLookupDefaultAddress;
}

// The search request for an item: "/search" below the service's address, the item's artist and
// title as the search term.
QString TrackLookupURL(const QString& address, const QString& artist, const QString& title) {
  QUrl url(address);
  QString path = url.path();
  // Keeps a path in the configured address: ".../api" becomes ".../api/search", and an address
  // without a path gets "/search".
  if (!path.endsWith(u'/')) path += u'/';
  url.setPath(path + QStringLiteral("search"));
  QUrlQuery query;
  // The term is encoded before QUrlQuery sees it, because QUrlQuery leaves a plus sign as it is
  // and servers commonly read that as a space. Artist "A&B" with title "C+D" is sent as
  // term=A%26B%20C%2BD.
  query.addQueryItem(QStringLiteral("term"),
                     QString::fromLatin1(QUrl::toPercentEncoding(artist + u' ' + title)));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

// The songs of the service's answer as lines "trackId=artist - track (collection)".
Ref<IStrings> TrackLookupMatches(const QString& reply) {
  Ref<IPersistentArray> results;
  // A reply without the array counts as broken and ends up in LookupDone's "Invalid reply"
  // message, whereas an empty array gives an empty list and "No matches found."
  if (!JSONToPersistentStorage(reply)->AsObject()->FindArray(QStringLiteral("results"), results))
    throw EMessage(QStringLiteral("results not found in JSON"));
  Ref<IStrings> lines = TStringsAdapter::Create();
  for (int i = 0; i < results->GetCount(); ++i) {
    Ref<IPersistentObject> result = results->GetItem(i)->AsObject();
    // Both fields must match, so results of another type, or tracks that are not songs, are passed
    // over.
    if (result->FindString(QStringLiteral("wrapperType"), {}) != QLatin1String("track") ||
        result->FindString(QStringLiteral("kind"), {}) != QLatin1String("song"))
      continue;
    // The ID is the name and the readable text the value: LookupDone shows the values and takes
    // the name at the chosen index.
    lines->AddValue(result->FindString(QStringLiteral("trackId"), {}),
                    FillS(QStringLiteral("%s - %s (%s)"),
                          {result->FindString(QStringLiteral("artistName"), {}),
                           result->FindString(QStringLiteral("trackName"), {}),
                           result->FindString(QStringLiteral("collectionName"), {})}));
  }
  return lines;
}

// The search's client: the transfer ends as soon as the editor no longer waits for it.
class TTrackLookupClient : public TIdHTTPEx {
 public:
  explicit TTrackLookupClient(const std::atomic<bool>& canceled)
      : TIdHTTPEx(nullptr, true, kTrackLookupTimeoutMs), fCanceled(canceled) {}

 protected:
  bool DoWork(int64_t, int64_t, int64_t, int64_t) override { return !fCanceled.load(); }

 private:
  // A reference, not a copy, so that a cancellation made during the transfer is seen. The flag
  // must outlive the client; the worker's shared TLookupState sees to that.
  const std::atomic<bool>& fCanceled;
};

}  // namespace

// One search on its way. The worker owns a reference as long as it runs, so a closed editor
// leaves it nothing dangling: Target is cleared under the mutex before the editor goes, and the
// worker posts its answer only under that mutex.
struct TEditAttributesForm::TLookupState {
  QString URL;
  QPointer<QLineEdit> Field;  // GUI thread only
  // Set by the GUI thread and polled by the transfer without the mutex, hence atomic.
  std::atomic<bool> Canceled{false};
  std::mutex Mutex;
  // The form to notify, or null once it has stopped waiting. After the worker has started, read
  // and change it only with Mutex held.
  TEditAttributesForm* Target = nullptr;
  // Written by the worker before it posts, read by the GUI thread after.
  QString Reply;
  // Empty means the request succeeded, so a failure must put some text here.
  QString NetError;
};

const TClassInfo& TEditAttributesForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditAttributesForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{5B0E7C1A-2F64-4D3B-9A7E-1C8D2E6F4A90}"))});
  return info;
}

TEditAttributesForm::TEditAttributesForm(QWidget* owner,
                                         const Ref<IStandardAttributeList>& standardAttributes,
                                         Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fStandardAttributes(standardAttributes) {
  setObjectName(QStringLiteral("EditAttributesForm"));
  setWindowTitle(Tr("Edit Attributes"));
  auto* layout = new QVBoxLayout(this);

  auto* gbStandard = new QGroupBox(Tr("Standard Attributes"), this);
  gbStandard->setObjectName(QStringLiteral("gbStandardAttributes"));
  auto* standardLayout = new QVBoxLayout(gbStandard);
  sbStandardAttributes = new QScrollArea(gbStandard);
  sbStandardAttributes->setObjectName(QStringLiteral("sbStandardAttributes"));
  sbStandardAttributes->setFrameShape(QFrame::NoFrame);
  // The panel's size is set by hand in LayoutControls, and the area scrolls over it.
  sbStandardAttributes->setWidgetResizable(false);
  sbStandardAttributes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pnlStandardAttributes = new QWidget;
  pnlStandardAttributes->setObjectName(QStringLiteral("pnlStandardAttributes"));
  sbStandardAttributes->setWidget(pnlStandardAttributes);
  standardLayout->addWidget(sbStandardAttributes);
  layout->addWidget(gbStandard, 3);

  auto* gbOther = new QGroupBox(Tr("Other Attributes"), this);
  gbOther->setObjectName(QStringLiteral("gbOtherAttributes"));
  auto* otherLayout = new QVBoxLayout(gbOther);
  sgOtherAttributes = new QTableWidget(0, 2, gbOther);
  sgOtherAttributes->setObjectName(QStringLiteral("sgOtherAttributes"));
  sgOtherAttributes->setHorizontalHeaderLabels({Tr("Name"), Tr("Value")});
  sgOtherAttributes->horizontalHeader()->setStretchLastSection(true);
  sgOtherAttributes->verticalHeader()->setVisible(false);
  sgOtherAttributes->setColumnWidth(0, 160);
  // A new attribute is typed into the empty last row; the grid keeps one there.
  QObject::connect(sgOtherAttributes, &QTableWidget::cellChanged, this,
                   [this] { EnsureEmptyGridRow(); });
  otherLayout->addWidget(sgOtherAttributes);
  layout->addWidget(gbOther, 2);

  pnlButtons = new QWidget(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch();
  auto* ok = new QPushButton(Tr("OK"), pnlButtons);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Tr("Cancel"), pnlButtons);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { CloseModal(mrOk); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  layout->addWidget(pnlButtons);

  // The panel and the grid must exist by now: the controls become children of the panel, and
  // BuildControls ends in ResetControls, which removes the grid's rows. For that reason the blank
  // row is added afterwards.
  BuildControls();
  EnsureEmptyGridRow();
}

// Cancelling here, while the child controls still exist, matters because CancelLookup also updates
// the search buttons. An answer already queued is dropped by Qt together with its receiver.
TEditAttributesForm::~TEditAttributesForm() { CancelLookup(); }

// Creates the label and widgets for each definition and stores them in fAttributes in list order.
// A null definition list is treated like an empty one: a message takes the place of the controls
// and fAttributes stays empty.
void TEditAttributesForm::BuildControls() {
  const int count = fStandardAttributes ? fStandardAttributes->GetCount() : 0;
  if (count == 0) {
    lblNoAttributes =
        new QLabel(Tr("No standard attributes have been defined in the configuration."),
                   pnlStandardAttributes);
    lblNoAttributes->setObjectName(QStringLiteral("lblNoAttributes"));
    lblNoAttributes->setWordWrap(true);
    // With no attributes LayoutControls returns at once and would not size the panel, so the
    // scroll area has to stretch it for the message to be centred.
    sbStandardAttributes->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(pnlStandardAttributes);
    layout->addWidget(lblNoAttributes, 0, Qt::AlignCenter);
    return;
  }
  QWidget* panel = pnlStandardAttributes;
  for (int i = 0; i < count; ++i) {
    Ref<IStandardAttribute> definition = fStandardAttributes->GetItem(i);
    TAttributeInfo info;
    info.Name = definition->GetName();
    info.Kind = definition->GetKind();
    if (Ref<IStrings> values = definition->GetValues())
      for (int v = 0; v < values->GetCount(); ++v) info.Values << values->GetItem(v);
    info.NameLabel = new QLabel(info.Name + QLatin1Char(':'), panel);
    // Object names are built from the position, not the attribute's name, so two definitions with
    // the same name still get distinct ones, such as "Attribute0" and "Attribute1".
    const QString id = QStringLiteral("Attribute%1").arg(i);
    switch (info.Kind) {
      case akDropDown: {
        auto* box = new QComboBox(panel);
        // The list only suggests values here; any other text may be typed.
        box->setEditable(true);
        box->addItems(info.Values);
        // Adding items to an empty combo box selects the first one, which would look like a value
        // the item does not have.
        box->setCurrentIndex(-1);
        info.EditControl = box;
        break;
      }
      case akDropDownList: {
        auto* box = new QComboBox(panel);
        // The blank entry stands for "no value" and moves the offered values up by one: Values[0]
        // sits at index 1. SetValue and ResetControls count on this.
        box->addItem(QString());
        box->addItems(info.Values);
        info.EditControl = box;
        break;
      }
      case akMultiLine: {
        auto* memo = new QPlainTextEdit(panel);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        info.EditControl = memo;
        break;
      }
      case akCheck:
        info.EditControl = new QCheckBox(panel);
        info.FixedWidth = true;
        break;
      case akDate:
      case akTime:
      case akDateTime: {
        // The check box in front says whether the picker holds a value at all.
        auto* holder = new QWidget(panel);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        info.Checked = new QCheckBox(holder);
        info.Checked->setObjectName(id + QStringLiteral("Checked"));
        row->addWidget(info.Checked);
        QWidget* picker = nullptr;
        if (info.Kind == akTime) {
          auto* edit = new QTimeEdit(holder);
          edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
          picker = edit;
        } else {
          auto* edit = new QDateEdit(holder);
          edit->setCalendarPopup(true);
          picker = edit;
        }
        picker->setObjectName(id + QStringLiteral("Picker"));
        row->addWidget(picker, 1);
        info.EditControl = holder;
        info.FixedWidth = true;
        if (info.Kind == akDateTime) {
          // This picker is a child of the panel, not of the holder, because LayoutControls places
          // it as a second control. Code that looks for it must go through EditControl2; a
          // findChild on the holder finds just the date picker.
          auto* time = new QTimeEdit(panel);
          time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
          time->setObjectName(id + QStringLiteral("Time"));
          info.EditControl2 = time;
          info.EditControl2Offset = kAttrSecondOffset;
          QObject::connect(info.Checked, &QCheckBox::toggled, time, &QWidget::setEnabled);
        }
        QObject::connect(info.Checked, &QCheckBox::toggled, picker, &QWidget::setEnabled);
        break;
      }
      case akITunesTrackID: {
        info.EditControl = new QLineEdit(panel);
        info.FixedWidth = true;
        auto* search = new QPushButton(Tr("Search..."), panel);
        search->setObjectName(id + QStringLiteral("Search"));
        // The lookup searches for the item's artist and title: without an item it stays off.
        search->setEnabled(false);
        auto* field = static_cast<QLineEdit*>(info.EditControl);
        QObject::connect(search, &QPushButton::clicked, this, [this, field] { LookUpTrackID(field); });
        info.EditControl2 = search;
        info.EditControl2Offset = kAttrSecondOffset;
        break;
      }
      case akSingleLine:
      default:
        info.EditControl = new QLineEdit(panel);
        break;
    }
    info.EditControl->setObjectName(id);
    info.NameLabel->setObjectName(id + QStringLiteral("Label"));
    info.NameLabel->setBuddy(info.EditControl);
    // The column fits the widest label up to the cap: hints of 60, 90 and 150 give 120.
    fLabelWidth =
        std::max(fLabelWidth, std::min(kAttrMaxLabelWidth, info.NameLabel->sizeHint().width()));
    // The record moves here and again when the vector grows, so the connections above capture
    // widget pointers and not the address of info.
    fAttributes.push_back(std::move(info));
  }
  ResetControls();
  LayoutControls();
}

// Places the rows from top to bottom by hand. With a label width of 90 the controls start at 114,
// and in a viewport of 400 a control of free width gets 400 - 114 - 8 = 278. The panel is at least
// 90 + 24 + 220 = 334 wide, which leaves such a control 212.
void TEditAttributesForm::LayoutControls() {
  if (fAttributes.empty()) return;
  const int panelWidth =
      std::max(sbStandardAttributes->viewport()->width(), fLabelWidth + 24 + 220);
  const int controlLeft = fLabelWidth + 24;
  int y = kAttrMargin;
  for (TAttributeInfo& info : fAttributes) {
    const int height = info.Kind == akMultiLine ? kAttrMemoHeight : kAttrRowHeight;
    const int rowHeight = std::max(height, info.EditControl->sizeHint().height());
    info.NameLabel->setGeometry(kAttrMargin, y + 3, fLabelWidth,
                                info.NameLabel->sizeHint().height());
    int width = panelWidth - controlLeft - kAttrMargin;
    if (info.FixedWidth) width = info.Kind == akCheck ? info.EditControl->sizeHint().width() : 100;
    // The check box and picker together may need more than the fixed 100, so their size hint can
    // widen them.
    if (info.Kind == akDate || info.Kind == akTime || info.Kind == akDateTime)
      width = std::max(width, info.EditControl->sizeHint().width());
    info.EditControl->setGeometry(controlLeft, y, width,
                                  info.Kind == akMultiLine ? kAttrMemoHeight : rowHeight);
    if (info.EditControl2) {
      // Moves the second control further right when the first outgrew its fixed width: a width of
      // 100 keeps the offset at 108, a width of 140 makes it 148.
      const int offset = std::max(info.EditControl2Offset, width + kAttrMargin);
      const int width2 = std::max(80, info.EditControl2->sizeHint().width());
      info.EditControl2->setGeometry(controlLeft + offset, y, width2, rowHeight);
    }
    y += (info.Kind == akMultiLine ? kAttrMemoHeight : rowHeight) + kAttrMargin;
  }
  // The scroll range follows the panel's size, so the summed height must be set or the lower rows
  // could not be reached.
  pnlStandardAttributes->resize(panelWidth, y);
}

void TEditAttributesForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  LayoutControls();
}

// Leaves the shown values alone; it decides whether a search is possible and what it looks for. A
// null item turns the search buttons off.
void TEditAttributesForm::SetItem(const Ref<IPlaylistItem>& item) {
  fItem = item;
  UpdateSearchButtons();
}

void TEditAttributesForm::UpdateSearchButtons() {
  // One search at a time: the buttons wait for the running one.
  for (TAttributeInfo& info : fAttributes)
    if (info.Kind == akITunesTrackID && info.EditControl2)
      info.EditControl2->setEnabled(fItem != nullptr && !fLookup);
}

void TEditAttributesForm::hideEvent(QHideEvent* event) {
  // A closed editor asks nothing any more; a minimised one still waits for its answer.
  if (!event->spontaneous()) CancelLookup();
  TBaseInstanceForm::hideEvent(event);
}

// Does nothing when no search runs, and does not wait for the worker to finish. If the worker
// posted before Target was cleared, LookupDone still drops that answer, because fLookup no longer
// points to the same state.
void TEditAttributesForm::CancelLookup() {
  if (!fLookup) return;
  {
    std::lock_guard lock(fLookup->Mutex);
    fLookup->Target = nullptr;
  }
  fLookup->Canceled = true;
  // Must come before UpdateSearchButtons, which keeps the buttons disabled as long as fLookup is
  // set.
  fLookup.reset();
  unsetCursor();
  UpdateSearchButtons();
}

// Starts a search for the current item, unless there is no item or a search is already running.
// The address, artist and title are read here on the GUI thread, and the state is complete before
// the worker starts, so the worker needs nothing from the form until it posts.
void TEditAttributesForm::LookUpTrackID(QLineEdit* field) {
  if (!fItem || fLookup) return;
  auto lookup = std::make_shared<TLookupState>();
  lookup->URL = TrackLookupURL(TrackLookupAddress(Instance()), fItem->GetArtist(), fItem->GetTitle());
  lookup->Field = field;
  lookup->Target = this;
  fLookup = lookup;
  setCursor(Qt::BusyCursor);
  UpdateSearchButtons();
  // The service may take up to the time-out to answer; the editor stays usable meanwhile.
  QThreadPool::globalInstance()->start([lookup] {
    // No exception may leave a pool task, so errors travel as text to the GUI thread, where they
    // can be shown.
    try {
      TTrackLookupClient client(lookup->Canceled);
      lookup->Reply = client.Get(lookup->URL);
    } catch (const std::exception& e) {
      lookup->NetError = QString::fromUtf8(e.what());
      // An empty text would pass for success in LookupDone.
      if (lookup->NetError.isEmpty()) lookup->NetError = QStringLiteral("?");
    }
    // The lock covers both the test of Target and the posting. CancelLookup needs the same mutex,
    // so the form cannot be destroyed between the two. The queued call merely posts an event,
    // which keeps the lock short and lets LookupDone run on the GUI thread.
    std::lock_guard lock(lookup->Mutex);
    if (TEditAttributesForm* form = lookup->Target)
      QMetaObject::invokeMethod(
          form, [form, lookup] { form->LookupDone(lookup); }, Qt::QueuedConnection);
  });
}

void TEditAttributesForm::LookupDone(const std::shared_ptr<TLookupState>& lookup) {
  if (lookup != fLookup) return;  // cancelled while the answer was on its way
  // The search is closed before any dialog opens, so that the normal cursor and the buttons are
  // back while the dialog waits, whichever way the method ends.
  fLookup.reset();
  unsetCursor();
  UpdateSearchButtons();
  if (!lookup->NetError.isEmpty()) {
    QMessageBox::critical(this, windowTitle(), lookup->NetError);
    return;
  }
  Ref<IStrings> matches;
  try {
    matches = TrackLookupMatches(lookup->Reply);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(),
                         FillS(Tr("Invalid reply: %s"), {QString::fromUtf8(e.what())}));
    return;
  }
  if (matches->GetCount() == 0) {
    QMessageBox::information(this, windowTitle(), Tr("No matches found."));
    return;
  }
  TSelectSingleItemForm select(this);
  select.SetItems(matches->GetAllValues());
  // The dialog runs its own event loop, so the field is checked only after it closes; the QPointer
  // is null if the field has gone. A negative index means nothing was selected.
  if (select.exec() != QDialog::Accepted || select.ItemIndex() < 0 || !lookup->Field) return;
  // The dialog lists the values in the order of matches, so its index fits here: from "123=Artist
  // - Song (Album)" the field gets "123".
  lookup->Field->setText(matches->GetName(select.ItemIndex()));
}

// Brings each control to its "no value" state, chosen by widget type. The date and time kinds have
// a plain holder widget, so they fall through to the branch that tests Checked. The grid is left
// without any row, and the caller must follow up with EnsureEmptyGridRow.
void TEditAttributesForm::ResetControls() {
  const TDateTime now = LocalNow();
  for (TAttributeInfo& info : fAttributes) {
    if (auto* edit = qobject_cast<QLineEdit*>(info.EditControl)) {
      edit->clear();
    } else if (auto* box = qobject_cast<QComboBox*>(info.EditControl)) {
      if (box->isEditable()) {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
      } else {
        box->setCurrentIndex(0);
      }
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(info.EditControl)) {
      memo->clear();
    } else if (auto* check = qobject_cast<QCheckBox*>(info.EditControl)) {
      check->setChecked(false);
    } else if (info.Checked) {
      info.Checked->setChecked(false);
      // Today and midnight are just starting points for when the box gets ticked; while it is
      // clear, GetValue ignores the pickers.
      if (auto* date = info.EditControl->findChild<QDateEdit*>()) date->setDate(AttrDateOf(now));
      if (auto* time = info.EditControl->findChild<QTimeEdit*>()) time->setTime(QTime(0, 0));
      if (auto* time = qobject_cast<QTimeEdit*>(info.EditControl2)) time->setTime(QTime(0, 0));
      // Unticking a box that is already clear emits no toggled signal, as happens right after
      // BuildControls, so the pickers are disabled explicitly.
      for (QWidget* w : info.EditControl->findChildren<QAbstractSpinBox*>()) w->setEnabled(false);
      if (info.Kind == akDateTime && info.EditControl2) info.EditControl2->setEnabled(false);
    }
  }
  sgOtherAttributes->setRowCount(0);
}

// Shows one value in the control of its kind. The static casts rely on BuildControls having made
// exactly that widget type for the kind, so the two switches must be changed together.
void TEditAttributesForm::SetValue(TAttributeInfo& info, const QString& value) {
  switch (info.Kind) {
    case akSingleLine:
    case akITunesTrackID:
      static_cast<QLineEdit*>(info.EditControl)->setText(value);
      break;
    case akDropDown:
      static_cast<QComboBox*>(info.EditControl)->setEditText(value);
      break;
    case akDropDownList: {
      // A value the list does not offer shows as no selection and is not saved back.
      auto* box = static_cast<QComboBox*>(info.EditControl);
      const int index = info.Values.indexOf(value);
      // Skips the blank entry: with the values "A" and "B", "B" is found at 1 and selects index 2,
      // while a value not found gives -1 and selects the blank at 0.
      box->setCurrentIndex(index < 0 ? 0 : index + 1);
      break;
    }
    case akMultiLine:
      static_cast<QPlainTextEdit*>(info.EditControl)->setPlainText(value);
      break;
    case akCheck:
      static_cast<QCheckBox*>(info.EditControl)->setChecked(AttrIsYes(value));
      break;
    case akDate:
    case akTime:
    case akDateTime: {
      if (value.isEmpty()) {
        info.Checked->setChecked(false);
        break;
      }
      // Ticking the box also enables the pickers through its toggled signal.
      info.Checked->setChecked(true);
      const TDateTime now = LocalNow();
      if (info.Kind == akDate) {
        info.EditControl->findChild<QDateEdit*>()->setDate(AttrDateOf(ISOToDate(value, now)));
      } else if (info.Kind == akTime) {
        info.EditControl->findChild<QTimeEdit*>()->setTime(AttrTimeOf(ISOToTime(value, now)));
      } else {
        // Parsed once and then split, so both pickers show the same moment: 45000.75 gives day
        // 45000 and 18:00.
        const TDateTime stamp = ISOToDateTime(value, now);
        info.EditControl->findChild<QDateEdit*>()->setDate(AttrDateOf(stamp));
        static_cast<QTimeEdit*>(info.EditControl2)->setTime(AttrTimeOf(stamp));
      }
      break;
    }
  }
}

// The counterpart of SetValue. An empty string means "no value", and GetValues leaves such a name
// out; a clear check box, the blank list entry and an unticked picker all return it.
QString TEditAttributesForm::GetValue(const TAttributeInfo& info) const {
  switch (info.Kind) {
    case akSingleLine:
    case akITunesTrackID:
      return static_cast<QLineEdit*>(info.EditControl)->text();
    case akDropDown:
      return static_cast<QComboBox*>(info.EditControl)->currentText();
    case akDropDownList:
      return static_cast<QComboBox*>(info.EditControl)->currentText();
    case akMultiLine:
      return static_cast<QPlainTextEdit*>(info.EditControl)->toPlainText();
    case akCheck:
      return static_cast<QCheckBox*>(info.EditControl)->isChecked() ? Tr("yes") : QString();
    case akDate:
    case akTime:
    case akDateTime: {
      if (!info.Checked->isChecked()) return {};
      if (info.Kind == akDate)
        return DateToISO(false, EncodeDate(info.EditControl->findChild<QDateEdit*>()->date()));
      if (info.Kind == akTime)
        return TimeToISO(false, AttrTimeValue(info.EditControl->findChild<QTimeEdit*>()->time()));
      // Whole days plus a day fraction make one stamp: 45000 + 0.75 is 45000.75.
      const TDateTime stamp = EncodeDate(info.EditControl->findChild<QDateEdit*>()->date()) +
                              AttrTimeValue(static_cast<QTimeEdit*>(info.EditControl2)->time());
      return DateTimeToISO(false, stamp);
    }
  }
  return {};
}

// Replaces everything shown; null values simply clear the editor. If a name with a definition
// occurs twice, the later line wins, whereas names without one get a grid row for each line.
void TEditAttributesForm::SetValues(const Ref<IStrings>& values) {
  ResetControls();
  // Without the blocker, setting the name cell would trigger EnsureEmptyGridRow in the middle of
  // the filling, and the next attribute would land below a stray blank row.
  const QSignalBlocker block(sgOtherAttributes);
  const int count = values ? values->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    const QString name = values->GetName(i);
    const QString value = values->GetValueFromIndex(i);
    bool matched = false;
    for (TAttributeInfo& info : fAttributes) {
      if (info.Name != name) continue;
      // The loop goes on after a match because several definitions may share the name, and each of
      // their controls shows the value.
      SetValue(info, value);
      matched = true;
    }
    if (matched) continue;
    const int row = sgOtherAttributes->rowCount();
    sgOtherAttributes->insertRow(row);
    sgOtherAttributes->setItem(row, 0, new QTableWidgetItem(name));
    sgOtherAttributes->setItem(row, 1, new QTableWidgetItem(value));
  }
  EnsureEmptyGridRow();
}

// Gathers the controls first and the grid rows after them, so for a name that occurs more than
// once the last entry decides, even when it is empty.
Ref<IStrings> TEditAttributesForm::GetValues() const {
  Ref<IStrings> result = TStringsAdapter::Create();
  auto put = [&result](const QString& name, const QString& value) {
    if (name.isEmpty()) return;
    if (value.isEmpty()) {
      // An empty entry also removes what an earlier one stored: "Mood" set to "calm" by a control
      // and left empty in a later grid row is missing from the result.
      const int index = result->IndexOfName(name);
      if (index >= 0) result->Delete(index);
      return;
    }
    result->SetValue(name, value);
  };
  for (const TAttributeInfo& info : fAttributes) put(info.Name, GetValue(info));
  for (int row = 0; row < sgOtherAttributes->rowCount(); ++row) {
    const QTableWidgetItem* name = sgOtherAttributes->item(row, 0);
    const QTableWidgetItem* value = sgOtherAttributes->item(row, 1);
    // Cells that were never filled have no item and count as empty. Names are trimmed, values are
    // kept as typed, and a row without a name is dropped, including the blank last one.
    put(name ? name->text().trimmed() : QString(), value ? value->text() : QString());
  }
  return result;
}

// Appends a row when the grid has none or when either cell of the last row holds text. With three
// rows and "Mood" in the last, a fourth is added; rows emptied further up stay where they are.
void TEditAttributesForm::EnsureEmptyGridRow() {
  const QSignalBlocker block(sgOtherAttributes);
  const int rows = sgOtherAttributes->rowCount();
  auto cellText = [this](int row, int column) {
    const QTableWidgetItem* cell = sgOtherAttributes->item(row, column);
    return cell ? cell->text() : QString();
  };
  if (rows == 0 || !cellText(rows - 1, 0).isEmpty() || !cellText(rows - 1, 1).isEmpty())
    sgOtherAttributes->insertRow(rows);
}

}  // namespace velora
