// The tool-window base: "Align" overrides "Position", settings keys follow the capabilities, a
// remote command reaches the window addressed by its Remote ID in any letter case, the wrapper
// carries the window's settings after its own, and the most specific settings dialog wins.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>

#include "application/factory.h"
#include "application/instance_services_double.h"
#include "framework/config_string_list.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "gui/tool_window.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

// A tool window whose capability bits are fixed by the template argument, so each value gives a
// class of its own with its own ClassInfo and class ID. In these tests bit 1 goes with AutoHide
// and bit 2 with the remote ID: TClock<3> has both, TClock<0> neither.
template <int Capabilities>
class TClock : public TBaseToolWindowForm {
 public:
  TClock(QWidget* owner, Ref<IInstanceData> instance) : TBaseToolWindowForm(owner, std::move(instance), ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    // Built on the first call and kept for the life of the program, once per instantiation; with
    // Capabilities 2 the class ID becomes "Clock2", the name that Type= must carry in a stored
    // list.
    static const TClassInfo info = TClassInfo::Make<TClock<Capabilities>, TBaseToolWindowForm>(
        {ClassIDAttribute(QStringLiteral("Clock%1").arg(Capabilities)), ClassDescriptionAttribute("Clock")});
    return info;
  }
  int GetCapabilities() const override { return Capabilities; }
  QStringList commands;

 protected:
  void DoExecuteCommand(const QString& command) override { commands << command; }
};

Ref<IConfigValues> Values(const QStringList& lines) {
  auto config = TConfigStringList::Create();
  for (const QString& line : lines) config->Add(line);
  return config;
}

TEST(ToolWindow, AlignOverridesPositionAndKeysFollowTheCapabilities) {
  test::TServicesTestEnvironment env;
  TClock<3> clock(nullptr, env.instance);
  struct Case {
    QStringList lines;
    TToolWindowPosition expected;
  } cases[] = {
      {{"Position=ToolsWindowLeft", "Align=Bottom"}, twcBrowserBottom},
      {{"Position=ToolsWindowLeft", "Align=Top"}, twcBrowserTop},
      {{"Position=ToolsWindowFill"}, twcToolsWindowFill},
      {{"Position=Nowhere"}, twcBrowserTop},
      {{}, twcBrowserTop},
  };
  // One window serves all cases, so SetConfig must also reset what is not given. After
  // ToolsWindowFill the unknown name "Nowhere" has to bring back twcBrowserTop; keeping the
  // earlier position would fail here.
  for (const Case& c : cases) {
    clock.SetConfig(Values(c.lines));
    EXPECT_EQ(clock.Position(), c.expected) << c.lines.join(';').toStdString();
  }
  clock.SetConfig(Values({"BorderWidth=4", "AutoHide=on", "RemoteID=CLOCK"}));
  EXPECT_EQ(clock.BorderWidth(), 4);
  EXPECT_TRUE(clock.AutoHide());
  EXPECT_EQ(clock.RemoteID(), QStringLiteral("CLOCK"));
  const Ref<IConfigValues> written = clock.GetConfig();
  EXPECT_EQ(written->ReadString(QStringLiteral("RemoteID"), {}), QStringLiteral("CLOCK"));
  EXPECT_TRUE(written->ReadOnOff(QStringLiteral("AutoHide"), false));
  EXPECT_THROW(clock.SetBorderWidth(-1), ERangeError);

  // Without capabilities the same two lines are passed over on reading, and the getters keep their
  // defaults.
  TClock<0> plain(nullptr, env.instance);
  plain.SetConfig(Values({"AutoHide=on", "RemoteID=CLOCK"}));
  EXPECT_FALSE(plain.AutoHide());
  EXPECT_TRUE(plain.RemoteID().isEmpty());
  // A negative index means that the name is absent. Reading the value with a default could not
  // tell a missing key from one written empty or off.
  EXPECT_LT(plain.GetConfig()->IndexOfName(QStringLiteral("RemoteID")), 0);
  EXPECT_LT(plain.GetConfig()->IndexOfName(QStringLiteral("AutoHide")), 0);
}

