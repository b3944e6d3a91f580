/*
 * Turns presses, by mouse or by remote command, into runs of stored action lists. A window holds
 * the live button, its look and its lists; GetConfig writes them out as named values and SetConfig
 * reads the same names back. GetConfigForm opens a settings page that works on its own copies:
 * DoLoad fills them from the window, and the window keeps its old settings until DoSave writes
 * them back. The extended button computes its state, caption and skin afresh at paint time, so its
 * setters mostly store a value and ask for a repaint.
 */
#include "editors/tools/button_tool_windows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "editors/actions/action_list_editor.h"
#include "editors/tools/text_tool_windows.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "framework/regexpr.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

// An action-list editor on its own page of the dialog's tabs, editing `list`.
TEditActionListForm* ButtonActionsEditor(QWidget* parent, const Ref<IInstanceData>& instance,
                                         const Ref<IActionList>& list, const char* name) {
  auto* editor = new TEditActionListForm(parent, instance);
  editor->setObjectName(QLatin1String(name));
  editor->SetActionList(list);
  return editor;
}

// A button's stored actions, loaded; a value that is no action list leaves the list empty and is
// logged with the window.
void LoadButtonActions(const TBaseToolWindowForm& window, const Ref<IActionList>& list,
                       const QString& text, const QString& key) {
  QString error;
  if (!ActionListFromText(list, text, &error))
    LogToolWindowProblem(
        window, QStringLiteral("The stored actions \"%1\" cannot be read: %2").arg(key, error));
}

}  // namespace

// A null list and an empty one both become an empty string, which ActionListFromText reads back as
// a list without actions.
QString ActionListToText(const Ref<IActionList>& list) {
  return list && list->GetCount() > 0 ? list->GetXML(false) : QString();
}

bool ActionListFromText(const Ref<IActionList>& list, const QString& text, QString* error) {
  // Clearing comes before the test for empty text, so that empty text means "no actions" and does
  // not leave the previous ones in place.
  list->Clear();
  if (text.isEmpty()) return true;
  try {
    Ref<ISXMLDocument> document = CreateXMLDocFromXML(text);
    list->LoadFromXML(document->GetDocumentElement());
    return true;
  } catch (const Exception& e) {
    // The exception may come after some actions were already added; a half-loaded list must not
    // run, so it is emptied again.
    list->Clear();
    if (error) *error = e.Message();
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Simple button

const TClassInfo& TButtonToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TButtonToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("Button")),
       ClassDescriptionAttribute(QStringLiteral("Simple Button"))});
  return info;
}

TButtonToolWindowForm::TButtonToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                             const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  // The layout belongs to the panel, and the zero margins let the button fill it right up to the
  // border.
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  btnButton_ = Named(new QPushButton(Tr("Button"), MainPanel()), "btnButton");
  btnButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(btnButton_);
  fFont = {QStringLiteral("Arial"), 10, 0, clBlack};
  // Needs btnButton_ to exist already, since it writes the font and the palette of the button.
  SetButtonFont(fFont);
  fActions = FactoryOf(Instance()).CreateActionList();
  // The lambda reads fActions at the time of the click. The list object stays the same for the
  // life of the window; loading and saving settings change its content.
  connect(btnButton_, &QPushButton::clicked, this, [this] { fActions->ExecuteAsync(0, 0); });
}

QString TButtonToolWindowForm::GetCaption() const {
  // Both texts go into one arg() call, so a button text that itself contains "%1" is not taken for
  // a placeholder.
  return QStringLiteral("%1 (%2)").arg(Translate(FormClassInfo().GetClassDescription()),
                                       btnButton_->text());
}

int TButtonToolWindowForm::GetPreferredHeight() const {
  // The font height can be negative, hence std::abs. With a height of -13 and a border width of 2
  // the result is 13 + 14 + 4 = 31.
  return std::abs(FontSpecHeight(fFont)) + 14 + 2 * BorderWidth();
}

