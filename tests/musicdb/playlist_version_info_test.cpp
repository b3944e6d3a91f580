// The version information of a stored hour playlist: its four fields, in order, saved without a
// class name, and read back.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "musicdb/playlist_version_info.h"

namespace velora {
namespace {

// Fills one info object, saves it with Save(0) and loads the saved object into a second one, so
// setters, stored form and Load are checked as one round trip. Key names and their order are
// compared with literals, so renaming or moving a field fails here.
TEST(PlaylistVersionInfo, FieldsInOrderWithoutClassName) {
  EXPECT_EQ(QString::fromLatin1(IPlaylistVersionInfo::IID), QStringLiteral("{8427E442-9A4A-4B1B-909F-B06D5DB7D169}"));
  QStringList keys;
  for (const TFieldInfo* field : TPlaylistVersionInfo::PersistentClass().Fields()) keys << field->Key();
  EXPECT_EQ(keys, QStringList({"Version", "EditUser", "EditComputer", "EditTime"}));

  auto info = CreateObject<TPlaylistVersionInfo>(nullptr);
  TDateTime when = 0;
  // Stops the test on failure, since `when` would otherwise stay 0 and the comparison of times
  // below would prove little.
  ASSERT_TRUE(TryEncodeDateTime(2026, 5, 17, 8, 30, 15, 0, when));
  info->SetVersion(QStringLiteral("7"));
  info->SetEditUser(QStringLiteral("anna"));
  info->SetEditComputer(QStringLiteral("studio-2"));
  info->SetEditTime(when);

  auto saved = std::dynamic_pointer_cast<IPersistentObject>(info->Save(0));
  ASSERT_TRUE(saved);
  QStringList names;
  saved->GetNames(names);
  // Sorting takes the order of GetNames out of the comparison; the order of the fields is checked
  // through Fields() and the XML.
  names.sort();
  EXPECT_EQ(names, QStringList({"EditComputer", "EditTime", "EditUser", "Version"}));
  EXPECT_EQ(saved->FindString(QStringLiteral("Version"), {}), QStringLiteral("7"));
  EXPECT_EQ(saved->FindString(QStringLiteral("EditUser"), {}), QStringLiteral("anna"));
  EXPECT_EQ(saved->FindString(QStringLiteral("EditComputer"), {}), QStringLiteral("studio-2"));

  // The XML form keeps the fields' order.
  const QString xml = info->GetXML(false);
  EXPECT_FALSE(xml.contains(QStringLiteral("Class"))) << xml.toStdString();
  // The dot does not match a line break by default, so this needs the four elements on one line as
  // well as in order.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("<Version>7</Version>.*<EditUser>anna</EditUser>.*"
                                                "<EditComputer>studio-2</EditComputer>.*<EditTime>"))
                  .match(xml)
                  .hasMatch())
      << xml.toStdString();

  auto back = CreateObject<TPlaylistVersionInfo>(nullptr);
  back->Load(saved);
  EXPECT_EQ(back->GetVersion(), QStringLiteral("7"));
  EXPECT_EQ(back->GetEditUser(), QStringLiteral("anna"));
  EXPECT_EQ(back->GetEditComputer(), QStringLiteral("studio-2"));
  EXPECT_NEAR(back->GetEditTime(), when, 1e-8);
  // Compares the objects as a whole, in addition to the four getters.
  EXPECT_TRUE(back->Equals(info));
}

}  // namespace
}  // namespace velora
