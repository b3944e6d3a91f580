// The standard attribute catalogue as the instance loads it at start (its own file, or the older
// "gui" settings), its file form, look-up and merging; the lines of an item's attribute map read
// from their XML form; and inline data with its digest and Base64 text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "application/standard_attributes.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "model/inline_data.h"
#include "model/core_module.h"
#include "model/standard_attributes.h"
#include "model/user_data.h"
#include "model_test_support.h"

namespace velora {
namespace {

using test::LogEntryTexts;
using test::CoreModuleClasses;
using test::PumpUntil;

// Starts instances on a prepared private root folder and compares the attribute list they come up
// with to expected rows of name, kind and values. TAttributeFixture sets the order: settings and
// files are written first, then Start creates the instance, and only after that can lists be made
// or the log be read. The same fixture supplies the instance for the inline data tests, where
// digests and Base64 text are compared with the output of system tools. The attribute map tests
// need no instance and work on XML text directly.
QStringList Texts(const Ref<IStrings>& strings) {
  QStringList texts;
  for (int i = 0; i < strings->GetCount(); ++i) texts << strings->GetItem(i);
  return texts;
}

struct TExpectedAttribute {
  QString name;
  TAttributeKind kind;
  QStringList values;
};

// Compares in order, so a list with the right attributes in another order fails. The fatal count
// check comes first because the loop reads the list by index.
void ExpectAttributes(const Ref<IStandardAttributeList>& list, const std::vector<TExpectedAttribute>& expected) {
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name.toStdString());
    Ref<IStandardAttribute> attribute = list->GetItem(int(i));
    EXPECT_EQ(attribute->GetName(), expected[i].name);
    EXPECT_EQ(attribute->GetKind(), expected[i].kind);
    EXPECT_EQ(Texts(attribute->GetValues()), expected[i].values);
  }
}

// A private root folder whose settings and files are written before the instance starts.
class TAttributeFixture {
public:
  // A test may end before Start, and then there is nothing to finalize. The instance is finalized
  // here while its root folder still exists.
  ~TAttributeFixture() {
    if (instance) instance->Finalize();
  }