void TButtonToolWindowForm::SetButtonFont(const TFontSpec& font) {
  fFont = font;
  btnButton_->setFont(FontSpecToQFont(fFont));
  // A QFont carries no colour, so the text colour has to go through the palette; the other palette
  // entries are kept.
  QPalette palette = btnButton_->palette();
  palette.setColor(QPalette::ButtonText, ToQColor(fFont.Color));
  btnButton_->setPalette(palette);
}

// Commands are compared exactly, case included. What is not a press or an enable command is tried
// as a text command.
void TButtonToolWindowForm::DoExecuteCommand(const QString& command) {
  if (command == QLatin1String("PRESS")) {
    // Also while disabled: a remote press is the station's own decision.
    fActions->ExecuteAsync(0, 0);
  } else if (command == QLatin1String("ENABLE")) {
    btnButton_->setEnabled(true);
  } else if (command == QLatin1String("DISABLE")) {
    btnButton_->setEnabled(false);
  } else if (command == QLatin1String("ENABLE/DISABLE")) {
    btnButton_->setEnabled(!btnButton_->isEnabled());
  } else {
    // The text command works on copies, so a command that ExecuteTextCommand does not accept
    // leaves the button as it was.
    QString caption = btnButton_->text();
    TFontSpec font = fFont;
    if (!ExecuteTextCommand(command, caption, nullptr, font)) return;
    btnButton_->setText(caption);
    SetButtonFont(font);
  }
}

TBaseToolWindowConfigForm* TButtonToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TButtonToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  // DoLoad and DoSave reach the window through fToolWindow, so the form is tied to this window
  // before it is returned.
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TButtonToolWindowForm::GetConfig() const {
  // The base class creates the set of values with its own settings in it; this class adds to the
  // same object.
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteFont(QString(), fFont);
  config->WriteString(QStringLiteral("Caption"), btnButton_->text());
  config->WriteString(QStringLiteral("Actions"), ActionListToText(fActions));
  return config;
}

void TButtonToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // Starts from the current font, so any part that ReadFont leaves alone keeps its present value.
  TFontSpec font = fFont;
  config->ReadFont(QString(), font);
  SetButtonFont(font);
  // A missing caption keeps the current text, whereas missing actions, read below with an empty
  // default, empty the list.
  btnButton_->setText(config->ReadString(QStringLiteral("Caption"), btnButton_->text()));
  LoadButtonActions(*this, fActions, config->ReadString(QStringLiteral("Actions"), {}),
                    QStringLiteral("Actions"));
}

const TClassInfo& TButtonToolWindowConfigForm::ClassInfo() {
  // Calls the window's ClassInfo() while building its own. As both are function-local statics, the
  // window's description is built on demand, whatever the order of initialisation.
  static const TClassInfo info =
      TClassInfo::Make<TButtonToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TButtonToolWindowForm::ClassInfo())});
  return info;
}

