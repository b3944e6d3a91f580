// The REST host in a playout instance with its two plug-ins, curl as the client: the playlist
// in JSON and XML, the encoder's state and stream titles, and the host's authentication.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "dbserver/rest_host.h"
#include "framework/json_text.h"
#include "framework/time_values.h"
#include "dbserver/rest_test_support.h"
#include "playout/playback_test_support.h"
#include "playout/playout_instance_test_support.h"
#include "streaming/encoder_connection.h"
#include "streaming/encoder_module.h"
#include "streaming/streaming_encoder.h"
#include "streaming/streaming_test_support.h"

namespace velora::test {
namespace {

// Adds a user of the host's scope and signs in; the token.
QString HostToken(TRESTHost& host, const QString& url) {
  // The user is written directly into the host's store, while the token is fetched over HTTP with
  // the password grant, so the host's sign-in route is used as well.
  auto store = host.Server().AuthManager().CreateDBConnection();
  AddUser(store, QStringLiteral("op"), QStringLiteral("pw"), host.Server().AuthManager().ScopeID());
  const THTTPAnswer a = Curl({QStringLiteral("-d"), QStringLiteral("grant_type=password&username=op&password=pw"), url + QStringLiteral("/auth/token")});
  // Cut at the quotes, a body that begins {"name":"T" has T as piece 3, counted from 0. No status
  // is checked here; the playlist test checks the token's length instead.
  return QString::fromUtf8(a.Body).section(u'"', 3, 3);
}

Ref<IConfigValues> HostSettings() {
  auto values = TConfigStringList::Create();
  values->Add(QStringLiteral("Enabled=on"));
  values->Add(QStringLiteral("ServerMode=HTTP"));
  // Port 0 again means any free port, which the caller reads from the server after the start.
  values->Add(QStringLiteral("Port=0"));
  return values;
}

const TModuleClassList& PlayoutWithHost() {
  // The list is static because instances are given a reference to it and must not outlive it.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                        &TRESTHostModule::ModuleClass()};
  return classes;
}

TRESTHostModule* HostModule(const Ref<IInstanceData>& instance) {
  // The reference cast throws if the instance does not offer its services. The pointer returned
  // below stays owned by the module list; it is null when no host module is loaded.
  IModuleList* modules = dynamic_cast<IInstanceServices&>(*instance).GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto* host = dynamic_cast<TRESTHostModule*>(modules->GetItem(i).get())) return host;
  return nullptr;
}

TEST(RESTHost, PlaylistContentInJSONAndXML) {
  TPlayoutStart p;
  // These settings must be in place before p.Start, since the host is expected to be serving as
  // soon as the instance is up.
  p.env.WriteSetting(QStringLiteral("rest"), QStringLiteral("Server"), QStringLiteral("Enabled"), QStringLiteral("on"));
  p.env.WriteSetting(QStringLiteral("rest"), QStringLiteral("Server"), QStringLiteral("ServerMode"), QStringLiteral("HTTP"));
  p.env.WriteSetting(QStringLiteral("rest"), QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("0"));
  p.Start(PlayoutWithHost());
  TRESTHostModule* module = HostModule(p.env.instance);
  ASSERT_TRUE(module && module->Host());
  TRESTHost& host = *module->Host();
  ASSERT_TRUE(host.Server().Active());
  ASSERT_EQ(host.Plugins().size(), 2u);
  EXPECT_EQ(host.Plugins()[0]->GetID(), QStringLiteral("PlaylistRead"));
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(host.Server().Port);
  const QString token = HostToken(host, base);
  ASSERT_EQ(token.size(), kTokenLength);
  // The Accept header alone chooses between JSON and XML; the path is the same for both.
  auto get = [&](const QString& path, const char* accept) {
    return Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("-H"),
                 QStringLiteral("Accept: ") + QLatin1String(accept), base + path});
  };
  Ref<TPlaybackControl> control = p.Control(0);

  THTTPAnswer a = get(QStringLiteral("/playlist/0/content"), "application/json");
  ASSERT_EQ(a.Status, 200);
  // An empty playlist still sends "Items" as an empty array, together with the version number. The
  // pattern allows for any white space between them.
  EXPECT_TRUE(QString::fromUtf8(a.Body).contains(QRegularExpression(QStringLiteral("^\\{\\s*\"Items\": \\[\\],\\s*\"Version\": \\d+\\s*\\}\\s*$"))))
      << a.Body.toStdString();
  a = get(QStringLiteral("/playlist/0/content"), "application/xml");
  EXPECT_TRUE(a.Headers.contains(QLatin1String("application/xml")));
  EXPECT_TRUE(QString::fromUtf8(a.Body).contains(QRegularExpression(QStringLiteral("<Playlist Version=\"\\d+\"\\s*/>")))) << a.Body.toStdString();
  // There is no playlist with index 7, and that is answered like an unknown path.
  EXPECT_EQ(get(QStringLiteral("/playlist/7/content"), "application/json").Status, 404);
  EXPECT_EQ(get(QStringLiteral("/nothing"), "application/json").Status, 404);

  // Three entries: one loaded in a player, one waiting, one skipped.
  std::vector<Ref<IPlaylistItem>> items;
  for (const char* title : {"First", "Second", "Third"}) {
    auto item = CreateObject<TFilePlaylistItem>(p.env.instance);
    // Each entry gets its own file of 5 seconds, matching the duration set below, from which the
    // expected end of 00:00:05.000 follows.
    item->SetFilename(QString::fromStdString(MakeMarkedRamp(p.env.TempFile(std::string(title) + ".wav"), 5, 0)));
    item->SetTitle(QString::fromLatin1(title));
    item->SetDuration(5);
    control->Add(item);
    items.push_back(item);
  }
  // Skipped before the playlist settles, so this entry is not one of those waiting for a player.
  control->SetItemState(items[2], pisSkipped);
  p.Settle();
  // Loading takes time, and the position fields checked below exist only for an entry that is in a
  // player.
  ASSERT_TRUE(PumpUntil([&] { return control->GetPlayerOfItem(items[0]) >= 0; }));
  a = get(QStringLiteral("/playlist/0/content"), "application/json");
  const Ref<IPersistentObject> tree = ParseJSONText(QString::fromUtf8(a.Body))->AsObject();
  Ref<IPersistentArray> list;
  ASSERT_TRUE(tree->FindArray(QStringLiteral("Items"), list)) << a.Body.toStdString();
  ASSERT_EQ(list->GetCount(), 3);
  const Ref<IPersistentObject> first = list->GetItem(0)->AsObject(), second = list->GetItem(1)->AsObject(),
                               third = list->GetItem(2)->AsObject();
  EXPECT_EQ(first->FindString(QStringLiteral("Title"), {}), QStringLiteral("First"));
  EXPECT_EQ(first->FindString(QStringLiteral("State"), {}), QStringLiteral("buffered"));
  EXPECT_EQ(first->FindString(QStringLiteral("PlaybackPosition"), {}), QStringLiteral("00:00:00.000"));
  EXPECT_EQ(first->FindString(QStringLiteral("PlaybackEnd"), {}), QStringLiteral("00:00:05.000"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(first->FindString(QStringLiteral("ID"), {})).hasMatch());
  // In JSON each entry carries its own update counter, unlike the XML form further down.
  EXPECT_EQ(first->FindString(QStringLiteral("Version"), {}), QString::number(items[0]->GetUpdateState()));
  // The second entry may or may not be loaded ahead by now, so its missing position is checked
  // only while it has no player.
  if (control->GetPlayerOfItem(items[1]) < 0) {
    EXPECT_FALSE(second->FindValue(QStringLiteral("PlaybackPosition")));
  }
  EXPECT_EQ(third->FindString(QStringLiteral("State"), {}), QStringLiteral("skipped"));
  // The default "x" tells an absent field from an empty one: an empty result means the field was
  // sent without a value.
  EXPECT_EQ(third->FindString(QStringLiteral("Time"), QStringLiteral("x")), QString());
  EXPECT_FALSE(third->FindValue(QStringLiteral("PlaybackPosition")));

  // XML: the playlist's counter on every entry, the player on the loaded one.
  a = get(QStringLiteral("/playlist/0/content"), "application/xml");
  const QString xml = QString::fromUtf8(a.Body);
  const QString version = QRegularExpression(QStringLiteral("<Playlist Version=\"(\\d+)\"")).match(xml).captured(1);
  ASSERT_FALSE(version.isEmpty()) << xml.toStdString();
  // Four matches are the root element plus the three entries.
  EXPECT_EQ(xml.count(QStringLiteral("Version=\"%1\"").arg(version)), 4) << xml.toStdString();
  EXPECT_EQ(xml.count(QLatin1String("Player=\"")), control->GetPlayerOfItem(items[1]) >= 0 ? 2 : 1);
  // XML gives the position in seconds, where JSON writes 00:00:00.000.
  EXPECT_TRUE(xml.contains(QLatin1String("PlaybackPosition=\"0.000\""))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QLatin1String("State=\"skipped\"")));

  // A played entry tells when it really started.
  const TDateTime started = ISOToDateTime(QStringLiteral("2026-12-17T14:05:09"), 0);
  {
    // The scope ends at the closing brace, so the change to the metadata is complete before the
    // state is set.
    TUpdateScope update(*control);
    control->GetMetadata(1)->SetStartTime(sttStarted, started);
  }
  control->SetItemState(items[1], pisPlayed);
  a = get(QStringLiteral("/playlist/0/content"), "application/json");
  // The array of the earlier answer is dropped first, so the checks below cannot read old entries.
  list.reset();
  ASSERT_TRUE(ParseJSONText(QString::fromUtf8(a.Body))->AsObject()->FindArray(QStringLiteral("Items"), list)) << a.Body.toStdString();
  EXPECT_EQ(list->GetItem(1)->AsObject()->FindString(QStringLiteral("State"), {}), QStringLiteral("played"));
  EXPECT_EQ(list->GetItem(1)->AsObject()->FindString(QStringLiteral("Time"), {}), FormatDateTimeEx(QStringLiteral("tt"), started));
}

