// The standard action kinds: their table and stored form, the serial send on a pseudo-terminal
// cable, commands split before their values are filled in, files, streams and playlists put into
// the playout's playlists, automation, and the containers with their failures.
#include <gtest/gtest.h>

#include <QDir>
#include <thread>

#include "application/remote_controller.h"
#include "application/socat_cable.h"
#include "audio_file_support.h"
#include "framework/message.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/playlist_storage.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using namespace velora::test;

struct TKindRow {
  const char* id;
  const char* category;
  const char* description;
};

// The kinds in the order the core module registers them.
const TKindRow kKinds[] = {
    {"ComPortSend", "Miscellaneous", "Send data to serial port"},
    {"ExecuteCommand", "Miscellaneous", "Execute command"},
    {"ActionContainer", "Miscellaneous", "Work an action list"},
    {"EmergencyActionContainer", "Miscellaneous", "Emergency actions"},
    {"DummyAction", "Miscellaneous", "No action"},
    {"PlayFile", "File", "Play file"},
    {"InsertFile", "File", "Insert file"},
    {"LoadPlaylist", "Playlist", "Load playlist"},
    {"LoadAndPlayPlaylist", "Playlist", "Load and play playlist"},
    {"InsertPlaylist", "Playlist", "Insert playlist"},
    {"InsertAndPlayPlaylist", "Playlist", "Insert and play playlist"},
    {"AppendPlaylist", "Playlist", "Append playlist"},
    {"ShufflePlaylist", "Playlist", "Shuffle playlist"},
    {"AutomationOn", "Automation", "Enable automation"},
    {"AutomationOff", "Automation", "Disable automation"},
    {"AutomationPlay", "Automation", "Start automation playback"},
    {"AutomationNext", "Automation", "Fade to next item"},
    {"AutomationStop", "Automation", "Stop automation playback"},
    {"PlayStream", "Stream", "Play stream"},
    {"InsertStream", "Stream", "Insert stream"},
};

const QString kErrorLine = QStringLiteral("Error executing action ");

template <class T = IAction>
Ref<T> NewKind(TActionFixture& f, const QString& id, const Ref<IActionList>& list = nullptr) {
  Ref<IInterface> object = f.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id);
  if (list) list->Add(object);
  auto kind = std::dynamic_pointer_cast<T>(object);
  EXPECT_TRUE(kind) << id.toStdString();
  return kind;
}

QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

void AddBreaks(TActionFixture& f, const Ref<IPlaylist>& list, const QStringList& titles) {
  for (const QString& title : titles) {
    Ref<IPlaylistItem> item = f.instance->GetFactory()->CreateBreakPlaylistItem();
    item->SetTitle(title);
    list->Add(item);
  }
}

QString ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QString();
}

// True when another thread can take the playlist's update bracket: no step left it open.
bool BracketClosed(const Ref<IPlaybackControl>& control) {
  bool taken = false;
  std::thread other([&] {
    taken = control->BeginUpdateWithTimeout(uint32_t(kHangLimit.count()));
    if (taken) control->EndUpdate();
  });
  other.join();
  return taken;
}

TEST(StandardActionKinds, AreRegisteredInTheirOrderWithCategoryAndDescription) {
  TActionFixture f;
  QStringList ids, expected;
  for (const TKindRow& row : kKinds) expected << QLatin1String(row.id);
  for (const Ref<IFactoryClass>& cls : f.instance->GetFactory()->GetClasses(QString::fromLatin1(IAction::IID))) {
    const int at = expected.indexOf(cls->GetClassID());
    if (at < 0) continue;
    ids << cls->GetClassID();
    EXPECT_EQ(cls->GetClassCategory(), QLatin1String(kKinds[at].category)) << kKinds[at].id;
    EXPECT_EQ(cls->GetClassDescription(), QLatin1String(kKinds[at].description)) << kKinds[at].id;
    EXPECT_EQ(cls->GetClassPriority(), 0);
    EXPECT_EQ(NewKind(f, cls->GetClassID())->GetObjectClassID(), cls->GetClassID());
  }
  EXPECT_EQ(ids, expected);
}