TEST(ToolWindow, RemoteCommandsReachTheWindowByItsRemoteIdInAnyCase) {
  test::TServicesTestEnvironment env;
  TClock<2> clock(nullptr, env.instance);
  TClock<0> deaf(nullptr, env.instance);
  // This window does have a matching ID, so its silence below comes from the missing capability
  // and not from an empty ID.
  deaf.SetRemoteID(QStringLiteral("ABC"));
  auto execute = [](const QString& text) {
    return std::make_shared<TBaseMessage>(0, QStringLiteral("EXECUTE"), QVariantList{text});
  };
  // The word before the first space must equal the ID; the rest, trimmed at both ends, is the
  // command. "ABC  start now " thus gives "start now" with its letter case and inner space kept.
  // "ABCD START" shares only a prefix, "ABC" alone has no command, and an empty ID matches
  // nothing, even a text that starts with a space.
  struct Case {
    QString id, text;
    QStringList expected;
  } cases[] = {
      {"ABC", "abc START", {"START"}},
      {"ABC", "ABC  start now ", {"start now"}},
      {"ABC", "ABCD START", {}},
      {"ABC", "ABC", {}},
      {"abc", "ABC START", {"START"}},  // stored in lower case: matches too
      {"", " START", {}},
  };
  for (const Case& c : cases) {
    clock.commands.clear();
    clock.SetRemoteID(c.id);
    clock.HandleMessage(execute(c.text));
    EXPECT_EQ(clock.commands, c.expected) << c.text.toStdString();
  }
  clock.commands.clear();
  clock.SetRemoteID(QStringLiteral("ABC"));
  // The text would match; the message name alone keeps the command out.
  clock.HandleMessage(std::make_shared<TBaseMessage>(0, QStringLiteral("OTHER"), QVariantList{QStringLiteral("ABC START")}));
  EXPECT_TRUE(clock.commands.isEmpty());
  deaf.HandleMessage(execute(QStringLiteral("ABC START")));
  EXPECT_TRUE(deaf.commands.isEmpty());
}

// A settings dialog with no controls of its own: it differs from its base by the attribute that
// ties it to TClock<2>, which is what SupportsObject ranks.
class TClockDialog : public TBaseToolWindowConfigForm {
 public:
  TClockDialog(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
      : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TClockDialog, TBaseToolWindowConfigForm>(
        {SupportsToolWindowAttribute(TClock<2>::ClassInfo())});
    return info;
  }
};

TEST(ToolWindow, WrapperCarriesTheSettingsAndTheMostSpecificDialogWins) {
  test::TServicesTestEnvironment env;
  auto wrapper = CreateObject<TToolWindowWrapper>(env.instance, new TClock<2>(nullptr, env.instance));
  auto other = CreateObject<TToolWindowWrapper>(env.instance, new TClock<1>(nullptr, env.instance));
  EXPECT_EQ(wrapper->GetCaption(), QStringLiteral("Clock"));
  EXPECT_EQ(wrapper->GetObjectClassID(), QStringLiteral("Clock2"));
  // One flat configuration serves both: Enabled is for the wrapper, Position and RemoteID for the
  // window inside.
  wrapper->SetConfig(Values({"Enabled=on", "Position=ToolsWindowRight", "RemoteID=CLK"}));
  EXPECT_EQ(wrapper->GetForm()->Position(), twcToolsWindowRight);
  const Ref<IConfigValues> config = wrapper->GetConfig();
  EXPECT_EQ(config->ReadString(QStringLiteral("Position"), {}), QStringLiteral("ToolsWindowRight"));
  EXPECT_EQ(config->ReadString(QStringLiteral("RemoteID"), {}), QStringLiteral("CLK"));

  // SupportsObject returns a rank: 0 for no support, 1 for the general tool-window dialog, 2 for a
  // dialog that names the window's class. TClock<1> and TClock<2> are unrelated classes, so
  // TClockDialog gives 0 for the first.
  EXPECT_EQ(TBaseToolWindowConfigForm::SupportsObject(TBaseToolWindowConfigForm::ClassInfo(), wrapper), 1);
  EXPECT_EQ(TBaseToolWindowConfigForm::SupportsObject(TClockDialog::ClassInfo(), wrapper), 2);
  EXPECT_EQ(TBaseToolWindowConfigForm::SupportsObject(TClockDialog::ClassInfo(), other), 0);
  EXPECT_EQ(TBaseToolWindowConfigForm::SupportsObject(TBaseToolWindowConfigForm::ClassInfo(),
                                                      CreateObject<TConfigObject>(env.instance)),
            0);

  // The dialog edits the window directly.
  TClockDialog dialog(nullptr, env.instance, wrapper, nullptr);
  dialog.EnsureLoaded();
  // The combo box index is compared with the enum value itself, so the entries must stay in the
  // order of TToolWindowPosition.
  EXPECT_EQ(Find<QComboBox>(&dialog, QStringLiteral("cbPosition"))->currentIndex(), int(twcToolsWindowRight));
  EXPECT_EQ(Find<QLineEdit>(&dialog, QStringLiteral("edRemoteID"))->text(), QStringLiteral("CLK"));
  // Since the dialog is not shown, isVisible() would be false in either case; isHidden() tells
  // whether the group itself was hidden.
  EXPECT_FALSE(Find<QGroupBox>(&dialog, QStringLiteral("gbRemoteControl"))->isHidden());
  Find<QComboBox>(&dialog, QStringLiteral("cbPosition"))->setCurrentIndex(int(twcBrowserBottom));
  Find<QSpinBox>(&dialog, QStringLiteral("seBorderWidth"))->setValue(6);
  dialog.Save();
  EXPECT_EQ(wrapper->GetForm()->Position(), twcBrowserBottom);
  EXPECT_EQ(wrapper->GetForm()->BorderWidth(), 6);
  TBaseToolWindowConfigForm otherDialog(nullptr, env.instance, other, nullptr);
  otherDialog.EnsureLoaded();
  EXPECT_TRUE(Find<QGroupBox>(&otherDialog, QStringLiteral("gbRemoteControl"))->isHidden());
}

