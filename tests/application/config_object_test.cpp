#include "application/config_object.h"

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "config_object_fixtures.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using test::TTestRemote;

QStringList Texts(const Ref<IStrings>& list) {
  QStringList out;
  for (int i = 0; i < list->GetCount(); ++i) out << list->GetItem(i);
  return out;
}

class ConfigObjectTest : public ::testing::Test {
protected:
  Ref<TTestRemote> NewRemote() { return CreateObject<TTestRemote>(env_.instance); }
  // A remote with a value in every field.
  Ref<TTestRemote> FilledRemote() {
    auto remote = NewRemote();
    remote->fName = " Studio A ";
    remote->fChannel = 7;
    remote->fGain = 0.25;
    remote->fPassword = "s3cret";
    remote->fColor = RGBToColor(0x10, 0x20, 0x30);
    remote->fDelay = 1.5;
    remote->fItems->Add("PLAY")->Add("STOP");
    remote->fMap->AddValue("a", "1")->AddValue("b", "two");
    remote->fEndpoint->fHost = "db.local";
    remote->fNote->fText = "note";
    remote->fMode = test::tmSend;
    remote->fEvents = test::TTestEvents{test::teStop};
    remote->fModes = test::TTestModes{test::tmListen, test::tmSend};
    remote->SetEnabled(false);
    return remote;
  }
  test::TAppTestEnvironment env_;
};

TEST_F(ConfigObjectTest, EveryFieldIsWrittenAsConfigurationValuesAndReadBack) {
  auto remote = FilledRemote();
  const QStringList lines = Texts(remote->GetConfig());
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "Enabled=off");
  for (const char* line : {"Name= Studio A ", "Channel=7", "Gain=0.25", "Color=#102030", "Delay=1.500",
                           "Command0=PLAY", "Command1=STOP", "Map_a=1", "Map_b=two", "EndpointHost=db.local",
                           "EndpointPort=80", "Mode=Send", "Start=off", "Stop=on", "Modes=Listen,Send"})
    EXPECT_TRUE(lines.contains(line)) << line;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Password=base64:"); }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Note={"); }));
  EXPECT_FALSE(lines.join("\n").contains("s3cret"));

  auto copy = NewRemote();
  copy->SetConfig(remote->GetConfig());
  EXPECT_FALSE(copy->GetEnabled());
  EXPECT_EQ(copy->fName, " Studio A ");
  EXPECT_EQ(copy->fChannel, 7);
  EXPECT_DOUBLE_EQ(copy->fGain, 0.25);
  EXPECT_EQ(copy->fPassword, "s3cret");
  EXPECT_EQ(copy->fColor, RGBToColor(0x10, 0x20, 0x30));
  EXPECT_DOUBLE_EQ(copy->fDelay, 1.5);
  EXPECT_EQ(Texts(copy->fItems), QStringList({"PLAY", "STOP"}));
  EXPECT_EQ(Texts(copy->fMap), QStringList({"a=1", "b=two"}));
  EXPECT_EQ(copy->fEndpoint->fHost, "db.local");
  EXPECT_EQ(copy->fNote->fText, "note");
  EXPECT_EQ(copy->fMode, test::tmSend);
  EXPECT_EQ(copy->fEvents, test::TTestEvents{test::teStop});
  EXPECT_EQ(copy->fModes, (test::TTestModes{test::tmListen, test::tmSend}));

  // Enumerations: a text that names no member changes nothing; a missing key gives the default.
  auto enums = TConfigStringList::Create();
  enums->WriteString("Mode", "Bogus");
  copy->SetConfig(enums);
  EXPECT_EQ(copy->fMode, test::tmSend);
  copy->SetConfig(TConfigStringList::Create());
  EXPECT_EQ(copy->fMode, test::tmListen);
  EXPECT_EQ(copy->fModes, (test::TTestModes{test::tmOff, test::tmListen, test::tmSend}));
  EXPECT_EQ(copy->fEvents, test::TTestEvents{test::teStop});  // members keep their presence
  copy->SetConfig(remote->GetConfig());

  // Missing keys keep the values the object has.
  auto partial = TConfigStringList::Create();
  partial->WriteString("Name", "Only name");
  copy->SetConfig(partial);
  EXPECT_EQ(copy->fName, "Only name");
  EXPECT_EQ(copy->fChannel, 7);
  EXPECT_EQ(Texts(copy->fItems), QStringList({"PLAY", "STOP"}));
  EXPECT_EQ(copy->fColor, RGBToColor(0x10, 0x20, 0x30));
}