// A connection that notes the titles it is given.
class TTitleConnection : public TBaseEncoderConnection {
public:
  using TBaseEncoderConnection::TBaseEncoderConnection;
  // The stop has to happen in this destructor: when the base destructor runs, the titles and the
  // override below no longer exist.
  ~TTitleConnection() override { StopBeforeDestruction(); }
  std::vector<std::pair<QString, bool>> titles;

protected:
  // Only records the call, in order and with its flag, so the test can compare what the route
  // passed on.
  void DoSetStreamTitle(const QString& title, bool immediately) override { titles.emplace_back(title, immediately); }
};

const TModuleClassList& StreamingWithHost() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TEncoderModule::ModuleClass(), &TRESTHostModule::ModuleClass()};
  return classes;
}

TEST(RESTHost, EncoderRoutes) {
  TStreamingFixture fx;
  fx.instance = TInstanceData::Create<TStreamingPlayoutInstance>(fx.root.path(), {icpAudio}, {}, {}, &StreamingWithHost());
  fx.instance->Initialize();
  // The fixture's rendering works through this module, so it is taken from the instance just
  // created with the streaming modules.
  fx.module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(fx.instance));
  Ref<IBassStreamingEncoder> encoder;
  IModuleList* modules = fx.instance->GetModules();
  // The encoder is found through the interface its module supports, not by a fixed position in the
  // list.
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto m = Supports<IEncoderModule>(modules->GetItem(i))) encoder = m->GetEncoder();
  ASSERT_TRUE(encoder);
  auto connection = CreateObject<TTitleConnection>(Ref<IInstanceData>(fx.instance));
  connection->SetCustomCaption(QStringLiteral("Main stream"));
  encoder->GetConnections()->Add(connection);

  // Here the host is created by the test itself, with settings passed to Start, and not through
  // the host module.
  TRESTHost host(fx.instance);
  host.Start(HostSettings());
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(host.Server().Port);
  // The host authenticates like the database server.
  EXPECT_EQ(Curl({base + QStringLiteral("/encoder/summary")}).Status, 401);
  const QString token = HostToken(host, base);
  auto get = [&](const QString& path, const QStringList& more = {}) {
    return Curl(QStringList{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token} + more + QStringList{base + path});
  };

  // 90.7 seconds are rendered without audio. The silence route reports whole seconds, so 90 is
  // expected and not 91.
  fx.NoAudio().RenderMs(90700, [](const float*, int64_t) {});
  struct Case {
    const char* Path;
    int Status;
    const char* Body;
  };
  // The number in the path is the connection's index from 0. With one connection added, 0 is "Main
  // stream" and 1 is not found. These routes answer in plain text, not JSON.
  for (const Case& c : {Case{"/encoder/connected", 200, "0"}, Case{"/encoder/listeners", 200, "0"}, Case{"/encoder/silence", 200, "90"},
                        Case{"/encoder/connection/0/name", 200, "Main stream"}, Case{"/encoder/connection/0/connected", 200, "0"},
                        Case{"/encoder/connection/0/listeners", 200, "0"}, Case{"/encoder/connection/1/name", 404, "Connection not found"}}) {
    const THTTPAnswer a = get(QString::fromLatin1(c.Path));
    EXPECT_EQ(a.Status, c.Status) << c.Path;
    EXPECT_EQ(a.Body, QByteArray(c.Body)) << c.Path;
  }
  const THTTPAnswer summary = get(QStringLiteral("/encoder/summary"));
  EXPECT_EQ(summary.Status, 200);
  const Ref<IPersistentObject> tree = ParseJSONText(QString::fromUtf8(summary.Body))->AsObject();
  Ref<IPersistentArray> connections;
  ASSERT_TRUE(tree->FindArray(QStringLiteral("Connections"), connections));
  ASSERT_EQ(connections->GetCount(), 1);
  EXPECT_EQ(connections->GetItem(0)->AsObject()->FindString(QStringLiteral("Name"), {}), QStringLiteral("Main stream"));
  // The defaults differ from the expected values, so a field missing from the summary would fail
  // the check.
  EXPECT_FALSE(tree->FindBoolean(QStringLiteral("Connected"), true));
  EXPECT_EQ(tree->FindInteger(QStringLiteral("Listeners"), -1), 0);

  // The title is URL-encoded because a bare "&" would end the value after "Now: Song ".
  THTTPAnswer a = get(QStringLiteral("/encoder/streamtitle"), {QStringLiteral("--data-urlencode"), QStringLiteral("title=Now: Song & Co")});
  EXPECT_EQ(a.Body, QByteArray("ok"));
  a = get(QStringLiteral("/encoder/streamtitle"), {QStringLiteral("-d"), QStringLiteral("title=Next&immediately=1")});
  EXPECT_EQ(a.Body, QByteArray("ok"));
  const std::vector<std::pair<QString, bool>> expected{{QStringLiteral("Now: Song & Co"), false}, {QStringLiteral("Next"), true}};
  // Without the "immediately" parameter the flag is false, and the titles arrive in the order they
  // were sent.
  EXPECT_EQ(connection->titles, expected);
  // The host is stopped while the instance and its encoder still exist.
  host.Stop();
}

}  // namespace
}  // namespace velora::test
