/*
 * Implements several small dockable tools: a fixed text, a viewer for an item's comment, an on air
 * display with a clickable variant, and a picture. A tool keeps its state in its own fields and
 * panels, writes it out in GetConfig and takes it back in SetConfig, where the current value
 * serves as the fallback. GetConfigForm creates the matching settings form and hands it the tool
 * through SetToolWindow. The static text, on air and image forms fill their controls in DoLoad,
 * work on their own copies while the user edits, and write back to the tool in DoSave. Remote text
 * commands go through two shared parsers, and a tool changes its display only when the parser
 * reports a match.
 */
#include "editors/tools/text_tool_windows.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/class_attributes.h"
#include "framework/conversions.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/regexpr.h"
#include "framework/translate.h"
#include "gui/button_skin.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "model/playlist.h"

namespace velora {

namespace {

// The text of a "TEXT" command's rest: two double quotes stand for an empty text.
QString TextCommandRest(const QString& rest) {
  // The pattern needs white space after TEXT, so a pair of quotes is the visible way to clear a
  // text: TEXT "" gives an empty string, while TEXT "a" keeps its quotes.
  return rest == QLatin1String("\"\"") ? QString() : rest;
}

// Gives a text editor the font, colours and alignment of a look. Call it again after each
// setPlainText, because that replaces the paragraphs and the alignment is stored in them.
void ApplyMemoLook(QTextEdit* memo, const TTextLook& look) {
  memo->setFont(FontSpecToQFont(look.Font));
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, ToQColor(look.Background));
  palette.setColor(QPalette::Text, ToQColor(look.Font.Color));
  memo->setPalette(palette);
  // This reaches just the paragraph the editor's cursor is in; the block format merged below
  // covers the rest of the document.
  memo->setAlignment(look.Alignment);
  // Every paragraph, also those typed later.
  QTextCursor cursor(memo->document());
  // A separate cursor does the selecting, so the selection and the caret the user sees stay as
  // they are.
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(look.Alignment);
  // Merging touches the alignment alone and leaves the paragraphs' other block properties in
  // place.
  cursor.mergeBlockFormat(format);
}

// Builds one left, center and right choice and returns the three buttons through the references.
// The prefix forms the object names: "rbOffAir" gives rbOffAirLeft, rbOffAirCenter and
// rbOffAirRight. Radio buttons exclude each other among siblings, so every set needs a parent of
// its own, or choosing in one set would clear another.
QRadioButton* TextAlignmentRadios(QWidget* parent, QHBoxLayout* row, const char* prefix,
                                  QRadioButton*& left, QRadioButton*& center,
                                  QRadioButton*& right) {
  left = new QRadioButton(Tr("Left"), parent);
  center = new QRadioButton(Tr("Center"), parent);
  right = new QRadioButton(Tr("Right"), parent);
  left->setObjectName(QLatin1String(prefix) + QStringLiteral("Left"));
  center->setObjectName(QLatin1String(prefix) + QStringLiteral("Center"));
  right->setObjectName(QLatin1String(prefix) + QStringLiteral("Right"));
  row->addWidget(left);
  row->addWidget(center);
  row->addWidget(right);
  return center;
}

// Center is the fallback, which is why its button need not be passed: with nothing checked the
// result is AlignHCenter too.
Qt::Alignment CheckedAlignment(QRadioButton* left, QRadioButton* right) {
  if (left->isChecked()) return Qt::AlignLeft;
  if (right->isChecked()) return Qt::AlignRight;
  return Qt::AlignHCenter;
}

// The reverse of CheckedAlignment: whatever has neither the left nor the right flag shows as
// center. setChecked does not emit clicked, so the handlers the forms connect to that signal do
// not run from here.
void CheckAlignment(Qt::Alignment alignment, QRadioButton* left, QRadioButton* center,
                    QRadioButton* right) {
  left->setChecked(alignment & Qt::AlignLeft);
  right->setChecked(alignment & Qt::AlignRight);
  center->setChecked(!(alignment & (Qt::AlignLeft | Qt::AlignRight)));
}

}  // namespace

