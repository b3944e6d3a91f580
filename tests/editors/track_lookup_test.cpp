// The track-ID lookup of the attribute editor against a search service played by a python3 peer
// on loopback: what is offered, what OK writes, and how bad or empty answers are reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/net_peers.h"
#include "editors/item/edit_attributes_form.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

using test::Find;

// Answers "/search" by the search term: each term names a canned answer; every term asked for is
// noted in terms.txt beside the script.
const char* const kSearchService = R"PY(
import http.server, json, os, sys, time, urllib.parse
folder = os.path.dirname(os.path.abspath(__file__))
songs = {"resultCount": 4, "results": [
    {"wrapperType": "track", "kind": "song", "trackId": 1001, "artistName": "Band",
     "trackName": "Song", "collectionName": "First"},
    {"wrapperType": "track", "kind": "music-video", "trackId": 1002, "artistName": "Band",
     "trackName": "Song (Video)", "collectionName": "Clips"},
    {"wrapperType": "collection", "kind": "song", "trackId": 1003, "artistName": "Band",
     "trackName": "Album", "collectionName": "Album"},
    {"wrapperType": "track", "kind": "song", "trackId": 1004, "artistName": "Band & Co",
     "trackName": "Song", "collectionName": "Live"}]}
answers = {
  "Band Song": songs,
  "Band Nothing": {"resultCount": 1, "results": [
    {"wrapperType": "track", "kind": "podcast", "trackId": 5, "artistName": "x",
     "trackName": "y", "collectionName": "z"}]},
  "Band Broken": {"resultCount": 0},
}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        term = urllib.parse.parse_qs(url.query).get("term", [""])[0]
        with open(os.path.join(folder, "terms.txt"), "a") as f:
            f.write(url.path + " " + term + "\n")
        answer = answers.get(term, {"results": []})
        # "Band Slow..." answers the songs once the test creates "release_<title>".
        if term.startswith("Band Slow"):
            while not os.path.exists(os.path.join(folder, "release_" + term[5:])):
                time.sleep(0.02)
            answer = songs
        body = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Fixture that joins three parts: a temporary folder, a GUI instance rooted in it, and the python3