TButtonToolWindowConfigForm::TButtonToolWindowConfigForm(QWidget* owner,
                                                         Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The tab control is made by the base class and found by its object name. It is used without a
  // test, so the base constructor must have created it under exactly this name.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* appearance = Named(new QWidget(tabs), "tsAppearance");
  auto* appearanceLayout = new QVBoxLayout(appearance);
  auto* group = Named(new QGroupBox(Tr("Button Properties"), appearance), "gbButton");
  auto* groupLayout = new QVBoxLayout(group);
  btnPreview_ = Named(new QPushButton(group), "btnPreview");
  auto* font = Named(new QPushButton(Tr("Change Font..."), group), "btnChangeFont");
  auto* form = new QFormLayout;
  edText_ = Named(new QLineEdit(group), "edText");
  form->addRow(Tr("Text:"), edText_);
  groupLayout->addWidget(btnPreview_);
  groupLayout->addWidget(font, 0, Qt::AlignLeft);
  groupLayout->addLayout(form);
  appearanceLayout->addWidget(group);
  appearanceLayout->addStretch(1);
  auto* actions = Named(new QWidget(tabs), "tsActions");
  auto* actionsLayout = new QVBoxLayout(actions);
  // The page edits a list of its own. It has to exist before the editor below, which is given it
  // at once.
  fActions = FactoryOf(Instance()).CreateActionList();
  fActionsEditor = ButtonActionsEditor(actions, Instance(), fActions, "fActionsEditor");
  actionsLayout->addWidget(fActionsEditor);
  // Positions 0 and 1 put these pages before those of the base class. Inserting does not change
  // which existing page is current, so the first one is selected explicitly.
  tabs->insertTab(0, appearance, Tr("Appearance"));
  tabs->insertTab(1, actions, Tr("Actions"));
  tabs->setCurrentIndex(0);
  // textChanged also fires for setText, so DoLoad needs to set just the edit field for the preview
  // to follow.
  connect(edText_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnPreview_->setText(text); });
  connect(font, &QPushButton::clicked, this, [this, group] {
    // A cancelled dialog ends here, before the preview or the group is touched.
    if (!SelectFontSpec(this, fFont)) return;
    btnPreview_->setFont(FontSpecToQFont(fFont));
    // Makes room for a preview in a large font: a font height of -24 gives a minimum of 24 + 109 =
    // 133 pixels.
    group->setMinimumHeight(std::abs(FontSpecHeight(fFont)) + 109);
  });
}

void TButtonToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  // With no window, or one of another class, the cast gives null and the fields stay as they are.
  if (auto* window = dynamic_cast<TButtonToolWindowForm*>(fToolWindow)) {
    fFont = window->ButtonFont();
    btnPreview_->setFont(FontSpecToQFont(fFont));
    edText_->setText(window->Button()->text());
    // Copies the content instead of sharing the list, so that edits reach the window no earlier
    // than DoSave.
    fActions->Copy(window->Actions());
    // The editor received this list while it was still empty; handing it over again after the copy
    // presents the loaded actions.
    fActionsEditor->SetActionList(fActions);
  }
}

void TButtonToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TButtonToolWindowForm*>(fToolWindow)) {
    window->SetButtonFont(fFont);
    window->Button()->setText(edText_->text());
    // Fills the window's existing list, so whoever holds a reference to that list sees the new
    // actions as well.
    window->Actions()->Copy(fActions);
  }
}

// ---------------------------------------------------------------------------------------------
// Extended button

const TClassInfo& TALButtonToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TALButtonToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("ExtendedButton")),
       ClassDescriptionAttribute(QStringLiteral("Extended Button"))});
  return info;
}

// Wires the button to the window through two callbacks: OnClick runs the actions, and
// OnBeforePaint lets the window set caption, active flag and skin look just before drawing.
TALButtonToolWindowForm::TALButtonToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  btnButton_ = Named(new TALGraphicButton(MainPanel()), "btnButton");
  btnButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(btnButton_);
  btnButton_->SetCaption(fDefaultCaption);
  // Both lists are created here and later filled in place, so they are present for the lifetime of
  // the window, even when they hold no actions.
  fActivateActions = FactoryOf(Instance()).CreateActionList();
  fDeactivateActions = FactoryOf(Instance()).CreateActionList();
  btnButton_->OnClick = [this] { Click(); };
  btnButton_->OnBeforePaint = [this] { BeforePaint(); };
}

// The button is a child widget, deleted by the QWidget destructor after the members of this class
// are gone. For that short time it outlives fSkin, which is why it must let go of the skin here.
TALButtonToolWindowForm::~TALButtonToolWindowForm() {
  fStyle = bsButton;
  // The skin goes with the window; the button must not paint with it any more.
  btnButton_->SetSkin(nullptr);
}