// Applies one text or font command to the caller's values and returns whether it was recognised;
// on false nothing has been changed. The patterns are tied to the start but not to the end, so
// FONTSIZE 12pt sets 12. Pass null for `background` when there is no background to change.
bool ExecuteTextCommand(const QString& command, QString& text, TColor* background,
                        TFontSpec& font) {
  TVeloraRegExpr regex;
  // The input is set once and every Matches call below tries its pattern against it; Match(1) then
  // refers to the pattern that matched last.
  regex.SetInputString(command);
  if (regex.Matches(QStringLiteral("^TEXT\\s+(.*)"))) {
    // The greedy white space swallows all blanks after the keyword, so leading spaces of the text
    // are lost.
    text = TextCommandRest(regex.Match(1));
  } else if (background && regex.Matches(QStringLiteral("^BACKGROUNDCOLOR\\s+(#[0-9a-fA-F]{6})"))) {
    *background = StrToColorDef(regex.Match(1), *background);
  } else if (regex.Matches(QStringLiteral("^FONTNAME\\s+(.*)"))) {
    font.Name = regex.Match(1);
  } else if (regex.Matches(QStringLiteral("^FONTSIZE\\s+(\\d+)"))) {
    // The old size is the fallback for digits that do not convert, such as a number too large.
    font.Size = StrToIntSafe(regex.Match(1), font.Size);
  } else if (regex.Matches(QStringLiteral("^FONTSTYLE\\s+(\\d+)"))) {
    // Keeps the lowest four bits and drops the others: 19 is 16 + 3 and becomes 3.
    font.Style = StrToIntSafe(regex.Match(1), font.Style) & 15;
  } else if (regex.Matches(QStringLiteral("^FONTCOLOR\\s+(#[0-9a-fA-F]{6})"))) {
    font.Color = StrToColorDef(regex.Match(1), font.Color);
  } else {
    // A background colour command also ends here when the caller passed no `background`, since its
    // branch tests the pointer first.
    return false;
  }
  return true;
}

// The narrow variant for tools whose look cannot be changed by command; font and colour commands
// return false and leave `text` alone.
bool ExecuteTextOnlyCommand(const QString& command, QString& text) {
  TVeloraRegExpr regex;
  if (!regex.Matches(QStringLiteral("^TEXT\\s+(.*)"), command)) return false;
  text = TextCommandRest(regex.Match(1));
  return true;
}

// Writes a warning headed by the window's caption. Without instance services or a logger the
// problem is dropped silently, so callers need no check of their own.
void LogToolWindowProblem(const TBaseToolWindowForm& window, const QString& problem) {
  auto* services = dynamic_cast<IInstanceServices*>(window.Instance().get());
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
    logger->SystemLog(lcWarning, QStringLiteral("%1: %2").arg(window.GetCaption(), problem));
}

// ---------------------------------------------------------------------------------------------
// Static text

const TClassInfo& TStaticTextToolWindowForm::ClassInfo() {
  // A local static is built on the first call. Config forms can therefore name their window's
  // ClassInfo in their own without depending on the order in which static objects are initialised.
  static const TClassInfo info =
      TClassInfo::Make<TStaticTextToolWindowForm, TBaseTextToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("StaticText")),
           ClassDescriptionAttribute(QStringLiteral("Static Text"))});
  return info;
}

TStaticTextToolWindowForm::TStaticTextToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     const TClassInfo& info)
    : TBaseTextToolWindowForm(owner, std::move(instance), info) {
  // The command and the remote controller are looked up at the click, not here, so a command set
  // later by SetConfig or the settings form works without connecting again. An empty command makes
  // the click do nothing.
  TextPanel()->OnClick = [this] {
    if (fClickCommand.isEmpty()) return;
    auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
    if (Ref<IRemoteController> remote = services ? services->GetRemoteController() : nullptr)
      remote->ExecuteCommand(fClickCommand);
  };
}

QString TStaticTextToolWindowForm::GetCaption() const {
  // The two-argument form of arg replaces both markers in one pass, so a text that itself contains
  // %1 appears unchanged. Chained calls would substitute into it.
  return QStringLiteral("%1 (%2)").arg(Translate(FormClassInfo().GetClassDescription()), Text());
}

// Works on copies and writes them back after a recognised command, so an unknown command leaves
// the window untouched. Text and look are both set again, whichever of them the command changed.
void TStaticTextToolWindowForm::DoExecuteCommand(const QString& command) {
  QString text = Text();
  TTextLook look = Look();
  if (!ExecuteTextCommand(command, text, &look.Background, look.Font)) return;
  SetText(text);
  SetLook(look);
}