  QString ConfigFolder() const { return root.path() + QStringLiteral("/config/"); }
  // Older settings: "gui"/"Attributes", in the order given.
  void WriteOldAttributes(const std::vector<std::pair<QString, QString>>& entries) {
    Ref<IConfiguration> config = CreateIniFileConfiguration(ConfigFolder());
    for (const auto& [name, value] : entries) config->WriteString(ccGUI, QStringLiteral("Attributes"), name, value);
  }  // released = written
  // Has to be called before Start, since the instance reads the file while it is being
  // initialized.
  void WriteAttributesFile(const QByteArray& content) {
    QDir().mkpath(ConfigFolder());
    QFile file(ConfigFolder() + kStandardAttributesFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // May be called again on the same folder once the earlier instance has been finalized and
  // released; that is how a restart is tested. Gives null when the instance could not make its
  // list.
  Ref<IStandardAttributeList> Start(const TModuleClassList& classes = CoreModuleClasses()) {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    return instance->GetStandardAttributes();
  }
  // Made by the core module's kinds directly, so the list is empty and separate from the one the
  // instance holds.
  Ref<IStandardAttributeList> NewList() { return TCoreBuiltInKinds().CreateStandardAttributeList(instance); }
  // The system log's lines containing `part`, once a marker logged now has arrived.
  QStringList LogLinesContaining(const QString& part) {
    // The number makes each marker unique. With a fixed text, a second call would find the marker
    // of the first and return before the newer lines had arrived.
    const QString marker = QStringLiteral("-- marker %1 --").arg(++markers_);
    Ref<ILogger> logger = instance->GetLogger();
    logger->SystemLog(lcDebug, marker, true);
    QStringList lines;
    EXPECT_TRUE(PumpUntil([&] {
      lines = LogEntryTexts(*logger);
      return lines.contains(marker);
    }));
    // The marker was needed only for the wait; it is removed here with the other lines that do not
    // contain `part`.
    lines.removeIf([&](const QString& line) { return !line.contains(part); });
    return lines;
  }

  // Declared before the instance, so it is destroyed after it and the folder is removed last.
  QTemporaryDir root;
  Ref<TInstanceData> instance;

private:
  int markers_ = 0;
};

// --- the older settings -----------------------------------------------------------------------

TEST(StandardAttributeOldSettings, EachValueFormGivesItsKindAndValues) {
  // The name field of each row holds the old setting's text here, not an attribute name. Values
  // are split at ";" and empty parts are kept: "select:Pop;;Rock;" gives four values, two of them
  // empty, and "select:" gives a single empty one. A completely empty text is the exception and
  // means a single-line field without values.
  const std::vector<TExpectedAttribute> table = {
      {QStringLiteral("select:Pop;Rock"), akDropDownList, {"Pop", "Rock"}},
      {QStringLiteral("check:"), akCheck, {}},
      {QStringLiteral("happy;sad"), akDropDown, {"happy", "sad"}},
      {QStringLiteral("only one"), akDropDown, {"only one"}},
      {QString(), akSingleLine, {}},
      // The prefixes count only as written: anything else is a text offering itself.
      {QStringLiteral("Check:"), akDropDown, {"Check:"}},
      {QStringLiteral("check:x"), akDropDown, {"check:x"}},
      {QStringLiteral("Select:a;b"), akDropDown, {"Select:a", "b"}},
      {QStringLiteral("select:"), akDropDownList, {""}},
      {QStringLiteral("select:Pop;;Rock;"), akDropDownList, {"Pop", "", "Rock", ""}},
  };
  for (const TExpectedAttribute& row : table) {
    SCOPED_TRACE(row.name.toStdString());
    const TOldAttributeSetting setting = ParseOldAttributeSetting(row.name);
    EXPECT_EQ(setting.Kind, row.kind);
    EXPECT_EQ(setting.Values, row.values);
  }
}

TEST(StandardAttributeOldSettings, TheInstanceBuildsTheListFromThemWhenNoFileExists) {
  TAttributeFixture f;
  f.WriteOldAttributes({{"Genre", "select:Pop;Rock"}, {"Live", "check:"}, {"Mood", "happy;sad"}, {"Comment", ""}});
  Ref<IStandardAttributeList> list = f.Start();
  // The order is that of the settings file, not alphabetical, and the empty setting still yields
  // an attribute.
  ExpectAttributes(list, {{"Genre", akDropDownList, {"Pop", "Rock"}},
                          {"Live", akCheck, {}},
                          {"Mood", akDropDown, {"happy", "sad"}},
                          {"Comment", akSingleLine, {}}});
  EXPECT_EQ(Texts(list->GetNames()),
            (QStringList{"Genre", "Live", "Mood", "Comment"}));
  // The older settings are only read: no file appears.
  EXPECT_FALSE(QFile::exists(f.ConfigFolder() + kStandardAttributesFileName));
}

// --- the file ---------------------------------------------------------------------------------

TEST(StandardAttributesFile, TheFileWinsOverTheOlderSettingsAndEveryChildElementIsAnAttribute) {
  TAttributeFixture f;
  f.WriteOldAttributes({{"Genre", "select:Pop;Rock"}});
  // The third entry has no Kind and becomes a single-line field, and one element is named
  // Attribute instead of StandardAttribute but is read all the same. The XML comment adds no
  // entry.
  f.WriteAttributesFile(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<StandardAttributes>\r\n"
      "  <StandardAttribute Name=\"Mood\" Kind=\"DropDownList\"><Values><Value>calm</Value>"
      "<Value>wild</Value></Values></StandardAttribute>\r\n"
      "  <!-- kept by hand -->\r\n"
      "  <Attribute Name=\"Live\" Kind=\"Check\"/>\r\n"
      "  <StandardAttribute Name=\"Note\"/>\r\n"
      "</StandardAttributes>\r\n");
  // Genre from the older settings is absent: the file replaces them and is not merged with them.
  ExpectAttributes(f.Start(), {{"Mood", akDropDownList, {"calm", "wild"}},
                               {"Live", akCheck, {}},
                               {"Note", akSingleLine, {}}});
}

TEST(StandardAttributesFile, ABrokenFileIsReportedAndTheInstanceRunsOnWithoutTheOlderSettings) {
  TAttributeFixture f;
  f.WriteOldAttributes({{"Genre", "select:Pop;Rock"}});
  // The Mood element has begun when the text ends, so a reader that kept partial results would
  // leave one attribute behind.
  f.WriteAttributesFile("<StandardAttributes><StandardAttribute Name=\"Mood\">");  // cut off
  Ref<IStandardAttributeList> list = f.Start();
  ASSERT_NE(list, nullptr);
  // Zero rules out both mistakes at once: a half-read Mood from the file and a fall-back to Genre
  // from the older settings.
  EXPECT_EQ(list->GetCount(), 0);
  const QStringList lines = f.LogLinesContaining(QStringLiteral("StandardAttributes.xml"));
  // One failure gives one line, so the problem is not reported a second time on the way up.
  ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error loading standard attributes: "))) << lines[0].toStdString();
  // The instance itself is unharmed.
  EXPECT_EQ(f.instance->GetRemoteController() != nullptr, true);
  EXPECT_FALSE(f.instance->IsFinalized());
}

TEST(StandardAttributesFile, ASavedListIsWellFormedAndReadsBackEqual) {
  TAttributeFixture f;
  Ref<IStandardAttributeList> list = f.Start();
  ASSERT_NE(list, nullptr);
  // The names and values contain an ampersand, quotes, angle brackets and accented letters,
  // covering escaping in attributes and in element text as well as the file's encoding.
  list->AddAttribute(QStringLiteral("Genre"), akDropDownList, {"Pop", "Rock & Roll", "Ünïcödé"});
  list->AddAttribute(QStringLiteral("Air date"), akDate, {});
  list->AddAttribute(QStringLiteral("Note \"quoted\" <x>"), akSingleLine, {});
  // The values are the attribute's own list: an edit through it is saved too.
  list->GetItem(1)->GetValues()->Add(QStringLiteral("today"));

  const QString file = f.ConfigFolder() + kStandardAttributesFileName;
  // The saving itself is not relied on to create the folder; mkpath also succeeds when it is
  // already there.
  QDir().mkpath(f.ConfigFolder());
  list->SaveToFile(file);

  QProcess lint;
  // Needs the xmllint tool. If it is not installed the path is empty, the process does not start
  // and the assertion below fails.
  lint.start(QStandardPaths::findExecutable(QStringLiteral("xmllint")), {QStringLiteral("--noout"), file});
  ASSERT_TRUE(lint.waitForFinished(60000));
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(saved.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("<StandardAttributes>"))) << text.toStdString();
  // The element is named StandardAttribute and carries its name and kind as XML attributes.
  EXPECT_TRUE(text.contains(QStringLiteral("<StandardAttribute Name=\"Genre\" Kind=\"DropDownList\">")))
      << text.toStdString();
  // The list holds a single type of element, so no class is stored with them.
  EXPECT_FALSE(text.contains(QStringLiteral("Class="))) << text.toStdString();
  // The default kind is not written.
  EXPECT_FALSE(text.contains(QStringLiteral("SingleLine"))) << text.toStdString();

  Ref<IStandardAttributeList> loaded = f.NewList();
  loaded->LoadFromFile(file);
  // GetXML gives both lists in the same form, which compares everything stored in one step; the
  // rows below then check the values against literals, in case saving and loading lose the same
  // thing.
  EXPECT_EQ(loaded->GetXML(false), list->GetXML(false));
  ExpectAttributes(loaded, {{"Genre", akDropDownList, {"Pop", "Rock & Roll", "Ünïcödé"}},
                            {"Air date", akDate, {"today"}},
                            {"Note \"quoted\" <x>", akSingleLine, {}}});

  // The tree form (clipboard, scripts) carries the same attributes.
  Ref<IStandardAttributeList> fromTree = f.NewList();
  fromTree->Load(list->Save(0));
  EXPECT_EQ(fromTree->GetXML(false), list->GetXML(false));

  // The next start of the instance reads the same file.
  f.instance->Finalize();
  // The old instance is finalized and let go before Start creates another on the same root folder,
  // which then finds the saved file at its usual place.
  f.instance.reset();
  EXPECT_EQ(f.Start()->GetXML(false), list->GetXML(false));
}

// --- look-up and merging ----------------------------------------------------------------------

TEST(StandardAttributeList, FindByNameIsExactAndMergeAddsOnlyNamesNotHeldInAnyCase) {
  TAttributeFixture f;
  f.Start();
  Ref<IStandardAttributeList> list = f.NewList();
  list->AddAttribute(QStringLiteral("Genre"), akDropDown, {"Pop"});
  list->AddAttribute(QStringLiteral("Live"), akCheck, {});

  EXPECT_NE(list->FindByName(QStringLiteral("Genre")), nullptr);
  // Look-up distinguishes upper and lower case although Merge does not, so a name that Merge
  // treats as present may not be found by FindByName.
  EXPECT_EQ(list->FindByName(QStringLiteral("genre")), nullptr);
  EXPECT_EQ(list->FindByName(QStringLiteral("Unknown")), nullptr);

  Ref<IStandardAttributeList> other = f.NewList();
  // Differs from the held "Genre" only in case and is therefore skipped. The entry in the list
  // keeps its own kind and values; nothing is taken over from the other one.
  other->AddAttribute(QStringLiteral("GENRE"), akDropDownList, {"Jazz"});
  other->AddAttribute(QStringLiteral("Mood"), akDropDown, {"calm"});
  // Meets the "Mood" that the same merge has just added. The check has to see additions made
  // during the merge, otherwise both would end up in the list.
  other->AddAttribute(QStringLiteral("mood"), akMultiLine, {});
  other->AddAttribute(QStringLiteral("Air time"), akTime, {});

  list->Merge(other);
  ExpectAttributes(list, {{"Genre", akDropDown, {"Pop"}},
                          {"Live", akCheck, {}},
                          {"Mood", akDropDown, {"calm"}},
                          {"Air time", akTime, {}}});
  // Copies were added: the other list's attributes stay its own.
  other->GetItem(1)->SetName(QStringLiteral("Energy"));
  // Changes the value list as well as the name, so a copy that still shared its values with the
  // original would show "wild" below.
  other->GetItem(1)->GetValues()->Add(QStringLiteral("wild"));
  ExpectAttributes(list, {{"Genre", akDropDown, {"Pop"}},
                          {"Live", akCheck, {}},
                          {"Mood", akDropDown, {"calm"}},
                          {"Air time", akTime, {}}});
  EXPECT_EQ(other->GetCount(), 4);

  // Merging a list into itself changes nothing.
  const QString before = list->GetXML(false);
  // The source is also the target here, so the merge must neither wait for its own lock nor loop
  // over a list it is extending.
  list->Merge(list);
  EXPECT_EQ(list->GetXML(false), before);
}

TEST(StandardAttributeList, TwoListsMergedIntoEachOtherOnTwoThreadsDoNotWaitForEachOther) {
  // A merge holds only one list's lock at a time; holding both would let two threads merging in
  // opposite directions each wait for the other's lock for ever (this test would then hang).
  TAttributeFixture f;
  f.Start();
  Ref<IStandardAttributeList> a = f.NewList(), b = f.NewList();
  // The two sets of names do not overlap, so each list can grow by exactly the 20 names of the
  // other.
  for (int i = 0; i < 20; ++i) {
    a->AddAttribute(QStringLiteral("A%1").arg(i), akSingleLine, {});
    b->AddAttribute(QStringLiteral("B%1").arg(i), akSingleLine, {});
  }
  // The many rounds make it likely that the two merges really overlap in time.
  std::thread one([&] {
    for (int i = 0; i < 300; ++i) a->Merge(b);
  });
  std::thread two([&] {
    for (int i = 0; i < 300; ++i) b->Merge(a);
  });
  one.join();
  two.join();
  // 20 own names and 20 from the other list. Later rounds, and names that come back from the other
  // side, find themselves already present and add nothing.
  EXPECT_EQ(a->GetCount(), 40);
  EXPECT_EQ(b->GetCount(), 40);
}

// --- without the model's list class -------------------------------------------------------------

// The core module's kinds, except that the attribute list cannot be made; the module registered
// after the core module stands in for its kinds.
class TNoAttributesKinds final : public TCoreBuiltInKinds {
public:
  // Only this one creation fails; the other kinds are inherited, so the instance can still build
  // the rest of its parts.
  Ref<IStandardAttributeList> CreateStandardAttributeList(const Ref<IInstanceData>&) override {
    throw EMessage(QStringLiteral("plug-in missing"));
  }
};

class TNoAttributesModule final : public TModule {
public:
  using TModule::TModule;
  // The information is a local static, built at the first call and kept to the end of the program,
  // so the reference that is returned stays valid.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNoAttributesModule>({ClassIDAttribute("TestNoAttributes")});
    return info;
  }
  // Declares the module together with the kinds it provides. The static object is what lets the
  // test below put its address in a class list.
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls =
        TModuleClass::Declare<TNoAttributesModule>({ProvidesBuiltInKindsAttribute<TNoAttributesKinds>()});
    return cls;
  }
};