// Shows the default caption and not the text now on the button, so the title does not change with
// the button's state.
QString TALButtonToolWindowForm::GetCaption() const {
  return QStringLiteral("%1 (%2)").arg(Translate(FormClassInfo().GetClassDescription()),
                                       fDefaultCaption);
}

int TALButtonToolWindowForm::GetPreferredHeight() const {
  // Uses the tallest font of the skin, so the height does not depend on the state being drawn. A
  // font height of 16 and a border width of 1 give 16 + 14 + 2 = 32.
  return fSkin.GetMaxFontHeight() + 14 + 2 * BorderWidth();
}

void TALButtonToolWindowForm::SetStyle(TALButtonStyle style) {
  fStyle = style;
  // Set directly, without running the deactivation actions; the button takes over the flag at the
  // next paint. Changing to a toggle leaves the flag as it is.
  if (fStyle == bsButton) fActive = false;
  btnButton_->update();
}

void TALButtonToolWindowForm::SetDefaultCaption(const QString& value) {
  fDefaultCaption = value;
  // The caption is not passed to the button here. The repaint calls BeforePaint, which decides
  // whether the default or a state caption is shown.
  btnButton_->update();
}

void TALButtonToolWindowForm::SetStateCaption(TButtonState state, const QString& text) {
  fStateCaptions[state] = text;
  btnButton_->update();
}

// Records and shows the state without running actions. The callers decide about those: Click runs
// them always, a remote command if fExecuteActions is set, and SetConfig not at all.
void TALButtonToolWindowForm::SetActiveState(bool active) {
  fActive = active;
  btnButton_->SetActive(active);
  btnButton_->update();
}

// Derived from the enabled flag, the active flag and the mouse at each call and stored nowhere, so
// it cannot get out of step with them.
TButtonState TALButtonToolWindowForm::DrawnState() const {
  return ChooseButtonState(btnButton_->isEnabled(), fActive, btnButton_->IsButtonUnderMouse());
}

void TALButtonToolWindowForm::BeforePaint() {
  const TButtonState state = DrawnState();
  const QString caption = fStateCaptions[state];
  // An empty state caption means "use the default". With the default "Button" and no text for the
  // hover state, the button still reads "Button" under the mouse.
  btnButton_->SetCaption(caption.isEmpty() ? fDefaultCaption : caption);
  btnButton_->SetActive(fActive);
  fSkin.HandleGraphicButton(*btnButton_, fActive);
}

void TALButtonToolWindowForm::Click() {
  if (fStyle == bsButton) {
    fActivateActions->ExecuteAsync(0, 0);
  } else {
    // The old state is kept because SetActiveState overwrites fActive before the list is chosen.
    // An inactive toggle has wasActive false, becomes active and runs the activation list.
    const bool wasActive = fActive;
    SetActiveState(!wasActive);
    (wasActive ? fDeactivateActions : fActivateActions)->ExecuteAsync(0, 0);
  }
  btnButton_->update();
}