TBaseToolWindowConfigForm* TStaticTextToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TStaticTextToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TStaticTextToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseTextToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("Text"), Text());
  // The key is left out when there is no command, so its absence stands for a text that does
  // nothing when clicked.
  if (!fClickCommand.isEmpty()) config->WriteString(QStringLiteral("ClickCommand"), fClickCommand);
  return config;
}

// The base class reads its share first; the present text and command serve as defaults for keys
// the configuration lacks.
void TStaticTextToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseTextToolWindowForm::SetConfig(config);
  SetText(config->ReadString(QStringLiteral("Text"), Text()));
  fClickCommand = config->ReadString(QStringLiteral("ClickCommand"), fClickCommand);
}

const TClassInfo& TStaticTextToolWindowConfigForm::ClassInfo() {
  // SupportsToolWindowAttribute ties this form to the window class it edits.
  static const TClassInfo info =
      TClassInfo::Make<TStaticTextToolWindowConfigForm, TBaseTextToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TStaticTextToolWindowForm::ClassInfo())});
  return info;
}

TStaticTextToolWindowConfigForm::TStaticTextToolWindowConfigForm(QWidget* owner,
                                                                 Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TBaseTextToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The page and its vertical layout come from the base form. The cast must succeed, as the layout
  // is used below without a check.
  auto* page = qobject_cast<QVBoxLayout*>(AppearancePage()->layout());
  auto* textRow = new QFormLayout;
  edText_ = Named(new QLineEdit(AppearancePage()), "edText");
  textRow->addRow(Tr("Text:"), edText_);
  page->insertLayout(0, textRow);
  auto* group =
      Named(new QGroupBox(Tr("When Clicked, Execute Command"), AppearancePage()), "gbClickCommand");
  auto* groupLayout = new QVBoxLayout(group);
  cbClickCommand_ = Named(new QComboBox(group), "cbClickCommand");
  // Editable, so that a command which is not in the list can be typed; the box also stays usable
  // when no command list is available.
  cbClickCommand_->setEditable(true);
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  if (services)
    if (Ref<IStrings> commands = services->GetCommandList())
      for (int i = 0; i < commands->GetCount(); ++i) cbClickCommand_->addItem(commands->GetItem(i));
  groupLayout->addWidget(cbClickCommand_);
  // Inserts before the last entry, so what the base form put at the end stays there. The text row
  // above already counts: with three entries the group goes to index 2 and the last one moves to
  // 3.
  page->insertWidget(page->count() - 1, group);
  connect(edText_, &QLineEdit::textChanged, this,
          [this](const QString& text) { Preview()->setText(text); });
}

void TStaticTextToolWindowConfigForm::DoLoad() {
  TBaseTextToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TStaticTextToolWindowForm*>(fToolWindow)) {
    // Setting a different text emits textChanged, which also carries it into the preview.
    edText_->setText(window->Text());
    cbClickCommand_->setCurrentText(window->ClickCommand());
  }
}

// Saving an empty command switches the click off, because the click handler returns early on it.
// Nothing is written when the form has no static text window.
void TStaticTextToolWindowConfigForm::DoSave() {
  TBaseTextToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TStaticTextToolWindowForm*>(fToolWindow)) {
    window->SetText(edText_->text());
    window->SetClickCommand(cbClickCommand_->currentText());
  }
}

// ---------------------------------------------------------------------------------------------
// Comment viewer

const TClassInfo& TCommentViewerToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCommentViewerToolWindowForm, TBaseToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("CommentViewer")),
           ClassDescriptionAttribute(QStringLiteral("Comment Viewer"))});
  return info;
}