// peer whose script, request log and release files lie in the same folder. A test picks the peer's
// answer only through the item's title, because the artist is fixed to "Band" and the peer looks
// up the whole term "artist title".
class TrackLookup : public ::testing::Test {
 protected:
  // The attribute has to exist before Open hands the standard attributes to an editor. The helpers
  // reach its row by the widget names "Attribute0" and "Attribute0Search", so it must stay the
  // first attribute; one added ahead of it would shift the index.
  TrackLookup() : gui(dir.path()) {
    Services().GetStandardAttributes()->AddAttribute(QStringLiteral("Track ID"), akITunesTrackID,
                                                     {});
  }
  // The peer binds port 0 and so gets a free port from the system, which is known only once it
  // runs. That is why the address is written to the configuration after Start and not in the
  // constructor. If Start fails, the assertion ends SetUp and the test body is not run.
  void SetUp() override {
    ASSERT_TRUE(peer.Start(dir.path(), QString::fromUtf8(kSearchService)));
    Services().GetConfig()->WriteString(ccMain, QStringLiteral("TrackLookup"),
                                        QStringLiteral("Address"),
                                        QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));
  }
  IInstanceServices& Services() { return *GuiServices(gui.instance); }
  // The title selects the canned answer: "Song" becomes the term "Band Song", while a title
  // unknown to the peer yields an empty result list. The fixture never creates song.mp3; only
  // title and artist matter here.
  Ref<IPlaylistItem> Item(const QString& title) {
    Ref<IPlaylistItem> item = Services().GetFactory()->CreateFilePlaylistItem(
        dir.filePath(QStringLiteral("song.mp3")), {});
    item->SetTitle(title);
    item->SetArtist(QStringLiteral("Band"));
    return item;
  }
  // The form has no parent, so the returned pointer is its only owner and a test may destroy it at
  // any moment. It is shown rather than run modally, which leaves control with the test.
  std::unique_ptr<TEditAttributesForm> Open(const Ref<IPlaylistItem>& item) {
    auto form = std::make_unique<TEditAttributesForm>(nullptr, Services().GetStandardAttributes(),
                                                      gui.instance);
    form->SetItem(item);
    form->resize(600, 400);
    form->show();
    return form;
  }
  // Clicks "Search..." and lets `answer` handle the dialog that comes up.
  void Search(TEditAttributesForm& form, std::function<void(QWidget*)> answer) {
    // The responder has to be in place before the click, since the dialog may come up as soon as
    // events run. Waiting also for the modal widget to vanish means that the dialog's effect on
    // the field can be checked right after Search returns, and that locals captured by reference
    // in `answer` are still alive when it runs.
    test::TModalResponder responder({std::move(answer)});
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("Attribute0Search")), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil(
        [&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  QString Field(TEditAttributesForm& form) {
    return Find<QLineEdit>(&form, QStringLiteral("Attribute0"))->text();
  }
  // Gives an empty string as long as the file does not exist, that is before the first request, so
  // it can be polled.
  QString Terms() {
    QFile terms(dir.filePath(QStringLiteral("terms.txt")));
    return terms.open(QIODevice::ReadOnly) ? QString::fromUtf8(terms.readAll()) : QString();
  }
  // Lets the peer answer the search for `title`.
  void Release(const QString& title) {
    // An empty file is enough, as the peer only tests every 20 ms whether it exists. The peer cuts
    // the five characters "Band " off the term, so the title "Slowcancel" waits for
    // "release_Slowcancel".
    QFile file(dir.filePath(QStringLiteral("release_") + title));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Clicks "Search..." for an item whose answer the peer holds back, and returns once the request
  // is waiting at the peer.
  void StartHeldSearch(TEditAttributesForm& form, const QString& title) {
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("Attribute0Search")), Qt::LeftButton);
    // The peer notes the term before it starts to wait for the release file, so seeing the term in
    // the log proves that the request has arrived and is being held.
    ASSERT_TRUE(test::RunEventsUntil([&] { return Terms().contains(QStringLiteral("Band ") + title); }));
  }

  // The order of these members matters: the instance is built from the folder's path, and
  // destruction runs backwards, so the peer and the instance go before the folder is removed.
  QTemporaryDir dir;
  test::TGUIInstance gui;
  test::TPythonPeer peer;
};