// The first chain handles state changes, and a branch also tests style, enabled flag and current
// state where they matter. A command that fails those tests, such as ACTIVATE on an already active
// toggle, counts as not consumed and goes on to the text patterns.
void TALButtonToolWindowForm::DoExecuteCommand(const QString& command) {
  const bool enabled = btnButton_->isEnabled();
  const bool toggle = fStyle == bsToggle;
  bool consumed = true;
  if (command == QLatin1String("ENABLE")) {
    btnButton_->setEnabled(true);
  } else if (command == QLatin1String("DISABLE")) {
    btnButton_->setEnabled(false);
  } else if ((command == QLatin1String("ACTIVATE") || command == QLatin1String("ON")) && toggle &&
             enabled && !fActive) {
    SetActiveState(true);
    // The state changes in any case; fExecuteActions decides only whether a remote change also
    // runs the list.
    if (fExecuteActions) fActivateActions->ExecuteAsync(0, 0);
  } else if ((command == QLatin1String("DEACTIVATE") || command == QLatin1String("OFF")) &&
             toggle && enabled && fActive) {
    SetActiveState(false);
    if (fExecuteActions) fDeactivateActions->ExecuteAsync(0, 0);
  } else if ((command == QLatin1String("ACTIVATE/DEACTIVATE") ||
              command == QLatin1String("ON/OFF")) &&
             toggle && enabled) {
    SetActiveState(!fActive);
    // Here fActive already holds the new state, so true selects the activation list. Click tests
    // the old state instead and therefore has the two lists the other way round.
    if (fExecuteActions) (fActive ? fActivateActions : fDeactivateActions)->ExecuteAsync(0, 0);
  } else if (command == QLatin1String("PRESS") && !toggle && enabled) {
    // Unlike the simple button, this one ignores a remote press while disabled. A toggle does not
    // take PRESS at all.
    fActivateActions->ExecuteAsync(0, 0);
  } else {
    consumed = false;
  }
  if (!consumed) {
    TVeloraRegExpr regex;
    regex.SetInputString(command);
    // Returns the text captured by the last successful match. A pair of quotes stands for an empty
    // text, so TEXT "" clears the default caption, and the same on a state caption brings the
    // default back.
    const auto rest = [&regex] {
      const QString text = regex.Match(1);
      return text == QLatin1String("\"\"") ? QString() : text;
    };
    // The anchor and the required white space keep this from matching the state commands below,
    // whose names merely end in TEXT. "TEXT On Air" stores "On Air".
    if (regex.Matches(QStringLiteral("^TEXT\\s+(.*)"))) {
      fDefaultCaption = rest();
    } else {
      // Each state has its own command, made of its upper-case key followed by TEXT. The loop
      // relies on bsDisabledActive being the last state, as does the size of fStateCaptions.
      for (int s = 0; s <= bsDisabledActive; ++s) {
        const QString key = TEnum<TButtonState>::ToKey(TButtonState(s)).toUpper();
        if (regex.Matches(QLatin1Char('^') + key + QStringLiteral("TEXT\\s+(.*)"))) {
          fStateCaptions[s] = rest();
          break;
        }
      }
    }
    // The button's own font; every paint gives it the skin's font of the state, so the state
    // font commands below are the ones that show.
    QString ignored;
    // The caption goes to a throwaway variable because the patterns above have already stored it
    // in the right place.
    ExecuteTextCommand(command, ignored, nullptr, fFont);
  }
  // The skin is offered every command, including those consumed above.
  fSkin.ExecuteCommand(command, QString());
  btnButton_->update();
}

TBaseToolWindowConfigForm* TALButtonToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TALButtonToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

Ref<IConfigValues> TALButtonToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteString(QStringLiteral("Style"),
                      fStyle == bsToggle ? QStringLiteral("Toggle") : QStringLiteral("Button"));
  // Saves the start-up state, not the present one: a toggle that is active now comes back as
  // DefaultActive says.
  config->WriteOnOff(QStringLiteral("DefaultActive"), fDefaultActive);
  config->WriteOnOff(QStringLiteral("ExecuteActions"), fExecuteActions);
  config->WriteString(QStringLiteral("DefaultCaption"), fDefaultCaption);
  for (int s = 0; s <= bsDisabledActive; ++s)
    config->WriteString(TEnum<TButtonState>::ToKey(TButtonState(s)) + QStringLiteral("Caption"),
                        fStateCaptions[s]);
  config->WriteString(QStringLiteral("ActivateActions"), ActionListToText(fActivateActions));
  config->WriteString(QStringLiteral("DeactivateActions"), ActionListToText(fDeactivateActions));
  const Ref<IConfigValues> skin = fSkin.GetConfig();
  // The skin's values are added at the same level as the button's own, so their names must stay
  // different from those written above.
  for (int i = 0; i < skin->GetCount(); ++i) config->Add(skin->GetItem(i));
  return config;
}