TCommentViewerToolWindowForm::TCommentViewerToolWindowForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  memComment_ = Named(new QTextEdit(MainPanel()), "memComment");
  // Formatted text is pasted as plain text, so the whole comment keeps the one look of this
  // window.
  memComment_->setAcceptRichText(false);
  // With the bar always present the width for wrapping does not change when a longer comment
  // starts to scroll.
  memComment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memComment_);
  fLook.Font = {QStringLiteral("Arial"), 14, 0, clBlack};  // 19 pixels high
  fLook.Background = RGBToColor(255, 255, 255);
  fLook.Alignment = Qt::AlignLeft;
  SetLook(fLook);
  // The drop target has two routes, one for dropped playlists and one for drops described by their
  // source object. Both end in DropPlaylist, which does the checks for missing or empty lists.
  fDropTarget = new TPlaylistDropTarget(Instance(), memComment_);
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = items != nullptr;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) {
    DropPlaylist(items);
  };
  // Accepts every source at this stage; a source that yields no items is sorted out in
  // DropPlaylist.
  fDropTarget->OnCanDropSource = [](QObject*) { return true; };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { DropPlaylist(items); };
}

TCommentViewerToolWindowForm::~TCommentViewerToolWindowForm() = default;

// The stored look is what GetConfig saves and what is applied again whenever the text is replaced,
// so change it here and not on the editor directly.
void TCommentViewerToolWindowForm::SetLook(const TTextLook& look) {
  fLook = look;
  ApplyMemoLook(memComment_, fLook);
}

// Shows the comment of the first dropped item and ignores the others. A missing or empty list
// keeps the present text, but an item without a comment clears it. The text is copied, so later
// changes to the item do not show.
void TCommentViewerToolWindowForm::DropPlaylist(const Ref<IPlaylist>& items) {
  if (!items || items->GetCount() < 1) return;
  if (Ref<IPlaylistItem> first = items->GetItem(0)) {
    memComment_->setPlainText(first->GetComment());
    ApplyMemoLook(memComment_, fLook);
  }
}

// Understands the TEXT command alone and replaces the comment on display; the look stays as
// configured.
void TCommentViewerToolWindowForm::DoExecuteCommand(const QString& command) {
  QString text;
  if (!ExecuteTextOnlyCommand(command, text)) return;
  memComment_->setPlainText(text);
  ApplyMemoLook(memComment_, fLook);
}

TBaseToolWindowConfigForm* TCommentViewerToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TCommentViewerToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

// Saves the look but not the comment on display, which is therefore gone after a restart.
Ref<IConfigValues> TCommentViewerToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteFont(QString(), fLook.Font);
  config->WriteColor(QStringLiteral("BackgroundColor"), fLook.Background);
  config->WriteString(QStringLiteral("Alignment"), AlignmentToKey(fLook.Alignment));
  return config;
}

void TCommentViewerToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // The values are collected in a copy and applied by one SetLook call, so the editor is restyled
  // once.
  TTextLook look = fLook;
  config->ReadFont(QString(), look.Font);
  look.Background = config->ReadColor(QStringLiteral("BackgroundColor"), look.Background);
  // An unset alignment is read as an empty key, and the current alignment is passed along as the
  // fallback.
  look.Alignment =
      AlignmentFromKey(config->ReadString(QStringLiteral("Alignment"), {}), look.Alignment);
  SetLook(look);
}

const TClassInfo& TCommentViewerToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCommentViewerToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TCommentViewerToolWindowForm::ClassInfo())});
  return info;
}