// Of the four results only 1001 and 1004 are both a "track" and a "song"; 1002 is a music video
// and 1003 a collection. Row 1 of the list is therefore 1004, although 1002 stands second in the
// reply, which shows that the ID belongs to the filtered row.
TEST_F(TrackLookup, OnlySongsAreOfferedAndOkPutsTheTrackIdIntoTheField) {
  auto form = Open(Item(QStringLiteral("Song")));
  QStringList offered;
  Search(*form, [&](QWidget* modal) {
    auto* list = Find<QListWidget>(modal, QStringLiteral("lbItems"));
    auto* ok = Find<QPushButton>(modal, QStringLiteral("btnOk"));
    for (int i = 0; i < list->count(); ++i) offered << list->item(i)->text();
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(offered, QStringList({"Band - Song (First)", "Band & Co - Song (Live)"}));
  EXPECT_EQ(Field(*form), QStringLiteral("1004"));
  // The term went to "/search" as artist, blank, title.
  QFile terms(dir.filePath(QStringLiteral("terms.txt")));
  // Read before the second search, which adds another line. Comparing the whole file also shows
  // that one click sent exactly one request.
  ASSERT_TRUE(terms.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(terms.readAll()), QStringLiteral("/search Band Song\n"));

  // Cancel leaves the field as it was.
  Search(*form, [](QWidget* modal) {
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  EXPECT_EQ(Field(*form), QStringLiteral("1004"));
}

// "Broken" has a count but no "results" key, "Nothing" holds just a podcast that the song filter
// drops, and "Unknown" gets the peer's default empty list. Only the first counts as an invalid
// reply.
TEST_F(TrackLookup, AnswersWithoutResultsOrWithoutSongsAreReported) {
  const struct {
    const char* Title;
    const char* Message;
  } cases[] = {
      {"Broken", "Invalid reply: results not found in JSON"},
      {"Nothing", "No matches found."},
      {"Unknown", "No matches found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    auto form = Open(Item(QString::fromLatin1(c.Title)));
    // A value set beforehand tells an untouched field from one that was cleared.
    Find<QLineEdit>(form.get(), QStringLiteral("Attribute0"))->setText(QStringLiteral("77"));
    QString message;
    Search(*form, [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      message = box->text();
      QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_EQ(message, QString::fromLatin1(c.Message));
    EXPECT_EQ(Field(*form), QStringLiteral("77"));
  }
}

TEST_F(TrackLookup, TheEditorStaysUsableWhileTheServiceIsAsked) {
  auto form = Open(Item(QStringLiteral("Slow")));
  auto* search = Find<QPushButton>(form.get(), QStringLiteral("Attribute0Search"));
  auto* field = Find<QLineEdit>(form.get(), QStringLiteral("Attribute0"));
  StartHeldSearch(*form, QStringLiteral("Slow"));
  // The click came back and events run while the service has not answered yet; one search at a
  // time.
  EXPECT_TRUE(form->LookupRunning());
  EXPECT_FALSE(search->isEnabled());
  // Setting an item normally enables the button, but must not do so while a search is running.
  form->SetItem(Item(QStringLiteral("Slow")));
  EXPECT_FALSE(search->isEnabled());
  QTest::keyClicks(field, QStringLiteral("12"));
  EXPECT_EQ(field->text(), QStringLiteral("12"));

  // Set up before the release, because the dialog can appear once the answer is in. Row 0 is track
  // 1001, and it replaces the typed "12" instead of being appended to it.
  test::TModalResponder responder({[](QWidget* modal) {
    auto* list = Find<QListWidget>(modal, QStringLiteral("lbItems"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
  }});
  Release(QStringLiteral("Slow"));
  ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(field->text(), QStringLiteral("1001"));
  EXPECT_FALSE(form->LookupRunning());
  EXPECT_TRUE(search->isEnabled());
}

TEST_F(TrackLookup, ClosingTheEditorDuringTheSearchEndsItSafely) {
  // "cancel" closes the editor with its Cancel button, "destroy" deletes it.
  for (const char* how : {"cancel", "destroy"}) {
    SCOPED_TRACE(how);
    // Each round needs its own title: with a shared one, the log line and the release file of the
    // first round would satisfy the second, and its search would not be held.
    const QString title = QStringLiteral("Slow") + QString::fromLatin1(how);
    auto form = Open(Item(title));
    Find<QLineEdit>(form.get(), QStringLiteral("Attribute0"))->setText(QStringLiteral("77"));
    StartHeldSearch(*form, title);
    if (QLatin1String(how) == QLatin1String("cancel")) {
      QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnCancel")), Qt::LeftButton);
      EXPECT_FALSE(form->isVisible());
      EXPECT_FALSE(form->LookupRunning());
    } else {
      // Destroys the editor while its request is still outstanding at the peer.
      form.reset();
    }
    // The transfer ends without waiting for the service's answer (which would take until the
    // release, or the 10 s time-out).
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(8000));
    // Released only after the wait, so the transfer cannot have ended through an answer; the 8 s
    // limit also lies below the time-out. The release then lets the peer's handler leave its loop.
    Release(title);
    // Gives a late result still in the event queue the chance to be delivered, so that a dialog it
    // wrongly opened would be seen by the checks below.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
      EXPECT_FALSE(window->isVisible() && qobject_cast<QDialog*>(window)) << window->objectName().toStdString();
    // After "destroy" there is no form left to read; after "cancel" the hidden form must still
    // hold the old value.
    if (form) {
      EXPECT_EQ(Field(*form), QStringLiteral("77"));
    }
  }
}

// The button follows SetItem in both directions, from no item to an item and back, on the same
// form.
TEST_F(TrackLookup, WithoutAnItemTheSearchButtonStaysDisabled) {
  auto form = Open(nullptr);
  auto* search = Find<QPushButton>(form.get(), QStringLiteral("Attribute0Search"));
  EXPECT_FALSE(search->isEnabled());
  form->SetItem(Item(QStringLiteral("Song")));
  EXPECT_TRUE(search->isEnabled());
  form->SetItem(nullptr);
  EXPECT_FALSE(search->isEnabled());
}

}  // namespace
}  // namespace velora