// Tool windows kept in a configuration-object list: the members are made again by the adapter of
// their class, with their settings after the object's own; the XML carries the list's element names.
TEST(ToolWindow, ListMakesItsMembersThroughTheAdapterOfTheirClass) {
  test::TServicesTestEnvironment env;
  // Both adapters are registered under the same interface ID; the Type line of a section then
  // selects between them by class ID.
  FactoryOf(env.instance).RegisterClass(QString::fromLatin1(IToolWindow::IID), CreateToolWindowAdapter<TClock<2>>(), 0);
  FactoryOf(env.instance).RegisterClass(QString::fromLatin1(IToolWindow::IID), CreateToolWindowAdapter<TClock<1>>(), 0);
  auto list = CreateObject<TToolWindowList>(env.instance);
  EXPECT_EQ(list->GetSectionPrefix(), QStringLiteral("ScreenObject"));
  auto sections = TConfigStringListList::Create();
  sections->Add(Values({"Type=Clock2", "Enabled=on", "Position=ToolsWindowFill", "RemoteID=STUDIO"}));
  sections->Add(Values({"Type=Clock1", "Enabled=off", "Align=Bottom", "BorderWidth=3", "AutoHide=on"}));
  sections->Add(Values({"Type=Nothing"}));  // no such class: left out
  list->SetConfig(sections);
  ASSERT_EQ(list->GetCount(), 2);
  TBaseToolWindowForm* first = list->GetItem(0)->GetForm();
  TBaseToolWindowForm* second = list->GetItem(1)->GetForm();
  EXPECT_EQ(first->FormClassInfo().GetClassID(), QStringLiteral("Clock2"));
  EXPECT_EQ(first->Position(), twcToolsWindowFill);
  EXPECT_EQ(first->RemoteID(), QStringLiteral("STUDIO"));
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Clock"));
  EXPECT_EQ(second->Position(), twcBrowserBottom);
  EXPECT_EQ(second->BorderWidth(), 3);
  EXPECT_TRUE(second->AutoHide());
  EXPECT_FALSE(list->GetItem(1)->GetEnabled());

  const Ref<IConfigValuesList> written = list->GetConfig();
  ASSERT_EQ(written->GetCount(), 2);
  EXPECT_EQ(written->GetItem(0)->GetItem(0), QStringLiteral("Type=Clock2"));
  // Align=Bottom was read; the same place is written as Position=BrowserBottom, so a saved list
  // reads back alike without Align.
  EXPECT_EQ(written->GetItem(1)->ReadString(QStringLiteral("Position"), {}), QStringLiteral("BrowserBottom"));
  EXPECT_LT(written->GetItem(1)->IndexOfName(QStringLiteral("Align")), 0);  // the older key is only read
  const QString xml = list->GetXML(false);
  EXPECT_TRUE(xml.contains(QStringLiteral("<ScreenObjects"))) << xml.toStdString();
  // The trailing space matters: without it the search would already succeed on the plural list
  // element.
  EXPECT_TRUE(xml.contains(QStringLiteral("<ScreenObject "))) << xml.toStdString();

  auto adapter = CreateToolWindowAdapter<TClock<2>>();
  EXPECT_THROW(adapter->CreateInstanceWithParameters(env.instance, {}), Exception);
  EXPECT_TRUE(std::dynamic_pointer_cast<IToolWindow>(adapter->CreateInstance(env.instance)));
}