TCommentViewerToolWindowConfigForm::TCommentViewerToolWindowConfigForm(QWidget* owner,
                                                                       Ref<IInstanceData> instance,
                                                                       Ref<IInterface> object,
                                                                       void* data,
                                                                       const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The tab control belongs to the base form and is found by its object name. It has to exist
  // under that name, since it is used below without a check.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* page = Named(new QWidget(tabs), "tsAppearance");
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox(Tr("Text Properties"), page), "gbText");
  auto* groupLayout = new QVBoxLayout(group);
  memPreview_ = Named(new QTextEdit(group), "memPreview");
  memPreview_->setPlainText(Tr("This is a demo comment."));
  groupLayout->addWidget(memPreview_);
  auto* row = new QHBoxLayout;
  QRadioButton *left, *center, *right;
  TextAlignmentRadios(group, row, "rb", left, center, right);
  auto* btnFont = Named(new QPushButton(Tr("Change Font..."), group), "btnChangeFont");
  auto* btnColor =
      Named(new QPushButton(Tr("Change Background Color..."), group), "btnChangeColor");
  row->addWidget(btnFont);
  row->addWidget(btnColor);
  groupLayout->addLayout(row);
  pageLayout->addWidget(group);
  tabs->insertTab(0, page, Tr("Appearance"));
  // Inserting a tab before the current one keeps the old page selected, so the new page must be
  // chosen explicitly.
  tabs->setCurrentIndex(0);
  if (auto* window = dynamic_cast<TCommentViewerToolWindowForm*>(fToolWindow))
    fPreviewLook = window->Look();
  ApplyMemoLook(memPreview_, fPreviewLook);
  CheckAlignment(fPreviewLook.Alignment, left, center, right);
  // Holds nothing but `this`, so the copies in the three connections below all change the same
  // look.
  const auto align = [this](Qt::Alignment alignment) {
    fPreviewLook.Alignment = alignment;
    ApplyMemoLook(memPreview_, fPreviewLook);
  };
  connect(left, &QRadioButton::clicked, this, [align] { align(Qt::AlignLeft); });
  connect(center, &QRadioButton::clicked, this, [align] { align(Qt::AlignHCenter); });
  connect(right, &QRadioButton::clicked, this, [align] { align(Qt::AlignRight); });
  connect(btnFont, &QPushButton::clicked, this, [this] {
    // The dialog edits the look in place, and the preview is refreshed only when it reports a
    // choice.
    if (SelectFontSpec(this, fPreviewLook.Font)) ApplyMemoLook(memPreview_, fPreviewLook);
  });
  connect(btnColor, &QPushButton::clicked, this, [this] {
    if (SelectColor(this, fPreviewLook.Background)) ApplyMemoLook(memPreview_, fPreviewLook);
  });
}

void TCommentViewerToolWindowConfigForm::DoLoad() { TBaseToolWindowConfigForm::DoLoad(); }

void TCommentViewerToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TCommentViewerToolWindowForm*>(fToolWindow))
    window->SetLook(fPreviewLook);
}

// ---------------------------------------------------------------------------------------------
// On-air status and switch

const TClassInfo& TOnAirStatusToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TOnAirStatusToolWindowForm, TBaseTextToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("OnAirStatus")),
           ClassDescriptionAttribute(QStringLiteral("On Air Status"))});
  return info;
}

// Turns the base class's text panel into the on air side and adds a second panel for off air. Both
// sit in the same layout, and UpdateDisplay shows exactly one of them.
TOnAirStatusToolWindowForm::TOnAirStatusToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       const TClassInfo& info)
    : TBaseTextToolWindowForm(owner, std::move(instance), info) {
  fConfigPrefix = QStringLiteral("OnAir");
  TTextLook onAir = Look();
  onAir.Font.Color = RGBToColor(255, 255, 255);
  onAir.Background = RGBToColor(231, 76, 60);
  SetLook(onAir);
  SetText(QStringLiteral("ON AIR"));
  pnlOffAir_ = Named(new TToolWindowTextPanel(MainPanel()), "pnlOffAir");
  MainPanel()->layout()->addWidget(pnlOffAir_);
  pnlOffAir_->setText(QStringLiteral("OFF AIR"));
  fOffAirLook.Font = {QStringLiteral("Arial"), 24, 0, RGBToColor(255, 0, 0)};
  // The off air side starts in the window's own colour, so just its red text stands out.
  fOffAirLook.Background = Color();
  SetOffAirLook(fOffAirLook);
  // An instance that cannot be observed leaves this empty. The window then shows the state found
  // at creation and gets no later updates through it.
  fObserved = std::dynamic_pointer_cast<IObservable>(Instance());
  if (fObserved && MessageQueue()) MessageQueue()->BeginObserve(fObserved);
  // Messages report changes only, so the state at creation has to be fetched here.
  UpdateDisplay();
}

// Ends the observation begun in the constructor, under the same conditions, so that begin and end
// stay paired.
TOnAirStatusToolWindowForm::~TOnAirStatusToolWindowForm() {
  if (fObserved && MessageQueue()) MessageQueue()->EndObserve(fObserved);
}

void TOnAirStatusToolWindowForm::SetOffAirLook(const TTextLook& look) {
  fOffAirLook = look;
  ApplyTextLook(pnlOffAir_, fOffAirLook);
}