// Every kind, with every field set, saved to an action list file and loaded back.
TEST(StandardActionKinds, SaveToAnActionListFileAndLoadBackEqual) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  for (const TKindRow& row : kKinds) {
    Ref<IAction> action = NewKind(f, QLatin1String(row.id), list);
    action->SetTitle(QStringLiteral("Step <%1> & more").arg(QLatin1String(row.id)));
    action->SetTimeOffset(-90);
    action->SetPlaylist(1);
    action->SetOptions({aoUseVariables});
    if (auto text = Supports<IBaseStringAction>(action)) text->SetData(QStringLiteral("/media/Über & <x>/a%T{hh}.mp3"));
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(QStringLiteral("COM3"));
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action))
      command->SetCommand(QStringLiteral("PLAYER 1-1 START; SYSTEMLOG %R{note}"));
    if (auto url = Supports<IURLAction>(action)) {
      url->SetURL(QStringLiteral("http://radio.example/live?a=1&b=%T{hh}"));
      url->SetItemTitle(QStringLiteral("Live"));
    }
    if (auto stream = Supports<IStreamAction>(action)) stream->SetDuration(3600.5);
    if (auto container = Supports<IActionListAction>(action)) {
      NewKind(f, QStringLiteral("DummyAction"), container->GetActionList())->SetTitle(QStringLiteral("inner"));
      NewKind<TExecuteCommandAction>(f, QStringLiteral("ExecuteCommand"), container->GetActionList())
          ->SetCommand(QStringLiteral("ON AIR"));
    }
  }
  const QString path = f.root.filePath(QStringLiteral("kinds.vra"));
  list->SaveToFile(path);
  Ref<IActionList> loaded = f.NewList();
  loaded->LoadFromFile(path);
  ASSERT_EQ(loaded->GetCount(), list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) {
    SCOPED_TRACE(kKinds[i].id);
    EXPECT_EQ(loaded->GetItem(i)->GetObjectClassID(), QLatin1String(kKinds[i].id));
    EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << loaded->GetItem(i)->GetXML(true).toStdString();
    EXPECT_EQ(loaded->GetItem(i)->GetCaption(), list->GetItem(i)->GetCaption());
  }
  auto container = Supports<IActionListAction>(loaded->GetItem(2));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetActionList()->GetCaptions(), QStringLiteral("No action, Execute command (ON AIR)"));
}

// The element order of the stored form: own fields, the base fields, the data element last.
TEST(StandardActionKinds, StoredFormPutsTheDataElementLastAndLeavesOutEmptyNestedLists) {
  struct Case {
    const char* id;
    QStringList elements;  // child element names, in order
  };
  const Case cases[] = {
      {"ComPortSend", {"Port", "Title", "Data"}},
      {"PlayFile", {"Title", "Filename"}},
      {"ShufflePlaylist", {"Title", "Filename"}},
      {"PlayStream", {"Duration", "URL", "ItemTitle", "Title"}},
      {"ActionContainer", {"Title"}},
      {"ExecuteCommand", {"Command", "Title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TActionFixture f;
    Ref<IAction> action = NewKind(f, QLatin1String(c.id));
    action->SetTitle(QStringLiteral("t"));
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(QStringLiteral("COM1"));
    if (auto stream = Supports<IStreamAction>(action)) {
      stream->SetDuration(60);
      stream->SetURL(QStringLiteral("http://x"));
      stream->SetItemTitle(QStringLiteral("X"));
    }
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action)) command->SetCommand(QStringLiteral("A"));
    Ref<ISXMLDocument> doc = action->GetXMLDoc();
    Ref<ISXMLNode> root = doc->GetDocumentElement();
    EXPECT_EQ(root->GetNodeName(), QStringLiteral("Action"));
    EXPECT_EQ(root->GetAttribute(QStringLiteral("Class")), QLatin1String(c.id));
    QStringList names;
    Ref<ISXMLNodeList> children = root->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i)
      if (children->GetItem(i)->IsElement()) names << children->GetItem(i)->GetNodeName();
    EXPECT_EQ(names, c.elements);
  }
}

TEST(StandardActionKinds, TheDataValueReadsTheLastElementAndTravelsInEveryForm) {
  TActionFixture f;
  auto action = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  action->LoadFromXML(CreateXMLDocFromXML(QStringLiteral(
                          "<Action Class=\"ComPortSend\"><Data>first</Data><Port>COM2</Port><Data>last</Data></Action>"))
                          ->GetDocumentElement());
  EXPECT_EQ(action->GetData(), QStringLiteral("last"));
  EXPECT_EQ(Supports<IComPortAction>(action)->GetPort(), QStringLiteral("COM2"));
  action->LoadFromXML(
      CreateXMLDocFromXML(QStringLiteral("<Action Class=\"ComPortSend\"><Port>COM2</Port></Action>"))->GetDocumentElement());
  EXPECT_EQ(action->GetData(), QString());

  action->SetData(QStringLiteral("$0D0A"));
  auto tree = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  tree->Load(action->Save(0));
  EXPECT_EQ(tree->GetData(), QStringLiteral("$0D0A"));
  auto assigned = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  assigned->Assign(action);
  EXPECT_EQ(assigned->GetData(), QStringLiteral("$0D0A"));
  EXPECT_EQ(std::dynamic_pointer_cast<IBaseStringAction>(action->Clone())->GetData(), QStringLiteral("$0D0A"));
  action->Clear();
  EXPECT_EQ(action->GetData(), QString());

  EXPECT_EQ(action->GetDataCaption(), QStringLiteral("Data"));
  auto file = NewKind<IBaseFileAction>(f, QStringLiteral("PlayFile"));
  EXPECT_EQ(file->GetDataCaption(), QStringLiteral("Filename"));
}

