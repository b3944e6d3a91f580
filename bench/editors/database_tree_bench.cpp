// The database tree opening a folder of 10,000 items, offscreen: from the tests' database kind made
// slow (20 ms per fill) and from an SQLite music database with the items in "Unsorted". Printed
// per source: the time from the key that opens the folder until its items are painted, and the
// longest stall of the GUI thread meanwhile (how late a 10 ms timer fires; goal under 50 ms), and
// the longest stall of closing it again (which frees the level).
// Medians and the worst of VELORA_BENCH_ROUNDS rounds (default 5), each a close and a new opening.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_support.h"
#include "database_test_support.h"
#include "editors/browsers/database_browsers.h"
#include "editors/browsers/database_tree_view.h"
#include "editors/core_gui_module.h"
#include "framework/sql_access.h"
#include "gui/gui_instance.h"
#include "gui_probes.h"
#include "model/core_module.h"

using namespace velora;

namespace {

constexpr int kItems = 10000;

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

template <class Condition>
bool PumpUntil(Condition condition, double seconds = 120) {
  const double limit = bench::WallSeconds() + seconds;
  while (!condition()) {
    if (bench::WallSeconds() > limit) return false;
    Pump();
  }
  return true;
}

QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& caption) {
  for (int i = 0; node && i < node->childCount(); ++i)
    if (node->child(i)->text(0) == caption) return node->child(i);
  return nullptr;
}

QTreeWidgetItem* TopNode(TDatabaseTreeView* tree, const QString& caption) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0) == caption) return tree->topLevelItem(i);
  return nullptr;
}

// Opens a node with the keyboard, as an operator does, and waits for its database's answer.
bool Open(TDatabaseTreeView* tree, QTreeWidgetItem* node) {
  if (!node) return false;
  tree->setCurrentItem(node);
  QTest::keyClick(tree, Qt::Key_Right);
  return PumpUntil([&] { return !tree->IsLoading(node); });
}

// Opens the path below a database's top node; the last node, or nullptr.
QTreeWidgetItem* OpenPath(TDatabaseTreeView* tree, const QString& database, const QStringList& path) {
  QTreeWidgetItem* node = TopNode(tree, database);
  if (!Open(tree, node)) return nullptr;
  for (const QString& caption : path)
    if (!Open(tree, node = Child(node, caption))) return nullptr;
  return node;
}

// Closes the folder and opens it again, `rounds` times: time until painted and the longest stall.
void Measure(const char* what, TDatabaseTreeView* tree, QTreeWidgetItem* folder, int rounds) {
  bench::TPaintProbe paints(tree->viewport());
  bench::TStallProbe stall;
  std::vector<double> painted, stalls, closing;
  int rows = 0;
  for (int r = 0; r < rounds; ++r) {
    tree->setCurrentItem(folder);
    const bool loaded = folder->childCount() > 1;
    stall.Start();
    QTest::keyClick(tree, Qt::Key_Left);
    PumpUntil([&] { return folder->childCount() == 0; });
    for (int i = 0; i < 10; ++i) Pump();
    stall.Stop();
    if (loaded) closing.push_back(stall.LongestMs());
    stall.Start();
    const double start = paints.NowMs();
    QTest::keyClick(tree, Qt::Key_Right);
    bool ok = PumpUntil([&] { return !tree->IsLoading(folder); });
    const double answered = paints.NowMs();
    ok = ok && PumpUntil([&] { return !paints.PaintsSince(answered).empty(); });
    const std::vector<bench::TPaintProbe::TPaint> after = paints.PaintsSince(answered);
    painted.push_back(ok ? after.front().EndMs - start : -1);
    for (int i = 0; i < 10; ++i) Pump();
    stall.Stop();
    stalls.push_back(stall.LongestMs());
    rows = folder->childCount();
  }
  std::printf("%-40s %5d rows: painted after %7.1f ms (median), longest GUI-thread stall %6.1f ms median, "
              "%6.1f ms worst (goal < 50 ms)\n",
              what, rows, bench::Median(painted), bench::Median(stalls),
              *std::max_element(stalls.begin(), stalls.end()));
  if (!closing.empty())
    std::printf("%-40s closing it: longest GUI-thread stall %6.1f ms median, %6.1f ms worst\n", "",
                bench::Median(closing), *std::max_element(closing.begin(), closing.end()));
}

// The items straight into the tables, in one transaction, none of them in a folder.
void FillLibrary(const QString& file) {
  Ref<ISQLConnection> c = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
  c->BeginTransaction();
  c->PrepareStatement(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"))
      ->ExecuteUpdatePrepared();
  Ref<ISQLPreparedStatement> insert = c->PrepareStatement(
      QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, duration, created) "
                     "VALUES (:idx, :title, :artist, 'Music', 'File', 1, :filename, :duration, "
                     "'2026-01-01 00:00:00.000')"));
  for (int i = 1; i <= kItems; ++i) {
    insert->SetIntByName(QStringLiteral("idx"), i);
    insert->SetStringByName(QStringLiteral("title"), QStringLiteral("Title %1").arg(i, 5, 10, QLatin1Char('0')));
    insert->SetStringByName(QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i % 97));
    insert->SetStringByName(QStringLiteral("filename"), QStringLiteral("/storages/1/files/%1.mp3").arg(i));
    insert->SetFloatByName(QStringLiteral("duration"), 120.0 + i % 240);
    insert->ExecuteUpdatePrepared();
  }
  c->CommitTransaction();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::printf("Processor: %s; load %.1f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());

  QTemporaryDir dir;
  Ref<TInstanceData> instance = bench::NewGuiBenchInstance(dir);
  Ref<IDatabaseList> list = GuiServices(instance)->GetDatabases();
  {
    auto slow = CreateObject<test::TTreeTestDatabase>(instance);
    slow->name = QStringLiteral("Slow");
    slow->depth = 1;
    slow->folders = 1;
    slow->items = kItems;
    list->Add(std::dynamic_pointer_cast<IDatabase>(slow));
    slow->SetActiveSync();
    slow->slowMs = 20;

    const QString file = dir.filePath(QStringLiteral("music.vrdb"));
    auto music = test::AddMusicDatabase(instance, list, file);
    FillLibrary(file);

    {
      TDatabaseBrowserForm browser(nullptr, instance, {});
      browser.resize(400, 700);
      browser.show();
      TDatabaseTreeView* tree = browser.Tree();
      tree->setFocus();
      QTreeWidgetItem* folder = OpenPath(tree, QStringLiteral("Slow"), {QStringLiteral("Folders"), QStringLiteral("A")});
      if (!folder) {
        std::printf("the test database's folder did not open\n");
        return 1;
      }
      Measure("test database, 20 ms per fill", tree, folder, rounds);
      folder->parent()->setExpanded(false);
      TopNode(tree, QStringLiteral("Slow"))->setExpanded(false);

      folder = OpenPath(tree, music->GetCaption(), {QStringLiteral("Folders"), QStringLiteral("Unsorted")});
      if (!folder) {
        std::printf("the music database's \"Unsorted\" did not open\n");
        return 1;
      }
      Measure("SQLite music database, \"Unsorted\"", tree, folder, rounds);
    }
    list->Remove(std::dynamic_pointer_cast<IInterface>(music));
    list->Remove(std::dynamic_pointer_cast<IInterface>(slow));
  }
  instance->Finalize();
  return 0;
}