// The base class knows nothing of the second panel, so the margin is repeated there and the text
// does not jump when the panels swap.
void TOnAirStatusToolWindowForm::SetBorderWidth(int value) {
  TBaseTextToolWindowForm::SetBorderWidth(value);
  pnlOffAir_->setContentsMargins(value, value, value, value);
}

void TOnAirStatusToolWindowForm::UpdateDisplay() {
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  // Without instance services the window shows off air.
  const bool onAir = services && services->GetOnAir();
  TextPanel()->setVisible(onAir);
  pnlOffAir_->setVisible(!onAir);
}

// The message serves as a signal only: UpdateDisplay asks the instance for the state again, so
// repeated messages do no harm.
void TOnAirStatusToolWindowForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseTextToolWindowForm::HandleMessage(message);
  if (message->GetMessageType() == QLatin1String("INSTANCE_ONAIRCHANGE")) UpdateDisplay();
}

TBaseToolWindowConfigForm* TOnAirStatusToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TOnAirStatusToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

// The off air side is written in full here, while for the on air side only the caption is added
// and its look is left to the base class. The off air caption has no field of its own; the panel's
// text is the stored value.
Ref<IConfigValues> TOnAirStatusToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseTextToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("OnAirCaption"), Text());
  config->WriteFont(QStringLiteral("OffAir"), fOffAirLook.Font);
  config->WriteColor(QStringLiteral("OffAirBackgroundColor"), fOffAirLook.Background);
  config->WriteString(QStringLiteral("OffAirAlignment"), AlignmentToKey(fOffAirLook.Alignment));
  config->WriteString(QStringLiteral("OffAirCaption"), pnlOffAir_->text());
  return config;
}

void TOnAirStatusToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseTextToolWindowForm::SetConfig(config);
  SetText(config->ReadString(QStringLiteral("OnAirCaption"), Text()));
  // Starts from the current look, so keys that are missing leave their part unchanged, and
  // SetOffAirLook then restyles the panel once.
  TTextLook look = fOffAirLook;
  config->ReadFont(QStringLiteral("OffAir"), look.Font);
  look.Background = config->ReadColor(QStringLiteral("OffAirBackgroundColor"), look.Background);
  look.Alignment =
      AlignmentFromKey(config->ReadString(QStringLiteral("OffAirAlignment"), {}), look.Alignment);
  SetOffAirLook(look);
  pnlOffAir_->setText(config->ReadString(QStringLiteral("OffAirCaption"), pnlOffAir_->text()));
}

// Derived from the status window, so it shares that window's display, configuration and
// GetConfigForm and adds just the clicks.
const TClassInfo& TOnAirSwitchToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TOnAirSwitchToolWindowForm, TOnAirStatusToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("OnAirSwitch")),
           ClassDescriptionAttribute(QStringLiteral("On Air Switch"))});
  return info;
}

TOnAirSwitchToolWindowForm::TOnAirSwitchToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       const TClassInfo& info)
    : TOnAirStatusToolWindowForm(owner, std::move(instance), info) {
  // The display follows when the instance announces the change.
  const auto set = [this](bool onAir) {
    if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get()))
      services->SetOnAir(onAir);
  };
  // Only the visible panel can be clicked, so the panel itself tells the current state: a click on
  // the on air side asks for off air and the other way round. No toggle has to read the state
  // first.
  TextPanel()->OnClick = [set] { set(false); };
  OffAirPanel()->OnClick = [set] { set(true); };
}

const TClassInfo& TOnAirStatusToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TOnAirStatusToolWindowConfigForm, TBaseTextToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TOnAirStatusToolWindowForm::ClassInfo())});
  return info;
}