TEST(StandardActionKinds, CaptionsShowTheSettings) {
  struct Case {
    const char* id;
    QString data, port, command, url, itemTitle;
    QString caption;
  };
  const Case cases[] = {
      {"ComPortSend", "$0D0A", "COM3", {}, {}, {}, "Send data to serial port (COM3, $0D0A)"},
      {"ExecuteCommand", {}, {}, "ON AIR", {}, {}, "Execute command (ON AIR)"},
      {"PlayFile", "/m/a.mp3", {}, {}, {}, {}, "Play file (/m/a.mp3)"},
      {"AppendPlaylist", "/m/b.vpl", {}, {}, {}, {}, "Append playlist (/m/b.vpl)"},
      {"PlayStream", {}, {}, {}, "http://x/live", "Live", "Play stream (Live)"},
      {"InsertStream", {}, {}, {}, "http://x/live", {}, "Insert stream (http://x/live)"},
      {"ActionContainer", {}, {}, {}, {}, {}, "Work an action list"},
      {"DummyAction", {}, {}, {}, {}, {}, "No action"},
      {"AutomationNext", {}, {}, {}, {}, {}, "Fade to next item"},
  };
  TActionFixture f;
  for (const Case& c : cases) {
    Ref<IAction> action = NewKind(f, QLatin1String(c.id));
    action->SetTitle(QStringLiteral("not shown"));
    if (auto text = Supports<IBaseStringAction>(action)) text->SetData(c.data);
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(c.port);
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action)) command->SetCommand(c.command);
    if (auto url = Supports<IURLAction>(action)) {
      url->SetURL(c.url);
      url->SetItemTitle(c.itemTitle);
    }
    EXPECT_EQ(action->GetCaption(), c.caption) << c.id;
  }
}

// --- serial port --------------------------------------------------------------------------------

// COM1 is the near end of a socat cable; every other port name stands for a missing device.
struct TSerialFixture {
  static std::vector<TMainSetting> PortSettings(const QString& folder) {
    std::vector<TMainSetting> settings;
    for (int n = 1; n <= 50; ++n)
      settings.push_back({QStringLiteral("COM%1").arg(n), QStringLiteral("Device"),
                          n == 1 ? folder + QStringLiteral("/ttyV0") : folder + QStringLiteral("/absent"), ccSerial});
    return settings;
  }
  TSerialFixture() : cable(folder.path()), f(true, PortSettings(folder.path())) {}
  // Runs the action with `data`, then a marker byte, and gives what arrived before the marker.
  QByteArray Send(const QString& data) {
    Run(data);
    Run(QStringLiteral("$FF"));
    ++markers;
    QByteArray received;
    PumpUntil([&] {
      received = cable.Received();
      return received.count(char(0xFF)) >= markers;
    });
    const QByteArray all = received.left(received.size() - 1);
    return all.mid(all.lastIndexOf(char(0xFF)) + 1);
  }
  void Run(const QString& data) {
    auto action = NewKind<IComPortAction>(f, QStringLiteral("ComPortSend"));
    action->SetPort(QStringLiteral("COM1"));
    action->SetData(data);
    action->Execute(0, 0);
  }

  QTemporaryDir folder;
  TSocatCable cable;
  TActionFixture f;
  int markers = 0;
};