// Absent values mostly keep the current setting, but absent actions empty their list. The active
// state is set last because it depends on the style and on DefaultActive; a toggle that starts
// active does not run its activation actions.
void TALButtonToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // An unknown or missing style matches neither name and leaves the current style unchanged.
  const QString style = config->ReadString(QStringLiteral("Style"), {});
  if (style == QLatin1String("Button"))
    SetStyle(bsButton);
  else if (style == QLatin1String("Toggle"))
    SetStyle(bsToggle);
  fDefaultActive = config->ReadOnOff(QStringLiteral("DefaultActive"), fDefaultActive);
  fExecuteActions = config->ReadOnOff(QStringLiteral("ExecuteActions"), fExecuteActions);
  fDefaultCaption = config->ReadString(QStringLiteral("DefaultCaption"), fDefaultCaption);
  for (int s = 0; s <= bsDisabledActive; ++s)
    fStateCaptions[s] = config->ReadString(
        TEnum<TButtonState>::ToKey(TButtonState(s)) + QStringLiteral("Caption"), fStateCaptions[s]);
  LoadButtonActions(*this, fActivateActions,
                    config->ReadString(QStringLiteral("ActivateActions"), {}),
                    QStringLiteral("ActivateActions"));
  LoadButtonActions(*this, fDeactivateActions,
                    config->ReadString(QStringLiteral("DeactivateActions"), {}),
                    QStringLiteral("DeactivateActions"));
  // Picks its values out of the complete set, where GetConfig put them beside the button's own.
  fSkin.SetConfig(*config);
  // The state at start-up: read with the settings, every time.
  SetActiveState(fStyle == bsToggle && fDefaultActive);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TALButtonToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TALButtonToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TALButtonToolWindowForm::ClassInfo())});
  return info;
}