TEST_F(ConfigObjectTest, AnUnreadableValueIsLoggedAndLeftAtItsDefault) {
  // The reader raised here (an integer beyond 64 bits in a time value) where the loader of the
  // other forms logs the field and keeps its default; the fields after it are still read.
  test::TErrorCapture errors;
  auto remote = FilledRemote();
  auto values = TConfigStringList::Create();
  values->WriteString("Delay", "99999999999999999999");
  values->WriteString("Mode", "Off");
  EXPECT_NO_THROW(remote->SetConfig(values));
  EXPECT_DOUBLE_EQ(remote->fDelay, 0);
  EXPECT_EQ(remote->fMode, test::tmOff);
  ASSERT_EQ(errors.Lines().size(), 1);
  EXPECT_TRUE(errors.Lines().first().contains("\"Delay\"")) << errors.Lines().first().toStdString();

  // Texts no stored form holds give the default without a word.
  for (const char* text : {"12.5\n", "1e300", "2:03.250\n"}) {
    remote->fDelay = 4;
    values->WriteString("Delay", text);
    remote->SetConfig(values);
    EXPECT_DOUBLE_EQ(remote->fDelay, 4) << text;
  }
  EXPECT_EQ(errors.Lines().size(), 1);
}

TEST_F(ConfigObjectTest, XmlAndTreeFormsCarryTheValues) {
  auto remote = FilledRemote();
  auto doc = remote->GetXMLDoc();
  Ref<ISXMLNode> root = doc->GetDocumentElement();
  EXPECT_EQ(root->GetAttribute("Class"), "TestRemote");
  EXPECT_EQ(root->GetChildNodeText("Channel", ""), "7");
  EXPECT_EQ(root->GetChildNodeText("Enabled", ""), "off");
  auto fromXML = NewRemote();
  fromXML->LoadFromXML(root);
  EXPECT_EQ(fromXML->fChannel, 7);
  EXPECT_EQ(fromXML->fPassword, "s3cret");
  EXPECT_FALSE(fromXML->GetEnabled());

  Ref<IPersistentObject> tree = remote->Save(0)->AsObject();
  EXPECT_EQ(tree->FindString("Type", ""), "TestRemote");
  EXPECT_EQ(tree->FindString("Channel", ""), "7");
  auto fromTree = NewRemote();
  tree->SetNumber("Channel", 9);  // members of other kinds are not values
  fromTree->Load(tree);
  EXPECT_EQ(fromTree->fChannel, 1);
  EXPECT_EQ(fromTree->fEndpoint->fHost, "db.local");

  auto assigned = NewRemote();
  assigned->Assign(remote);
  EXPECT_EQ(assigned->fName, " Studio A ");
  EXPECT_EQ(Texts(assigned->fMap), QStringList({"a=1", "b=two"}));
}

TEST_F(ConfigObjectTest, HooksRunExactlyWhenTheObjectStartsOrStopsRunning) {
  auto remote = NewRemote();
  EXPECT_TRUE(remote->GetEnabled());
  EXPECT_FALSE(remote->GetActive());
  remote->SetEnabled(false);
  remote->SetActive(true);  // disabled: nothing runs
  EXPECT_EQ(remote->activations, 0);
  remote->SetEnabled(true);
  remote->SetEnabled(true);
  EXPECT_EQ(remote->activations, 1);
  remote->SetActive(true);
  EXPECT_EQ(remote->activations, 1);

  // A changed setting restarts a running object once, at the end of the update.
  remote->BeginUpdate();
  remote->SetConfig(TConfigStringList::Create());
  remote->SetConfig(TConfigStringList::Create());
  EXPECT_EQ(remote->deactivations, 0);
  remote->EndUpdate();
  EXPECT_EQ(remote->deactivations, 1);
  EXPECT_EQ(remote->activations, 2);

  remote->SetActive(false);
  EXPECT_EQ(remote->deactivations, 2);
  remote->SetConfig(TConfigStringList::Create());  // not running: no restart
  EXPECT_EQ(remote->activations, 2);
  EXPECT_EQ(remote->deactivations, 2);
}

TEST_F(ConfigObjectTest, AFailingHookRestoresTheSwitchAndIsLoggedWithoutSecrets) {
  test::TErrorCapture errors;
  auto remote = NewRemote();
  remote->failActivate = "cannot open http://admin:hunter2@10.0.0.9/ with password=hunter2";
  EXPECT_NO_THROW(remote->SetActive(true));
  EXPECT_FALSE(remote->GetActive());
  EXPECT_FALSE(remote->IsRunning());
  ASSERT_EQ(errors.Lines().size(), 1);
  const QString line = errors.Lines().first();
  EXPECT_TRUE(line.startsWith("Error (de-)activating object \"Test remote\": cannot open http://***@10.0.0.9/"))
      << line.toStdString();
  EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();

  remote->failActivate.clear();
  remote->SetActive(true);
  EXPECT_EQ(remote->activations, 1);
  EXPECT_EQ(remote->GetCaption(), "Test remote");
}

}  // namespace
}  // namespace velora