// The window's own settings dialog, the factory's choice of dialog, and the control panel request.
TEST(ToolWindow, DialogsAndTheControlPanelRequest) {
  test::TServicesTestEnvironment env;
  auto wrapper = CreateObject<TToolWindowWrapper>(env.instance, new TClock<2>(nullptr, env.instance));
  wrapper->GetForm()->SetRemoteID(QStringLiteral("CLK"));
  // The caller owns the returned dialog. It is declared after the wrapper and so is destroyed
  // before the window it edits.
  std::unique_ptr<TBaseToolWindowConfigForm> own(wrapper->GetForm()->GetConfigForm(nullptr));
  own->EnsureLoaded();
  EXPECT_EQ(own->windowTitle(), QStringLiteral("Clock"));
  EXPECT_EQ(Find<QLineEdit>(own.get(), QStringLiteral("edRemoteID"))->text(), QStringLiteral("CLK"));
  Find<QSpinBox>(own.get(), QStringLiteral("seBorderWidth"))->setValue(2);
  own->Save();
  EXPECT_EQ(wrapper->GetForm()->BorderWidth(), 2);

  IFactory& factory = FactoryOf(env.instance);
  // With both registered, the highest rank wins: for TClock<2> the ranks are 1 and 2, for
  // TClock<1> they are 1 and 0, so the general dialog is left.
  factory.RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TBaseToolWindowConfigForm>(), 0);
  factory.RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TClockDialog>(), 0);
  auto other = CreateObject<TToolWindowWrapper>(env.instance, new TClock<1>(nullptr, env.instance));
  EXPECT_EQ(FindConfigFormAdapter(env.instance, wrapper)->SupportsObject(wrapper), 2);
  EXPECT_EQ(FindConfigFormAdapter(env.instance, other)->SupportsObject(other), 1);

  QStringList requests;
  TBaseToolWindowForm* window = wrapper->GetForm();
  window->RunControlPanel(QStringLiteral("{PAGE}"));  // nobody listens: nothing happens
  window->SetOnRunControlPanel([&](TBaseToolWindowForm* sender, const QString& page) {
    EXPECT_EQ(sender, window);
    requests << page;
  });
  window->RunControlPanel(QStringLiteral("{PAGE}"));
  // One entry shows that the request made before the handler was set was dropped and not kept for
  // later.
  EXPECT_EQ(requests, QStringList{"{PAGE}"});
}

}  // namespace

namespace {
// Not a check: a picture of the settings dialog (see screenshots_test.cpp).
TEST(ToolWindow, DISABLED_Screenshot) {
  // GoogleTest passes over a DISABLED_ test unless told to run such tests; when it is run, the
  // folder for the picture must be named first.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  test::TServicesTestEnvironment env;
  auto wrapper = CreateObject<TToolWindowWrapper>(env.instance, new TClock<3>(nullptr, env.instance));
  wrapper->GetForm()->SetRemoteID(QStringLiteral("CLOCK"));
  // The dialog is built directly, so its tie to TClock<2> is not consulted and it can show a
  // TClock<3>.
  TClockDialog dialog(nullptr, env.instance, wrapper, nullptr);
  dialog.show();
  // The condition stays false, so events are handled until the time limit, which lets the dialog
  // be laid out and painted before the grab.
  velora::test::RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(dialog.grab().save(qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + "/tool_window_config.png"));
}
}  // namespace
