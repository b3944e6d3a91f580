// The readers of whole files take regular files of a bounded size only, and say which file they
// refused at once; the atomic savers clear what a killed save of their own file left behind.
#include "framework/document_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "common/special_files.h"
#include "framework/persistent_storage.h"
#include "framework/string_list.h"
#include "framework/xml_document.h"

using namespace velora;

namespace {

// An ASSERT in a void helper returns from the helper alone, so the calling test goes on after a
// failure here. The file is closed, and its buffer written out, when `f` goes out of scope.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// One way of reading a whole file. `read` drops what was read, so the tests judge a reader by its
// error alone; `name` labels a failure.
struct TReader {
  const char* name;
  std::function<void(const QString&)> read;
};

// Built at the first call and kept, so the tests share one list. A reader added here is at once
// held to both the refusal and the link test.
const std::vector<TReader>& Readers() {
  static const std::vector<TReader> readers = {
      {"ReadRegularFile", [](const QString& f) { ReadRegularFile(f); }},
      {"XML document", [](const QString& f) { CreateXMLDocFromFile(f); }},
      {"JSON tree", [](const QString& f) { FileToPersistentStorage(f); }},
      {"string list", [](const QString& f) { TStringList().LoadFromFile(f); }},
  };
  return readers;
}

TEST(DocumentFiles, EveryReaderRefusesWhatIsNoRegularFileNamingIt) {
  QTemporaryDir dir;
  const auto files = test::MakeSpecialFiles(dir.path(), QStringLiteral(".xml"));
  for (const TReader& reader : Readers()) {
    for (const test::TSpecialFile& file : files) {
      // Names the reader and the kind of file, since the check below runs for every pair of them.
      SCOPED_TRACE(std::string(reader.name) + ", " + file.kind);
      const QString error = test::ErrorOf([&] { reader.read(file.path); });
      EXPECT_TRUE(error.contains(file.path)) << error.toStdString();
    }
  }
}

// A link is judged by the file it leads to, yet an error names the path the caller gave, not the
// link's target.
TEST(DocumentFiles, LinksAreFollowedToRegularFilesAndTheBoundHolds) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("list.xml"));
  const QString link = dir.filePath(QStringLiteral("link.xml"));
  WriteAll(file, "<List>one</List>");
  ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
  for (const TReader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    // The same XML text goes through all four readers, the JSON one included, and none of them may
    // report an error for it.
    EXPECT_EQ(test::ErrorOf([&] { reader.read(link); }), QString());
  }
  // The text is exactly 16 bytes (6 for the opening tag, 3 for "one", 7 for the closing tag), so
  // the bound is inclusive: 16 is accepted and 15 refused.
  EXPECT_EQ(ReadRegularFile(link, 16), QByteArray("<List>one</List>"));
  const QString error = test::ErrorOf([&] { ReadRegularFile(link, 15); });
  EXPECT_TRUE(error.contains(link) && error.contains(QStringLiteral("larger than 15 bytes"))) << error.toStdString();
  // A missing file is named with the system's reason.
  const QString missing = dir.filePath(QStringLiteral("missing.xml"));
  EXPECT_EQ(test::ErrorOf([&] { ReadRegularFile(missing); }),
            QStringLiteral("Cannot open file \"%1\": No such file or directory").arg(missing));
}

