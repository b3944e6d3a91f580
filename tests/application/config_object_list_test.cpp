#include "application/config_object_list.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "app_test_support.h"
#include "config_object_fixtures.h"
#include "framework/persistent_storage.h"

namespace velora {
namespace {

using test::TTestLogger;
using test::TTestRemote;

const QString kRemoteKind = QStringLiteral("{5D4C3B2A-0000-1111-2222-333344445555}");

// A list class declared as the program's lists are: its element name and its interfaces.
template <int N>
class TTestList final : public TConfigObjectList {
public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestList<N>>(
        &TConfigObjectList::PersistentClass(), [](TFieldTable<TTestList<N>>& f) {
          static const char* const kElements[] = {"Remotes", "Stuff", "Connections", "RemoteS"};
          f.XMLNodeName(kElements[N]);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{5D4C3B2A-9999-1111-2222-333344445555}"); }
  QString GetItemGUID() override { return kRemoteKind; }

protected:
  QString DeclaredSectionPrefix() const override { return N == 2 ? QStringLiteral("Connection") : QString(); }
};
using TTestRemoteList = TTestList<0>;

using test::ConfigEntries;

TTestRemote& Member(TConfigObjectList& list, int index) {
  return dynamic_cast<TTestRemote&>(*list.GetItem(index));
}

class ConfigObjectListTest : public ::testing::Test {
protected:
  void SetUp() override { Factory().RegisterClass(kRemoteKind, CreateAdapter<TTestRemote>(), 0); }
  IFactory& Factory() { return env_.instance->Factory(); }
  Ref<TTestRemoteList> NewList() { return CreateObject<TTestRemoteList>(env_.instance); }
  test::TAppTestEnvironment env_;
  test::TErrorCapture errors_;
};

TEST_F(ConfigObjectListTest, SectionPrefixComesFromTheElementName) {
  EXPECT_EQ(CreateObject<TTestList<0>>(env_.instance)->GetSectionPrefix(), "Remote");
  EXPECT_EQ(CreateObject<TTestList<1>>(env_.instance)->GetSectionPrefix(), "Item");
  EXPECT_EQ(CreateObject<TTestList<2>>(env_.instance)->GetSectionPrefix(), "Connection");
  EXPECT_EQ(CreateObject<TTestList<3>>(env_.instance)->GetSectionPrefix(), "Item");
}

TEST_F(ConfigObjectListTest, MembersAreMadeFromTypeAndMissingTypesFollowTheRules) {
  auto list = NewList();
  list->SetConfig(ConfigEntries({{"Type=TestRemote", "Name=First"}, {"Name=Second"}, {"Type=Nope", "Name=Third"}}));
  ASSERT_EQ(list->GetCount(), 2);  // one class registered: the entry without "Type" is made of it
  EXPECT_EQ(Member(*list, 0).fName, "First");
  EXPECT_EQ(Member(*list, 1).fName, "Second");
  EXPECT_EQ(errors_.Lines(), QStringList({"Error creating object Nope: Unknown class: Nope"}));

  Factory().RegisterClass(kRemoteKind, CreateAdapter<TTestLogger>(), 0);
  list->SetConfig(ConfigEntries({{"Type=TestLogger", "File=/var/log/x"}, {"Name=Second"}, {"Type=TestRemote"}}));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(dynamic_cast<TTestLogger&>(*list->GetItem(0)).fFile, "/var/log/x");
  EXPECT_EQ(list->GetItem(1)->GetObjectClassID(), "TestRemote");
  EXPECT_EQ(errors_.Lines().last(), "Error creating object : Type is not specified.");
}

TEST_F(ConfigObjectListTest, ConfigurationGivesTypeFirstAndSurvivesTheIniFile) {
  auto list = NewList();
  list->SetConfig(ConfigEntries({{"Type=TestRemote", "Name=A", "Password=base64:czNjcmV0"}, {"Type=TestRemote", "Name=B"},
                           {"Type=TestRemote", "Name=C"}}));
  Ref<IConfigValuesList> config = list->GetConfig();
  ASSERT_EQ(config->GetCount(), 3);
  EXPECT_EQ(config->GetItem(0)->GetItem(0), "Type=TestRemote");
  EXPECT_EQ(config->GetItem(0)->GetItem(1), "Enabled=on");
  EXPECT_EQ(Member(*list, 0).fPassword, "s3cret");

  IConfiguration& ini = env_.instance->Configuration();
  ini.WriteMultiSectionValues(ccRemote, list->GetSectionPrefix(), config);
  list->Delete(1);
  ini.WriteMultiSectionValues(ccRemote, list->GetSectionPrefix(), list->GetConfig());
  ini.Flush();
  auto reread = CreateIniFileConfiguration(env_.ConfigFolder());
  QStringList sections;
  auto names = reread->GetSections(ccRemote);
  for (int i = 0; i < names->GetCount(); ++i) sections << names->GetItem(i);
  EXPECT_EQ(sections, QStringList({"Remote0", "Remote1"}));
  // The members' passwords make the file private.
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther;
  EXPECT_EQ(QFileInfo(env_.ConfigFolder() + "remote.ini").permissions() & others, 0);

  auto loaded = NewList();
  loaded->SetConfig(reread->ReadMultiSectionValues(ccRemote, "Remote"));
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(Member(*loaded, 0).fPassword, "s3cret");
  EXPECT_EQ(Member(*loaded, 1).fName, "C");
}

TEST_F(ConfigObjectListTest, MembersFollowTheActivityOfTheirList) {
  auto list = NewList();
  list->SetConfig(ConfigEntries({{"Type=TestRemote"}, {"Type=TestRemote", "Enabled=off"}}));
  EXPECT_EQ(Member(*list, 0).activations, 0);  // an inactive list keeps its members inactive
  list->SetActive(true);
  list->SetActive(true);
  EXPECT_EQ(Member(*list, 0).activations, 1);
  EXPECT_TRUE(Member(*list, 1).GetActive());
  EXPECT_EQ(Member(*list, 1).activations, 0);  // disabled by the user

  auto added = CreateObject<TTestRemote>(env_.instance);
  list->Add(added);
  EXPECT_EQ(added->activations, 1);
  auto first = std::dynamic_pointer_cast<TTestRemote>(list->GetItem(0));
  list->Delete(0);
  EXPECT_EQ(first->deactivations, 1);
  EXPECT_FALSE(first->GetActive());

  // A new configuration of a running list stops the old members and starts the new ones.
  auto second = std::dynamic_pointer_cast<TTestRemote>(list->GetItem(1));
  list->SetConfig(ConfigEntries({{"Type=TestRemote"}}));
  EXPECT_EQ(second->deactivations, 1);
  EXPECT_EQ(Member(*list, 0).activations, 1);

  // Passive lists and the copies made for editing never switch their members.
  for (Ref<TConfigObjectList> passive :
       {Ref<TConfigObjectList>(TConfigObjectList::CreatePassive<TTestRemoteList>(env_.instance)),
        std::dynamic_pointer_cast<TConfigObjectList>(list->CreateEmpty())}) {
    ASSERT_TRUE(passive);
    EXPECT_TRUE(passive->IsPassive());
    passive->SetConfig(ConfigEntries({{"Type=TestRemote"}}));
    auto member = std::dynamic_pointer_cast<TTestRemote>(passive->GetItem(0));
    passive->SetActive(true);
    passive->Add(CreateObject<TTestRemote>(env_.instance));
    EXPECT_EQ(member->activations, 0);
    EXPECT_EQ(Member(*passive, 1).activations, 0);
  }
}

TEST_F(ConfigObjectListTest, ErrorsWhileCreatingMembersNameNoSecrets) {
  auto list = NewList();
  list->SetConfig(ConfigEntries({{"Type=password=hunter2"}}));
  ASSERT_EQ(errors_.Lines().size(), 1);
  EXPECT_FALSE(errors_.Lines().first().contains("hunter2")) << errors_.Lines().first().toStdString();
}

}  // namespace
}  // namespace velora