TEST(ComPortSend, SendsTextOrHexadecimalBytesThroughThePort) {
  TSerialFixture s;
  ASSERT_TRUE(s.cable.Ready()) << "socat made no pseudo terminals (is it installed?)";
  struct Case {
    QString data;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"$0D0A", QByteArray("\r\n")},
      {"$$AB", QByteArray("$AB")},
      {"$ABC", QByteArray("\xAB")},
      {"", QByteArray()},
      {"$", QByteArray()},
      {"Hello", QByteArray("Hello")},
      {"$0d0a41", QByteArray("\r\nA")},
      {QStringLiteral("Grüße €5"), QByteArray("Gr\xFC\xDF" "e \x80" "5")},  // the legacy code page
      {QStringLiteral("Ωmega"), QByteArray("?mega")},                              // a character it lacks
  };
  for (const Case& c : cases) EXPECT_EQ(s.Send(c.data), c.bytes) << c.data.toStdString();
  // The single digit left over is reported with the action that sent it.
  const QStringList warnings = s.f.LogLinesStartingWith(QStringLiteral("Send data to serial port (COM1, $ABC)"));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("odd number of digits"))) << warnings[0].toStdString();
  EXPECT_EQ(s.f.LogLinesStartingWith(QStringLiteral("Send data to serial port (COM1, Ωmega)")),
            QStringList{QStringLiteral("Send data to serial port (COM1, Ωmega): 1 characters have no place in the "
                                       "legacy code page and are sent as \"?\".")});
}

TEST(ComPortSend, RefusesUnknownPortsAndDigitsThatAreNoHexadecimalPair) {
  TSerialFixture s;
  ASSERT_TRUE(s.cable.Ready()) << "socat made no pseudo terminals (is it installed?)";
  auto action = NewKind<IComPortAction>(s.f, QStringLiteral("ComPortSend"));
  action->SetPort(QStringLiteral("COM2"));
  action->SetData(QStringLiteral("Hello"));
  EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Invalid serial port: COM2"));
  action->SetPort(QStringLiteral("COM1"));
  action->SetData(QStringLiteral("$0DZZ"));
  EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("'$ZZ' is not a valid integer value"));
  // Nothing of the refused value went out.
  EXPECT_EQ(s.Send(QStringLiteral("ok")), QByteArray("ok"));
}

// --- commands -----------------------------------------------------------------------------------

struct TCommandFixture {
  TCommandFixture() {
    handle = f.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    f.instance->GetRemoteController()->AddObserver(handle);
  }
  ~TCommandFixture() {
    f.instance->GetMessageDispatcher()->DeleteQueue(handle);
  }
  // The commands sent by running `command`, up to the marker command sent after it.
  QStringList Run(const QString& command, TActionOptions options) {
    auto action = NewKind<TExecuteCommandAction>(f, QStringLiteral("ExecuteCommand"));
    action->SetCommand(command);
    action->SetOptions(options);
    action->Execute(0, 0);
    f.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("END"));
    PumpUntil([&] { return recorder.Names().contains(QStringLiteral("EXECUTE:END")); });
    QStringList sent = recorder.Names().filter(QStringLiteral("EXECUTE:"));
    sent.removeLast();
    return sent;
  }
  TActionFixture f;
  TMessageRecorder recorder;
  TMessageHandle handle = 0;
};

TEST(ExecuteCommand, SplitsTheLineBeforeFillingInValues) {
  struct Case {
    const char* name;
    QString command;
    bool useVariables;
    QStringList sent;
  };
  const Case cases[] = {
      {"a value holding \";\" stays one command", "PLAYER 1-1 START; SYSTEMLOG %R{note}", true,
       {"EXECUTE:PLAYER 1-1 START", "EXECUTE:SYSTEMLOG news; AUTOMATION 1 OFF"}},
      {"without substitution the text is literal", "SYSTEMLOG %R{note}", false, {"EXECUTE:SYSTEMLOG %R{note}"}},
      {"empty commands are left out", ";ON AIR;; OFF AIR ;", false, {"EXECUTE:ON AIR", "EXECUTE:OFF AIR "}},
      {"a value that fills nothing sends nothing", "%R{missing}", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandFixture t;
    t.f.instance->SetRuntimeData(QStringLiteral("note"), QStringLiteral("news; AUTOMATION 1 OFF"));
    EXPECT_EQ(t.Run(c.command, c.useVariables ? TActionOptions{aoUseVariables} : TActionOptions{}), c.sent);
  }
}

// --- files --------------------------------------------------------------------------------------

struct TPlayoutFileFixture : TAudioFileFixture {
  TPlayoutFileFixture() : TAudioFileFixture({}, true) {
    Factory().RegisterAudioFileExtension(QStringLiteral("wav"));
    AddBreaks(*this, Control(), {QStringLiteral("X"), QStringLiteral("Y")});
  }
  Ref<TStandInPlaybackControl> Control() { return Playout().Control(0); }
};

TEST(FileActions, InsertAtTheNextPositionAndStartOrFadeToIt) {
  struct Case {
    const char* id;
    bool playing;
    std::optional<int> next;
    int at;
    std::vector<QString> calls;
  };
  const Case cases[] = {
      {"PlayFile", true, 1, 1, {"AutomationNext"}},
      {"PlayFile", false, 1, 1, {"AutomationPlay"}},
      {"PlayFile", false, -1, 0, {"AutomationPlay"}},
      {"PlayFile", true, std::nullopt, 0, {"AutomationNext"}},  // no history: the top
      {"InsertFile", true, 2, 2, {}},
      {"InsertFile", false, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " playing " << c.playing << " next " << c.next.value_or(99));
    TPlayoutFileFixture f;
    const QString path = f.Make(QStringLiteral("jingle.wav"), 1);
    auto control = f.Control();
    control->playing = c.playing;
    control->nextIndex = c.next;
    auto action = NewKind<IBaseFileAction>(f, QLatin1String(c.id));
    action->SetData(path);
    action->Execute(0, 0);
    ASSERT_EQ(control->GetCount(), 3);
    auto item = Supports<IFilePlaylistItem>(control->GetItem(c.at));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetFilename(), path);
    EXPECT_EQ(control->Calls(), c.calls);
  }
}