TALButtonToolWindowConfigForm::TALButtonToolWindowConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* appearance = Named(new QWidget(tabs), "tsAppearance");
  auto* layout = new QVBoxLayout(appearance);
  btnPreview_ = Named(new TALGraphicButton(appearance), "btnPreview");
  btnPreview_->SetSkin(&fSkin);
  layout->addWidget(btnPreview_);
  // One tab per state. SelectedState turns the tab index straight into a TButtonState, so the
  // captions must come in the order of the enumeration, starting at 0.
  tbStates_ = Named(new QTabBar(appearance), "tbStates");
  for (const QString& caption : TEnum<TButtonState>::Captions())
    tbStates_->addTab(Translate(caption));
  layout->addWidget(tbStates_);
  auto* stateForm = new QFormLayout;
  edCaption_ = Named(new QLineEdit(appearance), "edCaption");
  stateForm->addRow(Tr("Caption:"), edCaption_);
  // Builds a row with a colour swatch and its button. The swatch is handed back through the
  // reference into a member, so that ShowState can recolour it later.
  const auto colorRow = [this, appearance](const char* swatchName, const char* buttonName,
                                           QWidget*& swatch, bool border) {
    auto* row = new QHBoxLayout;
    swatch = new QWidget(appearance);
    swatch->setObjectName(QLatin1String(swatchName));
    swatch->setFixedSize(40, 20);
    auto* select = new QPushButton(Tr("Select..."), appearance);
    select->setObjectName(QLatin1String(buttonName));
    row->addWidget(swatch);
    row->addWidget(select);
    row->addStretch(1);
    // Captures border by value because the handler outlives this call. The state is looked up at
    // the click, so one button serves whichever tab is selected.
    connect(select, &QPushButton::clicked, this, [this, border] {
      const TButtonState state = SelectedState();
      TColor color = border ? fSkin.GetBorderColor(state) : fSkin.GetColor(state);
      if (!SelectColor(this, color)) return;
      if (border)
        fSkin.SetBorderColor(state, color);
      else
        fSkin.SetColor(state, color);
      ShowState();
    });
    return row;
  };
  stateForm->addRow(Tr("Background color:"), colorRow("shpColor", "btnColor", shpColor_, false));
  stateForm->addRow(Tr("Border color:"),
                    colorRow("shpBorderColor", "btnBorderColor", shpBorderColor_, true));
  auto* fontButton = Named(new QPushButton(Tr("Select..."), appearance), "btnFont");
  stateForm->addRow(Tr("Font:"), fontButton);
  layout->addLayout(stateForm);
  auto* general = Named(new QGroupBox(Tr("General"), appearance), "gbGeneral");
  auto* generalForm = new QFormLayout(general);
  edDefaultCaption_ = Named(new QLineEdit(general), "edDefaultCaption");
  rbClick_ = Named(new QRadioButton(Tr("Simple click button"), general), "rbClick");
  rbToggle_ = Named(new QRadioButton(Tr("Toggle button"), general), "rbToggle");
  cbDefaultActive_ = Named(new QCheckBox(Tr("Active at startup"), general), "cbDefaultActive");
  cbExecuteActions_ = Named(new QCheckBox(Tr("Execute actions when toggled remotely"), general),
                            "cbExecuteActions");
  auto* styleRow = new QVBoxLayout;
  styleRow->addWidget(rbClick_);
  styleRow->addWidget(rbToggle_);
  generalForm->addRow(Tr("Default caption:"), edDefaultCaption_);
  generalForm->addRow(Tr("Button style:"), styleRow);
  generalForm->addRow(cbDefaultActive_);
  generalForm->addRow(cbExecuteActions_);
  layout->addWidget(general);
  layout->addStretch(1);

  auto* actions = Named(new QWidget(tabs), "tsActions");
  auto* actionsLayout = new QVBoxLayout(actions);
  fActivateActions = FactoryOf(Instance()).CreateActionList();
  fDeactivateActions = FactoryOf(Instance()).CreateActionList();
  auto* gbActivate =
      Named(new QGroupBox(Tr("Actions when activated/clicked"), actions), "gbActivateActions");
  auto* gbDeactivate =
      Named(new QGroupBox(Tr("Actions when deactivated"), actions), "gbDeactivateActions");
  fActivateEditor =
      ButtonActionsEditor(gbActivate, Instance(), fActivateActions, "fActivateEditor");
  fDeactivateEditor =
      ButtonActionsEditor(gbDeactivate, Instance(), fDeactivateActions, "fDeactivateEditor");
  (new QVBoxLayout(gbActivate))->addWidget(fActivateEditor);
  (new QVBoxLayout(gbDeactivate))->addWidget(fDeactivateEditor);
  actionsLayout->addWidget(gbActivate);
  actionsLayout->addWidget(gbDeactivate);
  tabs->insertTab(0, appearance, Tr("Appearance"));
  tabs->insertTab(1, actions, Tr("Actions"));
  tabs->setCurrentIndex(0);

  connect(tbStates_, &QTabBar::currentChanged, this, [this] { ShowState(); });
  // textEdited fires for typing and not for setText, so filling the field on a change of tab does
  // not count as an edit.
  connect(edCaption_, &QLineEdit::textEdited, this, [this](const QString& text) {
    fStateCaptions[SelectedState()] = text;
    ShowState();
  });
  connect(edDefaultCaption_, &QLineEdit::textChanged, this, [this] { ShowState(); });
  connect(fontButton, &QPushButton::clicked, this, [this] {
    // The dialog writes straight into the font held by the page's own skin, so no setter call
    // follows.
    if (SelectFontSpec(this, fSkin.GetFont(SelectedState()))) ShowState();
  });
  connect(rbToggle_, &QRadioButton::toggled, this,
          [this](bool on) { cbDefaultActive_->setEnabled(on); });
  // Neither radio button is checked yet, so toggled has not fired; the box is disabled by hand to
  // match.
  cbDefaultActive_->setEnabled(false);
}