TEST(StandardAttributeList, AnInstanceWhoseListCannotBeMadeRunsOnWithoutItAndSaysSoOnce) {
  TAttributeFixture f;
  f.WriteOldAttributes({{"Genre", "select:Pop;Rock"}});
  // The order counts: the test module comes after the core module, so its kinds are the ones the
  // instance uses.
  const TModuleClassList classes{&TCoreModule::ModuleClass(), &TNoAttributesModule::ModuleClass()};
  EXPECT_EQ(f.Start(classes), nullptr);
  // The search text covers the failure however it is worded around the attribute list. One line is
  // expected although the older settings are there too and could not be loaded into anything
  // either.
  const QStringList lines = f.LogLinesContaining(QStringLiteral("standard attribute"));
  ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("plug-in missing"))) << lines[0].toStdString();
}

// --- the attribute map's lines ------------------------------------------------------------------

TEST(UserDataStringList, ReadsTheMapFormAndSkipsEntriesWithoutNameOrValue) {
  struct TCase {
    const char* xml;
    QStringList lines;
  };
  // An entry needs a name that is not empty and a Value element, which may itself be empty:
  // "<Value/>" gives "Note=", while no Value at all gives no line. Name and Value may come in
  // either order. In "Key=x=y" the value contains the separator and is kept as it is.
  const std::vector<TCase> cases = {
      {"<Map><Item><Name>Genre</Name><Value>Pop</Value></Item></Map>", {"Genre=Pop"}},
      {"<Map><Item><Value>Pop</Value></Item></Map>", {}},
      {"<Map><Item><Name></Name><Value>Pop</Value></Item><Item><Name/><Value>x</Value></Item></Map>", {}},
      {"<Map><Item><Name>Genre</Name></Item></Map>", {}},
      {"<Map><Item><Name>Note</Name><Value></Value></Item></Map>", {"Note="}},
      {"<Map><Item><Name>Note</Name><Value/></Item></Map>", {"Note="}},
      // The last "Name" and the last "Value" count; element names are exact.
      {"<Map><Item><Name>a</Name><Value>1</Value><Name>b</Name><Value>2</Value></Item></Map>", {"b=2"}},
      {"<Map><item><Name>a</Name><Value>1</Value></item><Other><Name>c</Name><Value>3</Value></Other></Map>", {}},
      {"<Map><Item><name>a</name><Value>1</Value></Item></Map>", {}},
      {"<Map><Item><Value>x=y</Value><Name>Key</Name></Item><Item><Name>Two</Name><Value>2</Value></Item></Map>",
       {"Key=x=y", "Two=2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.xml);
    TUserDataStringList list;
    list.Add(QStringLiteral("Old=line"));  // replaced by the load
    list.LoadFromXML(CreateXMLDocFromXML(QString::fromUtf8(c.xml))->GetDocumentElement());
    QStringList lines;
    for (const auto& entry : list.Entries()) lines << entry.Text;
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(UserDataStringList, ReadsBackWhatTheMapSavingWritesInOneUpdate) {
  Ref<IStrings> map = TStringsAdapter::Create();
  // The lines are added out of order on purpose for the check below, and one of them has an empty
  // value, which has to survive the round trip.
  map->Add(QStringLiteral("Genre=Pop"))->Add(QStringLiteral("Note="))->Add(QStringLiteral("Air date=2024-03-05"));
  auto doc = CreateXMLDoc();
  Ref<ISXMLNode> element = map->SaveMapAsXML(doc, QStringLiteral("Attributes"), QStringLiteral("Item"),
                                             QStringLiteral("Name"), QStringLiteral("Value"), false);
  TUserDataStringList list;
  QStringList events;
  // The hooks are set before the load and note what they see. The count in the end event shows
  // that the lines were complete by the time listeners were told.
  list.OnBeginUpdate = [&](TStringListEx& sender) {
    EXPECT_EQ(&sender, &list);
    events << QStringLiteral("begin");
  };
  list.OnEndUpdate = [&](TStringListEx&) { events << QStringLiteral("end %1").arg(list.Count()); };
  list.LoadFromXML(element);
  // The map form is written in sorted order.
  EXPECT_EQ(list.Text(), QStringLiteral("Air date=2024-03-05\r\nGenre=Pop\r\nNote=\r\n"));
  // One begin and one end for three lines: the load brackets the whole replacement, so a listener
  // is not called for single lines.
  EXPECT_EQ(events, (QStringList{"begin", "end 3"}));
  // Nested brackets tell the hooks only at the outermost ones.
  list.BeginUpdate();
  // The second level adds no event; only the first begin and the last end are heard, which adds a
  // single pair to the list.
  list.BeginUpdate();
  list.EndUpdate();
  list.EndUpdate();
  EXPECT_EQ(events, (QStringList{"begin", "end 3", "begin", "end 3"}));
}

// --- inline data --------------------------------------------------------------------------------

// The output of a system tool (md5sum, base64) over `bytes`, first word only.
QString ToolOutput(const QString& tool, const QStringList& arguments, const QByteArray& bytes) {
  // Failures are returned as text in angle brackets, so a comparison fails and its message names
  // the tool that was not available or did not finish.
  QProcess process;
  process.start(QStandardPaths::findExecutable(tool), arguments);
  if (!process.waitForStarted(60000)) return QStringLiteral("<%1 did not start>").arg(tool);
  process.write(bytes);
  // Tells the tool that its input has ended; it would otherwise go on reading and the wait below
  // would run into its time limit.
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) return QStringLiteral("<%1 did not finish>").arg(tool);
  // md5sum prints the digest, blanks and a file name, of which the first word is kept. Base64 text
  // has no blanks and stays whole. trimmed removes the line end after it but leaves breaks between
  // the lines, which the test for wrapped text needs.
  return QString::fromLatin1(process.readAllStandardOutput()).split(u' ').first().trimmed();
}

QByteArray PatternBytes(int size) {
  QByteArray bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes. The added i / 251 shifts the pattern, so byte 0 is 0
  // while byte 256 is 1 and byte 4096 is 16. Blocks of data thus differ, and one that is skipped
  // or read twice changes the digest.
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class TInlineDataTest : public ::testing::Test {
protected:
  // The attribute list returned by Start is not needed here; the call is made for the instance,
  // which CreateObject takes.
  void SetUp() override {
    f.Start();
    data = CreateObject<TInlineData>(f.instance);
  }
  // Declared before the data object, which is therefore released first, while the instance is
  // still there.
  TAttributeFixture f;
  Ref<TInlineData> data;
};

TEST_F(TInlineDataTest, ANewObjectIsEmptyWithoutHashAndClearGivesTheDigestOfNothing) {
  EXPECT_EQ(data->GetSize(), 0);
  EXPECT_FALSE(data->HasData());
  // No digest has been calculated yet, and that is shown as an empty string. After Clear the
  // object is just as empty but carries the MD5 of zero bytes, so an empty hash must not be used
  // as a test for missing data.
  EXPECT_EQ(data->GetHash(), QString());
  EXPECT_EQ(data->GetBase64String(), QString());
  data->Clear();
  EXPECT_EQ(data->GetHash(), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_FALSE(data->HasData());
}

TEST_F(TInlineDataTest, DigestAndBase64AgreeWithTheSystemToolsAcrossBlockSizes) {
  // Around the 2736-byte blocks of the Base64 text and the 4096-byte blocks of the digest.
  for (int size : {1, 2, 3, 2735, 2736, 2737, 4096, 5473, 100000}) {
    // 2736 is a multiple of 3, so a full block turns into Base64 without padding and blocks can be
    // joined. The sizes lie one below, on and one above that limit, and 5473 is two blocks and one
    // byte. Sizes 1 to 3 cover the three forms of padding.
    SCOPED_TRACE(size);
    const QByteArray bytes = PatternBytes(size);
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    source.seek(size / 2);  // read from the start wherever the stream stands
    data->LoadFromStream(source);
    EXPECT_EQ(data->GetSize(), size);
    EXPECT_TRUE(data->HasData());
    // md5sum prints lower-case digits while the object gives upper-case ones.
    EXPECT_EQ(data->GetHash(), ToolOutput(QStringLiteral("md5sum"), {}, bytes).toUpper());
    const QString base64 = data->GetBase64String();
    // With -w0 the tool writes one unbroken line, the form GetBase64String gives; its default
    // would wrap the text.
    EXPECT_EQ(base64, ToolOutput(QStringLiteral("base64"), {QStringLiteral("-w0")}, bytes));
    EXPECT_FALSE(base64.contains(u'\n'));

    // The way back: the copy knows only the text, so equal bytes and an equal digest show that
    // decoding lost nothing and that the digest was calculated again.
    auto copy = CreateObject<TInlineData>(f.instance);
    copy->SetBase64String(base64);
    EXPECT_EQ(copy->GetBase64String(), base64);
    EXPECT_EQ(copy->AsString(), bytes);
    EXPECT_EQ(copy->GetHash(), data->GetHash());
  }
}

TEST_F(TInlineDataTest, Base64WithLineBreaksDecodesToTheSameBytes) {
  const QByteArray bytes = PatternBytes(300);
  const QString wrapped = ToolOutput(QStringLiteral("base64"), {}, bytes);  // 76 characters a line
  ASSERT_TRUE(wrapped.contains(u'\n'));
  // 300 bytes make 400 characters, wrapped into five lines of 76 and one of 20. The breaks become
  // CR LF pairs here, so the decoder has to skip both characters anywhere in the text.
  data->SetBase64String(QString(wrapped).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
  EXPECT_EQ(data->AsString(), bytes);
  // The breaks are not remembered: the text is built anew from the bytes and comes out in one
  // line.
  EXPECT_EQ(data->GetBase64String(), QString(wrapped).remove(u'\n'));
}

TEST_F(TInlineDataTest, FilesStreamsAndOtherObjectsReplaceTheDataAndAFailedReadKeepsIt) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("cover.png"));
  const QByteArray bytes = PatternBytes(9000);
  data->SetBase64String(QString::fromLatin1(bytes.toBase64()));
  data->SaveToFile(file);
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The file holds the raw bytes, not the Base64 text the data was set from.
  EXPECT_EQ(written.readAll(), bytes);

  auto loaded = CreateObject<TInlineData>(f.instance);
  loaded->LoadFromFile(file);
  EXPECT_EQ(loaded->GetHash(), data->GetHash());

  const QString hash = loaded->GetHash();
  // The object holds data at this point. The read has to fail before anything is replaced, so
  // bytes and digest are both compared with their earlier values.
  EXPECT_THROW(loaded->LoadFromFile(dir.filePath(QStringLiteral("missing.png"))), Exception);
  EXPECT_EQ(loaded->AsString(), bytes);
  EXPECT_EQ(loaded->GetHash(), hash);

  QBuffer target;
  target.open(QIODevice::WriteOnly);
  loaded->WriteToStream(target);
  EXPECT_EQ(target.data(), bytes);

  auto assigned = CreateObject<TInlineData>(f.instance);
  // The target has to carry the digest along with the bytes, as the next two checks show.
  assigned->Assign(loaded);
  EXPECT_EQ(assigned->AsString(), bytes);
  EXPECT_EQ(assigned->GetHash(), hash);

  // A source that can only write itself to a stream. The inline data takes the bytes by having the
  // object save into a stream, and they replace the 9000 bytes assigned before.
  struct TImage final : IStreamPersist {
    void SaveToStream(QIODevice& stream) override { stream.write("PNG image bytes"); }
  };
  assigned->LoadFromStreamPersist(std::make_shared<TImage>());
  EXPECT_EQ(assigned->AsString(), QByteArray("PNG image bytes"));
  EXPECT_EQ(assigned->GetHash(), ToolOutput(QStringLiteral("md5sum"), {}, "PNG image bytes").toUpper());
}

TEST_F(TInlineDataTest, WrittenBytesAreAppendedAndCountAsAChange) {
  data->SetBase64String(QString::fromLatin1(QByteArray("abc").toBase64()));
  // Taken after the first load, so only the Write below can account for a difference.
  const int32_t state = data->GetUpdateState();
  data->Write("def", 3);
  EXPECT_EQ(data->AsString(), QByteArray("abcdef"));
  // The digest covers the six bytes together, not just the three that were added.
  EXPECT_EQ(data->GetHash(), ToolOutput(QStringLiteral("md5sum"), {}, "abcdef").toUpper());
  // Only a difference is checked; how far the counter moves is left open.
  EXPECT_NE(data->GetUpdateState(), state);
}

}  // namespace
}  // namespace velora