TEST(FileActions, FileNamesAreExpandedOnlyWithSubstitution) {
  TPlayoutFileFixture f;
  const QString literal = f.Make(QStringLiteral("news-%T{yyyy}.wav"), 1);
  const QString year = FormatDateTimeEx(QStringLiteral("yyyy"), f.instance->FakeNow() + 3600 / 86400.0);
  const QString expanded = f.Make(QStringLiteral("news-%1.wav").arg(year), 1);
  auto action = NewKind<IBaseFileAction>(f, QStringLiteral("InsertFile"));
  action->SetData(literal);
  action->Execute(0, 3600);
  action->SetOptions({aoUseVariables});
  action->Execute(0, 3600);
  EXPECT_EQ(Supports<IFilePlaylistItem>(f.Control()->GetItem(0))->GetFilename(), expanded);
  EXPECT_EQ(Supports<IFilePlaylistItem>(f.Control()->GetItem(1))->GetFilename(), literal);
}

// Fails when automation is to start.
class TStoppedPlayerControl : public TStandInPlaybackControl {
public:
  using TStandInPlaybackControl::TStandInPlaybackControl;
  void AutomationPlay() override { throw EMessage(QStringLiteral("Player is gone")); }
};

TEST(FileActions, StepsDoneBeforeAFailureStayAndTheBracketIsClosed) {
  TPlayoutFileFixture f;
  auto failing = f.Playout().AddControl<TStoppedPlayerControl>();
  const QString path = f.Make(QStringLiteral("jingle.wav"), 1);
  auto action = NewKind<IBaseFileAction>(f, QStringLiteral("PlayFile"));
  action->SetData(path);
  action->SetPlaylist(2);
  EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Player is gone"));
  EXPECT_EQ(failing->GetCount(), 1);
  EXPECT_TRUE(BracketClosed(failing));

  action->SetPlaylist(5);
  EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Invalid playlist 5"));
  EXPECT_EQ(Titles(f.Control()), (QStringList{"X", "Y"}));
}

// --- streams ------------------------------------------------------------------------------------

TEST(StreamActions, InsertAStreamOfTheirDurationOrAnEndlessOne) {
  struct Case {
    const char* id;
    double duration;
    bool playing;
    const char* itemClass;
    std::vector<QString> calls;
  };
  const Case cases[] = {
      {"PlayStream", 0, false, "InfiniteStream", {"AutomationPlay"}},
      {"PlayStream", 3600, true, "Stream", {"AutomationNext"}},
      {"InsertStream", 3600, true, "Stream", {}},
      {"InsertStream", 0, false, "InfiniteStream", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.duration);
    TActionFixture f;
    auto control = f.Playout().Control(1);
    AddBreaks(f, control, {QStringLiteral("X"), QStringLiteral("Y")});
    control->nextIndex = 1;
    control->playing = c.playing;
    auto action = NewKind<IStreamAction>(f, QLatin1String(c.id));
    action->SetURL(QStringLiteral("http://radio.example/live"));
    action->SetItemTitle(QStringLiteral("Live %T{hh}"));
    action->SetDuration(c.duration);
    action->SetOptions({aoUseVariables});
    action->Execute(1, 0);
    ASSERT_EQ(control->GetCount(), 3);
    auto item = Supports<IStreamPlaylistItem>(control->GetItem(1));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetObjectClassID(), QLatin1String(c.itemClass));
    EXPECT_EQ(item->GetURL(), QStringLiteral("http://radio.example/live"));
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Live %T{hh}"));  // the title is never expanded
    if (c.duration != 0) EXPECT_DOUBLE_EQ(item->GetDuration(), c.duration);
    EXPECT_EQ(control->Calls(), c.calls);
  }
}