TOnAirStatusToolWindowConfigForm::TOnAirStatusToolWindowConfigForm(QWidget* owner,
                                                                   Ref<IInstanceData> instance,
                                                                   Ref<IInterface> object,
                                                                   void* data,
                                                                   const TClassInfo& info)
    : TBaseTextToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The base form's text group serves for the on air side and gets a fitting title; the off air
  // side below needs its own group, preview and look.
  TextGroup()->setTitle(Tr("On Air Text Properties"));
  auto* onAirRow = new QFormLayout;
  edOnAirText_ = Named(new QLineEdit(TextGroup()), "edOnAirText");
  onAirRow->addRow(Tr("Text:"), edOnAirText_);
  TextGroupLayout()->addLayout(onAirRow);
  connect(edOnAirText_, &QLineEdit::textChanged, this,
          [this](const QString& text) { Preview()->setText(text); });

  auto* page = qobject_cast<QVBoxLayout*>(AppearancePage()->layout());
  auto* group =
      Named(new QGroupBox(Tr("Off Air Text Properties"), AppearancePage()), "gbOffAirText");
  auto* groupLayout = new QVBoxLayout(group);
  pnlOffAirPreview_ = Named(new QLabel(group), "pnlOffAirPreview");
  pnlOffAirPreview_->setMinimumHeight(60);
  groupLayout->addWidget(pnlOffAirPreview_);
  auto* textRow = new QFormLayout;
  edOffAirText_ = Named(new QLineEdit(group), "edOffAirText");
  textRow->addRow(Tr("Text:"), edOffAirText_);
  groupLayout->addLayout(textRow);
  auto* row = new QHBoxLayout;
  // The group is the parent of these buttons, which keeps them apart from the alignment buttons of
  // the on air side.
  TextAlignmentRadios(group, row, "rbOffAir", rbOffAirLeft_, rbOffAirCenter_, rbOffAirRight_);
  auto* btnFont = Named(new QPushButton(Tr("Change Font..."), group), "btnOffAirChangeFont");
  auto* btnColor =
      Named(new QPushButton(Tr("Change Background Color..."), group), "btnOffAirChangeColor");
  row->addWidget(btnFont);
  row->addWidget(btnColor);
  groupLayout->addLayout(row);
  page->insertWidget(page->count() - 1, group);
  connect(edOffAirText_, &QLineEdit::textChanged, this,
          [this](const QString& text) { pnlOffAirPreview_->setText(text); });
  const auto align = [this](Qt::Alignment alignment) {
    // Changes this form's copy and its preview; the window itself is not touched before DoSave.
    fOffAirLook.Alignment = alignment;
    ApplyTextLook(pnlOffAirPreview_, fOffAirLook);
  };
  connect(rbOffAirLeft_, &QRadioButton::clicked, this, [align] { align(Qt::AlignLeft); });
  connect(rbOffAirCenter_, &QRadioButton::clicked, this, [align] { align(Qt::AlignHCenter); });
  connect(rbOffAirRight_, &QRadioButton::clicked, this, [align] { align(Qt::AlignRight); });
  connect(btnFont, &QPushButton::clicked, this, [this] {
    if (SelectFontSpec(this, fOffAirLook.Font)) ApplyTextLook(pnlOffAirPreview_, fOffAirLook);
  });
  connect(btnColor, &QPushButton::clicked, this, [this] {
    if (SelectColor(this, fOffAirLook.Background)) ApplyTextLook(pnlOffAirPreview_, fOffAirLook);
  });
}

// The look is copied before the preview and the buttons are set from it. The two captions reach
// their previews through textChanged.
void TOnAirStatusToolWindowConfigForm::DoLoad() {
  TBaseTextToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TOnAirStatusToolWindowForm*>(fToolWindow)) {
    edOnAirText_->setText(window->Text());
    edOffAirText_->setText(window->OffAirPanel()->text());
    fOffAirLook = window->OffAirLook();
    ApplyTextLook(pnlOffAirPreview_, fOffAirLook);
    CheckAlignment(fOffAirLook.Alignment, rbOffAirLeft_, rbOffAirCenter_, rbOffAirRight_);
  }
}

void TOnAirStatusToolWindowConfigForm::DoSave() {
  TBaseTextToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TOnAirStatusToolWindowForm*>(fToolWindow)) {
    window->SetText(edOnAirText_->text());
    // Goes straight to the panel, since its text is what GetConfig saves as the off air caption.
    window->OffAirPanel()->setText(edOffAirText_->text());
    TTextLook look = fOffAirLook;
    // The alignment is taken from the buttons, so anything other than left or right is saved as
    // AlignHCenter.
    look.Alignment = CheckedAlignment(rbOffAirLeft_, rbOffAirRight_);
    window->SetOffAirLook(look);
  }
}

// ---------------------------------------------------------------------------------------------
// Image

const TClassInfo& TImageToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TImageToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("Image")),
       ClassDescriptionAttribute(QStringLiteral("Image"))});
  return info;
}