TButtonState TALButtonToolWindowConfigForm::SelectedState() const {
  // A tab bar without a current tab reports -1; that becomes 0, so the result is usable as an
  // array index.
  return TButtonState(std::max(0, tbStates_->currentIndex()));
}

void TALButtonToolWindowConfigForm::ShowState() {
  const TButtonState state = SelectedState();
  edCaption_->setText(fStateCaptions[state]);
  SetSwatchColor(shpColor_, fSkin.GetColor(state));
  SetSwatchColor(shpBorderColor_, fSkin.GetBorderColor(state));
  const QString caption = fStateCaptions[state];
  btnPreview_->SetCaption(caption.isEmpty() ? edDefaultCaption_->text() : caption);
  // Look supplies the parts that are the same for this page's purpose; the fields written next pin
  // the look to the selected tab, whatever the preview's own mouse or enabled state is.
  TButtonLook look = fSkin.Look(true, false, false);
  look.State = state;
  look.Color = fSkin.GetColor(state);
  look.BorderColor = fSkin.GetBorderColor(state);
  look.Font = fSkin.GetFont(state);
  // Detaches the skin so that the look applied next is the one drawn.
  btnPreview_->SetSkin(nullptr);
  btnPreview_->ApplyButtonLook(look);
  // The height follows the tallest font of the skin, so the preview does not jump between tabs: 16
  // gives 30.
  btnPreview_->setFixedHeight(fSkin.GetMaxFontHeight() + 14);
  btnPreview_->update();
}

void TALButtonToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  if (auto* window = dynamic_cast<TALButtonToolWindowForm*>(fToolWindow)) {
    // The two radio buttons exclude each other, and unchecking the checked one has no effect.
    // Checking the other does the switch, so both lines are needed to reach either style.
    rbToggle_->setChecked(window->Style() == bsToggle);
    rbClick_->setChecked(window->Style() == bsButton);
    cbDefaultActive_->setChecked(window->DefaultActive());
    // Set explicitly, since toggled fires only on a change and stays silent when the radio button
    // already had the right value.
    cbDefaultActive_->setEnabled(window->Style() == bsToggle);
    cbExecuteActions_->setChecked(window->ExecuteActions());
    edDefaultCaption_->setText(window->DefaultCaption());
    for (int s = 0; s <= bsDisabledActive; ++s)
      fStateCaptions[s] = window->GetStateCaption(TButtonState(s));
    // The skin is copied, so trying out colours and fonts here does not alter the window.
    fSkin.Assign(window->Skin());
    fActivateActions->Copy(window->ActivateActions());
    fDeactivateActions->Copy(window->DeactivateActions());
    fActivateEditor->SetActionList(fActivateActions);
    fDeactivateEditor->SetActionList(fDeactivateActions);
  }
  // Setting the default caption above already triggered a refresh, before state captions and skin
  // were copied. This one shows the complete data, and it also runs when there is no window.
  ShowState();
}

void TALButtonToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TALButtonToolWindowForm*>(fToolWindow)) {
    // Choosing the click style also makes an active button inactive at once.
    window->SetStyle(rbToggle_->isChecked() ? bsToggle : bsButton);
    // Stored for a click button too, but SetConfig applies it just to toggles.
    window->SetDefaultActive(cbDefaultActive_->isChecked());
    window->SetExecuteActions(cbExecuteActions_->isChecked());
    window->SetDefaultCaption(edDefaultCaption_->text());
    for (int s = 0; s <= bsDisabledActive; ++s)
      window->SetStateCaption(TButtonState(s), fStateCaptions[s]);
    // The setters above only schedule a repaint, so the paint that follows already finds the new
    // skin.
    window->Skin().Assign(fSkin);
    window->ActivateActions()->Copy(fActivateActions);
    window->DeactivateActions()->Copy(fDeactivateActions);
  }
}

}  // namespace velora