TEST(StreamActions, TheURLIsExpandedForTheActionsOffsetOnlyWithSubstitution) {
  TActionFixture f;
  const QString url = QStringLiteral("http://radio.example/%T{yyyy-mm-dd hh:nn}.mp3");
  auto action = std::dynamic_pointer_cast<TBaseStreamAction>(NewKind(f, QStringLiteral("InsertStream")));
  ASSERT_TRUE(action);
  action->SetURL(url);
  action->SetTimeOffset(60);
  EXPECT_EQ(action->CreateStreamItem(0)->GetURL(), url);
  action->SetOptions({aoUseVariables});
  auto expected = [&] {
    return QStringLiteral("http://radio.example/") +
           FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn"), f.instance->FakeNow() + 60 / 86400.0) +
           QStringLiteral(".mp3");
  };
  const QString before = expected();
  const QString result = action->CreateStreamItem(0)->GetURL();
  const QString after = expected();  // the minute may turn meanwhile
  EXPECT_TRUE(result == before || result == after) << result.toStdString();
}

// --- playlists ----------------------------------------------------------------------------------

// Reads the playlist's own XML from ".vpl" files, as a playlist format module would.
class TTestPlaylistImporter final : public TInstanceObject, public virtual IPlaylistImporter {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestPlaylistImporter>({ClassIDAttribute(QStringLiteral("TestVPL"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  Ref<IStrings> GetWarnings() override { return TStringsAdapter::Create(); }
  bool FilenameToSlot(const QString&, TPlaylistImportStyle, TDateTime&, int&) override { return false; }
  Ref<IPlaylist> LoadPlaylist(const QString& iFilename, const Ref<IDatabase>&, TFileImportTasks,
                              const Ref<IProgressIndicator>&) override {
    Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylist();
    playlist->LoadFromXML(CreateXMLDocFromFile(iFilename)->GetDocumentElement());
    return playlist;
  }
  Ref<IPlaylist> LoadPlaylistHour(const QString&, int, TPlaylistSplitMode, const QString&, const Ref<IDatabase>&,
                                  TFileImportTasks, const Ref<IProgressIndicator>&) override {
    throw EMessage(QStringLiteral("not a format of hours"));
  }
  Ref<IPlaylist> LoadPlaylistBlock(const QString&, int, int, TPlaylistSplitMode, const QString&, TPlaylistSplitMode,
                                   const QString&, const Ref<IDatabase>&, TFileImportTasks,
                                   const Ref<IProgressIndicator>&) override {
    throw EMessage(QStringLiteral("not a format of blocks"));
  }
};

class TTestPlaylistImporterClass final : public TClassInfoFactoryClass, public IFileStorageClass {
public:
  TTestPlaylistImporterClass()
      : TClassInfoFactoryClass(TTestPlaylistImporter::ClassInfo(), [](const Ref<IInstanceData>& instance, const QVariantList*) {
          return Ref<IInterface>(CreateObject<TTestPlaylistImporter>(instance));
        }) {}
  bool SupportsExtension(const QString& iExtension) override { return iExtension == QLatin1String("vpl"); }
  Ref<IStrings> GetFileFilter() override { return TStringsAdapter::FromList({QStringLiteral("Test playlist=*.vpl")}); }
  Ref<IStrings> GetExtensions() override { return TStringsAdapter::FromList({QStringLiteral("vpl")}); }
  QString GetDefaultExtension() override { return QStringLiteral("vpl"); }
};

// A ".vpl" file holding breaks with the given titles; the instance learns to read it.
QString WritePlaylistFile(TActionFixture& f, const QString& name, const QStringList& titles) {
  f.instance->GetFactory()->RegisterClass(QString::fromLatin1(IPlaylistImporter::IID),
                                          std::make_shared<TTestPlaylistImporterClass>(), 0);
  f.instance->GetFactory()->RegisterClass(IID_IPlaylistItem, CreateAdapter<TBreakPlaylistItem>(), 0);
  Ref<IPlaylist> playlist = f.instance->GetFactory()->CreatePlaylist();
  AddBreaks(f, playlist, titles);
  const QString path = f.root.filePath(name);
  playlist->GetXMLDoc()->SaveToFile(path, true);
  return path;
}

TEST(PlaylistActions, LoadInsertAndAppendTheFilesEntries) {
  struct Case {
    const char* id;
    bool playing;
    std::optional<int> next;
    QStringList titles;
    std::vector<QString> calls;
  };
  const Case cases[] = {
      {"LoadPlaylist", true, 1, {"A", "B"}, {}},
      {"LoadAndPlayPlaylist", true, 1, {"A", "B"}, {"AutomationNext"}},
      {"LoadAndPlayPlaylist", false, 1, {"A", "B"}, {"AutomationPlay"}},
      {"InsertPlaylist", true, 1, {"X", "A", "B", "Y"}, {}},
      {"InsertPlaylist", true, -1, {"A", "B", "X", "Y"}, {}},
      {"InsertAndPlayPlaylist", false, 2, {"X", "Y", "A", "B"}, {"AutomationPlay"}},
      {"InsertAndPlayPlaylist", true, 1, {"X", "A", "B", "Y"}, {"AutomationNext"}},
      {"AppendPlaylist", true, 0, {"X", "Y", "A", "B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " next " << c.next.value_or(99));
    TActionFixture f;
    const QString path = WritePlaylistFile(f, QStringLiteral("block.vpl"), {QStringLiteral("A"), QStringLiteral("B")});
    auto control = f.Playout().Control(0);
    AddBreaks(f, control, {QStringLiteral("X"), QStringLiteral("Y")});
    control->playing = c.playing;
    control->nextIndex = c.next;
    auto action = NewKind<IBaseFileAction>(f, QLatin1String(c.id));
    action->SetData(path);
    action->Execute(0, 0);
    EXPECT_EQ(Titles(control), c.titles);
    EXPECT_EQ(control->Calls(), c.calls);
    EXPECT_TRUE(BracketClosed(control));

    // A file that cannot be read changes nothing.
    action->SetData(f.root.filePath(QStringLiteral("missing.vpl")));
    EXPECT_FALSE(ErrorOf([&] { action->Execute(0, 0); }).isEmpty());
    EXPECT_EQ(Titles(control), c.titles);
  }
}

TEST(ShufflePlaylist, LeavesThePlayedEntriesInPlace) {
  struct Case {
    const char* name;
    std::optional<int> next;
    int kept;  // entries at the top that must not move
  };
  const Case cases[] = {
      {"from the next item (the history)", std::nullopt, 3},
      {"from a later next item", 6, 6},
      {"a playout without a next item keeps the history", -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionFixture f;
    auto control = f.Playout().Control(0);
    QStringList titles;
    for (int i = 0; i < 24; ++i) titles << QStringLiteral("T%1").arg(i);
    AddBreaks(f, control, titles);
    for (int i = 0; i < 3; ++i) control->GetMetadata(i)->SetState(pisPlayed);
    control->nextIndex = c.next;
    NewKind(f, QStringLiteral("ShufflePlaylist"))->Execute(0, 0);
    const QStringList after = Titles(control);
    EXPECT_EQ(after.mid(0, c.kept), titles.mid(0, c.kept));
    QStringList sorted = after;
    sorted.sort();
    QStringList original = titles;
    original.sort();
    EXPECT_EQ(sorted, original);
    EXPECT_TRUE(BracketClosed(control));
  }
}

// --- automation ---------------------------------------------------------------------------------

TEST(AutomationActions, DriveTheAddressedPlaylist) {
  const std::pair<const char*, const char*> cases[] = {
      {"AutomationOn", "SetAutomation(true)"}, {"AutomationOff", "SetAutomation(false)"},
      {"AutomationPlay", "AutomationPlay"},    {"AutomationNext", "AutomationNext"},
      {"AutomationStop", "AutomationStop"},
  };
  for (const auto& [id, call] : cases) {
    SCOPED_TRACE(id);
    TActionFixture f;
    Ref<IAction> action = NewKind(f, QLatin1String(id));
    action->SetPlaylist(1);
    action->Execute(0, 0);
    EXPECT_TRUE(f.Playout().Control(0)->Calls().empty());
    EXPECT_EQ(f.Playout().Control(1)->Calls(), std::vector<QString>{QLatin1String(call)});
    action->SetPlaylist(2);
    EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Invalid playlist 2"));
  }
  TActionFixture f(/*playout=*/false);
  EXPECT_EQ(ErrorOf([&] { NewKind(f, QStringLiteral("AutomationOn"))->Execute(0, 0); }),
            QStringLiteral("No playout instance."));
}

// --- containers ---------------------------------------------------------------------------------

TEST(ActionContainer, RunsItsListWithTheDefaultPlaylistAndBothOffsets) {
  TActionFixture f;
  Ref<IActionList> outer = f.NewList();
  auto container = NewKind<IActionListAction>(f, QStringLiteral("ActionContainer"), outer);
  container->SetTimeOffset(30);
  container->SetPlaylist(1);  // not applied to its actions
  f.NewRecord(QStringLiteral("a"), container->GetActionList());
  outer->Execute(2, 10);
  const auto runs = TActionRecorder::Get().Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].playlist, 2);
  EXPECT_EQ(runs[0].timeOffset, 40);
  EXPECT_EQ(runs[0].thread, std::this_thread::get_id());
}

// A failure inside a container is handled by its own list first, then fails the container, so the
// emergency actions around it run too.
TEST(ActionContainer, AFailureInsideReachesTheEmergencyActionsOfBothLists) {
  struct Case {
    const char* name;
    const char* inner;  // r<name>: records, e<name>: emergency, f: fails
    const char* outer;  // the same, and c: the container, C: an emergency container holding `inner`
    QStringList runs;
    QStringList errors;
  };
  const Case cases[] = {
      {"inner failure", "f eIn", "c eOut rAfter", {"In", "Out"}, {"Failing step", "Work an action list"}},
      {"nothing fails", "rA eIn", "c eOut rAfter", {"A", "After"}, {}},
      {"emergency container after a failure", "rE", "f C rAfter", {"E"}, {"Failing step"}},
      {"emergency container without a failure", "rE", "rA C", {"A"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionFixture f;
    auto fill = [&](const Ref<IActionList>& list, const char* tokens, const Ref<IActionList>& inner) {
      for (const QString& token : QString::fromLatin1(tokens).split(u' ')) {
        const QString name = token.mid(1);
        if (token[0] == u'r') f.NewRecord(name, list);
        if (token[0] == u'e') f.NewAction<TEmergencyTestAction>(list)->SetName(name);
        if (token[0] == u'f') f.NewAction<TFailingAction>(list);
        if (token[0] == u'c' || token[0] == u'C') {
          auto container = NewKind<IActionListAction>(
              f, token[0] == u'c' ? QStringLiteral("ActionContainer") : QStringLiteral("EmergencyActionContainer"), list);
          container->GetActionList()->Copy(inner);
        }
      }
    };
    Ref<IActionList> inner = f.NewList();
    fill(inner, c.inner, nullptr);
    Ref<IActionList> outer = f.NewList();
    fill(outer, c.outer, inner);
    outer->Execute(0, 0);
    EXPECT_EQ(TActionRecorder::Get().Names(), c.runs);
    QStringList errors;
    for (const QString& line : f.LogLinesStartingWith(kErrorLine)) {
      EXPECT_TRUE(line.endsWith(QStringLiteral(": Device is gone"))) << line.toStdString();
      errors << line.mid(kErrorLine.size()).section(u':', 0, 0);
    }
    EXPECT_EQ(errors, c.errors);
  }
}

// Lists run copies: a container's run uses the nested list copied with it when the run was
// requested, and the container in the list stays free for editing while the copy runs.
TEST(ActionContainer, RunsTheNestedListAsItWasWhenTheRunWasRequested) {
  TActionFixture f;
  Ref<IActionList> outer = f.NewList();
  auto container = NewKind<IActionListAction>(f, QStringLiteral("ActionContainer"), outer);
  f.NewRecord(QStringLiteral("a"), container->GetActionList())->SetHold(true);
  outer->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitUntilHeld());
  // While the copy waits, the listed container and its list can be changed.
  f.NewRecord(QStringLiteral("b"), container->GetActionList());
  container->SetTitle(QStringLiteral("edited"));
  TActionRecorder::Get().Release();
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  f.NewRecord(QStringLiteral("marker"), outer);
  outer->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(4));
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"a", "a", "b", "marker"}));
}

TEST(DummyAction, DoesNothing) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  NewKind(f, QStringLiteral("DummyAction"), list);
  f.NewRecord(QStringLiteral("after"), list);
  list->Execute(0, 0);
  EXPECT_EQ(TActionRecorder::Get().Names(), QStringList{QStringLiteral("after")});
  EXPECT_TRUE(f.LogLinesStartingWith(kErrorLine).isEmpty());
  EXPECT_TRUE(f.Playout().Control(0)->Calls().empty());
}

}  // namespace
}  // namespace velora