// Moves both the access and the modification time `seconds` into the past. lutimes changes a link
// itself instead of following it, which the aged link below needs: otherwise its target would be
// aged and the link would stay young.
void SetAge(const QString& path, int seconds) {
  const time_t when = ::time(nullptr) - seconds;
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

struct TSaver {
  const char* name;
  std::function<void(const QString&)> save;
};

// Beside "events.vre": the saver's own leftovers go, everything else stays: other names, other
// files' leftovers, links and folders of the pattern, and a temporary too young to be a leftover
// (a save of the same file under way in another process).
TEST(DocumentFiles, SavesRemoveOnlyTheirOwnFilesLeftovers) {
  // Each saver writes a minimal document of its own format; the leftovers are cleared as part of
  // the save, with no separate call.
  const std::vector<TSaver> savers = {
      {"XML document",
       [](const QString& f) {
         auto doc = CreateXMLDoc();
         doc->SetDocumentElement(doc->CreateElement(QStringLiteral("EventList")));
         doc->SaveToFile(f, true);
       }},
      {"JSON tree", [](const QString& f) { CreatePersistentObject()->Save(f); }},
      {"string list",
       [](const QString& f) {
         TStringList list;
         list.Add(QStringLiteral("line"));
         list.SaveToFile(f);
       }},
  };
  for (const TSaver& saver : savers) {
    SCOPED_TRACE(saver.name);
    // A fresh folder for each saver, or the first one's clearing would leave nothing for the next
    // to prove.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("events.vre"));
    WriteAll(target, "intact");
    struct TEntry {
      const char* name;
      bool removed;
    };
    // A leftover is the target's full name, a dot and exactly six letters. The kept entries each
    // miss one part of that: a digit among the six, seven letters, five, three, no dot, another
    // file's name, a leading dot.
    const TEntry entries[] = {
        {"events.vre.AbCdEf", true},  {"events.vre.zzzzzz", true},  {"events.vre.AbCd1f", false},
        {"events.vre.AbCdEfg", false}, {"events.vre.AbCdE", false},  {"events.vre.bak", false},
        {"events.vreAbCdEf", false},   {"other.vre.AbCdEf", false},  {".events.vre.AbCdEf", false},
    };
    for (const TEntry& e : entries) {
      WriteAll(dir.filePath(QString::fromLatin1(e.name)), "left");
      // An hour old, so that an entry which stays does so because of its name and not because it
      // is too young.
      SetAge(dir.filePath(QString::fromLatin1(e.name)), 3600);
    }
    // Has the name of a leftover and differs from the removed ones only in its age, as its
    // modification time is now.
    const QString young = dir.filePath(QStringLiteral("events.vre.YoUnGg"));
    WriteAll(young, "in progress");
    // Matches in name and age, so only being a folder keeps it.
    const QString folder = dir.filePath(QStringLiteral("events.vre.FoLdEr"));
    ASSERT_TRUE(QDir().mkdir(folder));
    SetAge(folder, 3600);
    // Also matches in name and age. It is checked with isSymLink below because an existence check
    // would follow it to the target.
    const QString link = dir.filePath(QStringLiteral("events.vre.LiNkEd"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    SetAge(link, 3600);

    saver.save(target);
    for (const TEntry& e : entries)
      EXPECT_EQ(QFile::exists(dir.filePath(QString::fromLatin1(e.name))), !e.removed) << e.name;
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The save must really have replaced the old content, not just tidied up around it.
    EXPECT_NE(ReadRegularFile(target), QByteArray("intact"));
  }
}

TEST(DocumentFiles, AStoredPasswordIsTold) {
  // What counts is "base64:" followed directly by encoded text, whatever the element or member is
  // called. A space after the colon, nothing after it or a missing colon all give false. The JSON
  // case shows that '+', '/' and '=' belong to such text.
  const struct {
    const char* content;
    bool holds;
  } cases[] = {
      {"<Password>base64:czNjcmV0</Password>", true},
      {"{\"Password\": \"base64:+/8=\"}", true},
      {"<Password>base64:</Password>", false},  // an empty one: nothing to keep
      {"<Title>base64: explained</Title>", false},
      {"<Title>base64</Title>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsStoredPassword(QByteArray(c.content)), c.holds) << c.content;
}

// A document that holds a password is written owner-only by either saver, also over a file that
// others could read; one without keeps what the file-creation mask gives.
TEST(DocumentFiles, SavesOfDocumentsWithAPasswordAreTheOwnersAlone) {
  // A fixed mask makes the expected mode independent of the environment: 0666 without 022 is 0644.
  // The mask belongs to the whole process, so it is put back at the end; the checks in between are
  // EXPECTs, which do not leave the test early.
  const mode_t oldMask = ::umask(022);
  // Keeps the permission bits only. A failed stat gives -1, which equals no mode and so fails the
  // check.
  const auto modeOf = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  // Neither saver is told that the text is a password. The XML one even stores it in an element
  // with an unrelated name, so the content alone must decide the mode.
  const std::vector<std::pair<const char*, std::function<void(const QString&, const QString&)>>> savers = {
      {"XML document",
       [](const QString& f, const QString& password) {
         auto doc = CreateXMLDoc();
         auto root = doc->CreateElement(QStringLiteral("ActionList"));
         root->SetNodeText(password);
         doc->SetDocumentElement(root);
         doc->SaveToFile(f, true);
       }},
      {"JSON tree",
       [](const QString& f, const QString& password) {
         Ref<IPersistentObject> tree = CreatePersistentObject();
         tree->SetString(QStringLiteral("Password"), password);
         tree->Save(f);
       }},
  };
  for (const auto& [name, save] : savers) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("list.vra"));
    save(target, QStringLiteral("plain"));
    EXPECT_EQ(modeOf(target), 0644);
    // Saves over the 0644 file of the step before: the mode has to narrow to 0600 and must not be
    // taken over from the file being replaced.
    save(target, QStringLiteral("base64:czNjcmV0"));
    EXPECT_EQ(modeOf(target), 0600);
    EXPECT_TRUE(ReadRegularFile(target).contains("base64:czNjcmV0"));
  }
  ::umask(oldMask);
}

}  // namespace