TImageToolWindowForm::TImageToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                           const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  imgImage_ = Named(new QLabel(MainPanel()), "imgImage");
  imgImage_->setAlignment(Qt::AlignCenter);
  // The label's size hint follows its pixmap; ignoring it keeps a large picture from forcing the
  // window to grow.
  imgImage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  layout->addWidget(imgImage_);
}

// Shows the file name without its folder: pics/logo.png appears as logo.png in the brackets.
QString TImageToolWindowForm::GetCaption() const {
  return QStringLiteral("%1 (%2)").arg(Translate(FormClassInfo().GetClassDescription()),
                                       QFileInfo(fFilename).fileName());
}

// Stores the name before trying to load it, so a file that is unreachable at the moment stays in
// the configuration and can load next time. On an empty name or a failure the label is not
// touched.
void TImageToolWindowForm::SetFilename(const QString& filename) {
  fFilename = filename;
  if (filename.isEmpty()) return;
  // A reader is used instead of loading the pixmap directly because it can tell the reason for a
  // failure, which goes into the log.
  QImageReader reader(filename);
  const QImage image = reader.read();
  if (image.isNull()) {
    LogToolWindowProblem(*this, QStringLiteral("The picture \"%1\" cannot be loaded: %2")
                                    .arg(QDir::toNativeSeparators(filename), reader.errorString()));
    return;
  }
  fPicture = QPixmap::fromImage(image);
  imgImage_->setPixmap(fPicture);
}

TBaseToolWindowConfigForm* TImageToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TImageToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TImageToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("Filename"), fFilename);
  return config;
}

// Goes through SetFilename, so applying a configuration reads the picture from disk again.
void TImageToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  SetFilename(config->ReadString(QStringLiteral("Filename"), fFilename));
}

const TClassInfo& TImageToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TImageToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TImageToolWindowForm::ClassInfo())});
  return info;
}

TImageToolWindowConfigForm::TImageToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data,
                                                       const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* page = Named(new QWidget(tabs), "tsImage");
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox(Tr("Appearance"), page), "gbAppearance");
  auto* groupLayout = new QVBoxLayout(group);
  imgPreview_ = Named(new QLabel(group), "imgPreview");
  imgPreview_->setAlignment(Qt::AlignCenter);
  // Also the box that ShowFile scales pictures into, so changing it changes the size of the
  // preview picture.
  imgPreview_->setMinimumSize(200, 100);
  auto* load = Named(new QPushButton(Tr("Load..."), group), "btnLoad");
  groupLayout->addWidget(imgPreview_, 1);
  groupLayout->addWidget(load, 0, Qt::AlignLeft);
  pageLayout->addWidget(group);
  tabs->insertTab(0, page, Tr("Image"));
  tabs->setCurrentIndex(0);
  connect(load, &QPushButton::clicked, this, [this] {
    // Builds one filter from the formats Qt can read on this machine, for instance *.bmp *.png, so
    // image plugins that are installed show up by themselves.
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
      patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString chosen = QFileDialog::getOpenFileName(
        this, Tr("Load..."), fFilename,
        Tr("All pictures") + QStringLiteral(" (%1)").arg(patterns.join(u' ')));
    // A cancelled dialog returns an empty name, which must not replace the chosen file.
    if (!chosen.isEmpty()) ShowFile(chosen);
  });
}

// Remembers the file for DoSave and fits it into the preview with its proportions kept: 400 x 400
// becomes 100 x 100 in the 200 x 100 box, and 20 x 10 is enlarged to 200 x 100. An unreadable file
// clears the preview, but its name is kept.
void TImageToolWindowConfigForm::ShowFile(const QString& filename) {
  fFilename = filename;
  const QPixmap picture(filename);
  imgPreview_->setPixmap(picture.isNull()
                             ? QPixmap()
                             : picture.scaled(imgPreview_->minimumSize(), Qt::KeepAspectRatio));
}

void TImageToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TImageToolWindowForm*>(fToolWindow)) ShowFile(window->Filename());
}

// The window loads the picture itself in SetFilename, at its full size, and logs a failure there;
// the scaled preview is not passed on.
void TImageToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TImageToolWindowForm*>(fToolWindow))
    window->SetFilename(fFilename);
}

}  // namespace velora
