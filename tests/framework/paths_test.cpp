// File names, data-folder paths, location kinds, file search and the property-list reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "framework/conversions.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "scoped_locale.h"

namespace velora {
namespace {

// The stored form puts a backslash right after the prefix and leaves the rest as it was:
// "/srv/radio/config/x.ini" becomes "$DATAFOLDER\config/x.ini", with its second slash kept.
TEST(Paths, DataFolderIsCollapsedWhenStoredAndExpandedWhenRead) {
  const QString root = QStringLiteral("/srv/radio");
  const struct {
    const char* stored;
    const char* expanded;
  } roundTrips[] = {
      {"$DATAFOLDER\\config/x.ini", "/srv/radio/config/x.ini"},
      {"$DATAFOLDER\\a.mp3", "/srv/radio/a.mp3"},
  };
  for (const auto& c : roundTrips) {
    EXPECT_EQ(ExpandDataFolder(root, c.stored), c.expanded);
    // A trailing slash on the root must change nothing, neither doubling the separator nor losing
    // it.
    EXPECT_EQ(ExpandDataFolder(root + "/", c.stored), c.expanded);
    EXPECT_EQ(CollapseDataFolder(root, c.expanded), c.stored);
    EXPECT_EQ(CollapseDataFolder(root + "/", c.expanded), c.stored);
  }
  // Written elsewhere: either separator, inside the rest and after the prefix.
  EXPECT_EQ(ExpandDataFolder(root, "$DATAFOLDER\\config\\x.ini"), "/srv/radio/config\\x.ini");
  EXPECT_EQ(ExpandDataFolder(root, "$DATAFOLDER/jingles/a.mp3"), "/srv/radio/jingles/a.mp3");
  // Unchanged: another case, another folder, a folder that only shares the beginning.
  for (const char* other : {"$datafolder\\x", "$DATAFOLDERx", "/srv/Radio/a.mp3", "/srv/radio2/a.mp3", "/srv/radio",
                            "relative/a.mp3", ""}) {
    // The folder's own path without anything behind it is left alone too, and an empty path stays
    // empty in both directions.
    EXPECT_EQ(ExpandDataFolder(root, other), other);
    EXPECT_EQ(CollapseDataFolder(root, other), other);
  }
  // The two folders may differ in whether they end in a slash; the result still has exactly one
  // separator at the joint.
  EXPECT_EQ(RebasePath("/old", "/new/", "/old/sub/a.mp3"), "/new/sub/a.mp3");
  // The old folder must match up to a separator, so "/old" is no prefix of "/older".
  EXPECT_EQ(RebasePath("/old", "/new", "/older/a.mp3"), "/older/a.mp3");
}

TEST(Paths, FileNamesAndLocations) {
  // The last extension alone is cut, and dots in folder names do not count.
  EXPECT_EQ(ExtractFileTitle("/music/a.b/Song.final.mp3"), "Song.final");
  // A backslash separates folders as well, so paths written on Windows give the right title.
  EXPECT_EQ(ExtractFileTitle("C:\\Music\\Song.mp3"), "Song");
  EXPECT_EQ(ExtractFileTitle("/music/README"), "README");
  // Adding a delimiter to an empty path would turn "no folder" into the root folder.
  EXPECT_EQ(IncludeTrailingDelimiterNonEmpty(""), "");
  EXPECT_EQ(IncludeTrailingDelimiterNonEmpty("/srv"), "/srv/");
  EXPECT_EQ(IncludeTrailingDelimiterNonEmpty("/srv/"), "/srv/");
  EXPECT_EQ(IncludeTrailingDelimiterNonEmpty("C:\\"), "C:\\");
  const struct {
    const char* location;
    TFileLocationType type;
  } locations[] = {{"HTTP://x", fltNetwork}, {"https://x/a.mp3", fltNetwork}, {"Ftp://x", fltNetwork},
                   {"ram:jingle", fltRAM},   {"DBServer:1:s:a.mp3", fltDatabase}, {"C:\\x.mp3", fltLocal},
                   {"\\\\server\\share\\x.mp3", fltLocal}, {"/music/http:x", fltLocal}, {"", fltEmpty}};
  // The prefix counts at the start of the text and, for the network schemes, in any case:
  // "/music/http:x" is a local file. A share path is local as well.
  for (const auto& l : locations) EXPECT_EQ(GetFileLocationType(l.location), l.type) << l.location;
  EXPECT_THROW(ResolveShellLink(""), ERangeError);
  EXPECT_EQ(ResolveShellLink("/a/b.lnk"), "/a/b.lnk");
}

TEST(Paths, FindFilesSearchesBreadthFirstAndSizesAreRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path() + "/";
  // The names cover three folder levels, a hidden file and an extension in capitals. "b.MP3" must
  // not match "*.mp3", while ".hidden.mp3" must.
  for (const char* name : {"a.mp3", ".hidden.mp3", "b.MP3", "c.wav", "sub/d.mp3", "sub/deeper/e.mp3", "sub2/f.mp3"}) {
    const QString path = base + name;
    // Opening a file for writing does not create its folder, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
  }
  auto names = [](const Ref<IStrings>& list) {
    QStringList result;
    for (int i = 0; i < list->GetCount(); ++i) result << list->GetItem(i);
    return result;
  };
  QStringList flat = names(FindFiles(base + "*.mp3", false));
  // The order within one folder is not fixed, so the names are sorted before they are compared.
  flat.sort();
  EXPECT_EQ(flat, QStringList({base + ".hidden.mp3", base + "a.mp3"}));
  const QStringList deep = names(FindFiles(base + "*.mp3", true));
  // Two files at the top, one each in "sub" and "sub2", and one in "sub/deeper". The test stops
  // here on another count, since deep[4] is read below.
  ASSERT_EQ(deep.size(), 5);
  // The levels are split before sorting; sorting the whole list would hide a search that goes
  // depth first.
  QStringList firstLevel = deep.mid(0, 2), secondLevel = deep.mid(2, 2);
  firstLevel.sort();
  secondLevel.sort();
  EXPECT_EQ(firstLevel, QStringList({base + ".hidden.mp3", base + "a.mp3"}));
  EXPECT_EQ(secondLevel, QStringList({base + "sub/d.mp3", base + "sub2/f.mp3"}));
  EXPECT_EQ(deep[4], base + "sub/deeper/e.mp3");

  int64_t size = -1;
  EXPECT_TRUE(GetFileSizeByName(base + "a.mp3", size));
  EXPECT_EQ(size, 5);
  // The marker -1 shows that a failed call leaves the caller's variable untouched. A folder counts
  // as a failure just like a missing file.
  size = -1;
  EXPECT_FALSE(GetFileSizeByName(base + "missing.mp3", size));
  EXPECT_FALSE(GetFileSizeByName(base + "sub", size));
  EXPECT_EQ(size, -1);
}

TEST(Paths, JSONArraysAndMemberNames) {
  EXPECT_EQ(LoadJSONArray("[1,2]")->GetCount(), 2);
  // Text that is no array gives an empty list, not null and not an exception, so GetCount can be
  // called on the result directly.
  for (const char* notAnArray : {"{\"a\":1}", "", "nonsense", "42"}) EXPECT_EQ(LoadJSONArray(notAnArray)->GetCount(), 0);
  auto object = CreatePersistentObject();
  object->SetNumber("b", 1)->SetString("a", "x");
  auto names = PersistentObjectMemberNames(object);
  ASSERT_EQ(names->GetCount(), 2);
  EXPECT_TRUE(names->Contains("a") && names->Contains("b"));
}

TEST(Paths, PropertyListsBecomeValueTrees) {
  auto doc = CreateXMLDocFromXML(QStringLiteral(
      "<dict><key>Name</key><string>Song</string><key>Rate</key><real>3.5</real>"
      "<key>Count</key><integer>42</integer><key>On</key><true/>"
      "<key>List</key><array><integer>1</integer><false/><date>2024-01-01T00:00:00Z</date></array>"
      "<key>Odd</key></dict>"));
  // Property lists write "." whatever the user's locale: a German user reads them too.
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    test::ScopedLocale scoped(locale);
    auto tree = Supports<IPersistentObject>(LoadPropertyListNode(doc->GetDocumentElement()));
    ASSERT_TRUE(tree);
    // The document has six keys, but "Odd" has no value behind it and is dropped.
    EXPECT_EQ(tree->GetCount(), 5);
    EXPECT_EQ(tree->FindString("Name", ""), "Song");
    EXPECT_DOUBLE_EQ(tree->FindNumber("Rate", 0), 3.5) << locale;
    EXPECT_EQ(tree->FindInteger("Count", 0), 42);
    EXPECT_TRUE(tree->FindBoolean("On", false));
    Ref<IPersistentArray> list;
    ASSERT_TRUE(tree->FindArray("List", list));
    ASSERT_EQ(list->GetCount(), 3);
    // The third item is the date, which is kept as text.
    EXPECT_TRUE(Supports<IPersistentString>(list->GetItem(2)));
  }
  const struct {
    const char* xml;
    const char* message;
  } errors[] = {{"<dict><string>x</string><string>y</string></dict>", "Invalid node name in dict: string"},
                {"<array><blob/></array>", "Invalid node name: blob"}};
  for (const auto& e : errors) {
    try {
      LoadPropertyListNode(CreateXMLDocFromXML(e.xml)->GetDocumentElement());
      // Reached when nothing was thrown. It records the failure and lets the loop go on to the
      // next document.
      ADD_FAILURE() << e.xml;
    } catch (const Exception& x) {
      EXPECT_EQ(x.Message(), e.message);
    }
  }
  EXPECT_THROW(LoadPropertyListNode(CreateXMLDocFromXML("<real>abc</real>")->GetDocumentElement()), EConvertError);
}

}  // namespace
}  // namespace velora
