// The database playlist kinds as stored: their table, captions and action list files. What they
// put into a playlist is tested on the playout engine's own instance (tests/playout).
#include "model/database_actions.h"

#include <gtest/gtest.h>

#include "action_test_support.h"

using namespace velora;
using namespace velora::test;

namespace {

// Builds one action of each kind through the instance's factory, checks its category and caption,
// gives it settings and collects it in a list. That list is then saved to a file, read into a
// second list and compared item by item, and its XML is searched for one stored option.
TEST(DatabaseActions, TheKindsAreRegisteredWithTheirCaptionsAndSurviveAnActionListFile) {
  TActionFixture fixture;
  fixture.instance->Initialize();  // the core module registers the action kinds
  struct Kind {
    QString classID, category, description;
  };
  const Kind kinds[] = {
      {"DatabaseLoadPlaylist", "Database", "Load database playlist"},
      {"DatabaseLoadAndPlayPlaylist", "Database", "Load and play database playlist"},
      {"DatabaseInsertPlaylist", "Database", "Insert database playlist"},
      {"DatabaseInsertAndPlayPlaylist", "Database", "Insert and play database playlist"},
      {"DatabaseAppendPlaylist", "Database", "Append database playlist"},
  };
  IFactory& factory = *fixture.instance->GetFactory();
  Ref<IActionList> list = fixture.NewList();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.classID.toStdString());
    // The cast gives null for an object of another type as well as for a null result, so the check
    // below covers both before the action is used.
    auto action = std::dynamic_pointer_cast<TBaseDatabasePlaylistAction>(
        factory.CreateObjectByClassID(QString::fromLatin1(IAction::IID), k.classID));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->GetClassInfo()->GetClassCategory(), k.category);
    EXPECT_EQ(action->GetCaption(), k.description);
    action->SetDatabaseID(QStringLiteral("music"));
    action->SetSubPlaylist(3);
    // paoSkipToCurrentTime is the option looked for in the XML at the end, stored there without
    // its prefix and with the value "on".
    action->SetPlaylistOptions({paoNextPlaylist, paoSkipToCurrentTime, paoSystemLogWarnings});
    action->SetPostprocessingScript(QStringLiteral("hour.vsc"));
    action->SetTimeOffset(-30);
    list->Add(action);
  }
  const QString file = fixture.root.filePath(QStringLiteral("hour.vra"));
  list->SaveToFile(file);
  Ref<IActionList> loaded = fixture.NewList();
  loaded->LoadFromFile(file);
  // A differing count ends the test here, since the loop indexes both lists by the first one's
  // count.
  ASSERT_EQ(loaded->GetCount(), list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << i;
  const QString xml = list->GetXML(false);
  EXPECT_TRUE(xml.contains(QStringLiteral("<PlaylistOption Name=\"SkipToCurrentTime\" Value=\"on\"/>")))
      << xml.toStdString();
  fixture.instance->Finalize();
}

}  // namespace
