// The three-way merge of a 1,000-entry hour playlist: two edited versions against their base.
// - 10 changes on each side (content edits, removals and insertions at both ends and in the
//   middle): time and peak memory (goals: under 50 ms, under 16 MB);
// - an insertion or removal in every tenth entry on each side (the line-up then fills a table
//   over the whole list): time and peak memory, printed.
// Time: CPU of the calling thread, median of VELORA_BENCH_ROUNDS rounds; memory: the rise of the
// process's resident high-water mark over the merge, after resetting the mark.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "musicdb/playlist_merger.h"

using namespace velora;

namespace {

constexpr int kEntries = 1000;

// VmRSS or VmHWM of the process, in kB.
long StatusKB(const char* key) {
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Sets the high-water mark back to the current resident size.
void ResetPeak() {
  QFile file(QStringLiteral("/proc/self/clear_refs"));
  if (file.open(QIODevice::WriteOnly)) file.write("5");
}

struct TCase {
  const char* Name;
  // Edits a copy of the base for one side (0 ours, 1 theirs).
  void (*Edit)(IFactory& factory, const Ref<IPlaylist>& list, int side);
  bool Goals;
};

Ref<IPlaylistItem> NewItem(IFactory& factory, const QString& name) {
  Ref<IFilePlaylistItem> item = factory.CreateFilePlaylistItem(QStringLiteral("/music/%1.mp3").arg(name), {});
  item->SetTitle(name);
  item->SetArtist(QStringLiteral("Artist"));
  item->SetDuration(180);
  return item;
}

// Ten changes: three at the start, four in the middle, three at the end, each side elsewhere.
void FewChanges(IFactory& factory, const Ref<IPlaylist>& list, int side) {
  const int o = side * 5;
  list->GetItem(o)->SetArtist(QStringLiteral("Edited"));
  list->Delete(o + 2);
  list->Insert(o + 3, NewItem(factory, QStringLiteral("new start %1").arg(side)));
  list->GetItem(480 + o)->SetComment(QStringLiteral("edited"));
  list->Delete(500 + o);
  list->Insert(510 + o, NewItem(factory, QStringLiteral("new middle %1").arg(side)));
  list->Move(520 + o, 530 + o);
  list->GetItem(kEntries - 20 + o)->SetTitle(QStringLiteral("Edited"));
  list->Delete(kEntries - 15 + o);
  list->Add(NewItem(factory, QStringLiteral("new end %1").arg(side)));
}

// In every tenth entry: ours removes it, theirs puts a new entry before it.
void EveryTenth(IFactory& factory, const Ref<IPlaylist>& list, int side) {
  for (int i = kEntries - 10 + side * 5; i >= 0; i -= 10) {
    if (side == 0)
      list->Delete(i);
    else
      list->Insert(i, NewItem(factory, QStringLiteral("new %1").arg(i)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::printf("Processor: %s, load %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  int status = 0;
  try {
    IFactory& factory = *instance->GetFactory();
    Ref<IPlaylist> base = factory.CreatePlaylist();
    for (int i = 0; i < kEntries; ++i) base->Add(NewItem(factory, QStringLiteral("Song %1").arg(i)));
    const TCase cases[] = {{"10 changes on each side", FewChanges, true}, {"a change in every tenth entry", EveryTenth, false}};
    for (const TCase& c : cases) {
      Ref<IPlaylist> ours = factory.CreatePlaylist(), theirs = factory.CreatePlaylist();
      ours->Copy(base);
      theirs->Copy(base);
      c.Edit(factory, ours, 0);
      c.Edit(factory, theirs, 1);
      std::vector<double> times;
      long peak = 0;
      int entries = 0, conflicts = 0;
      for (int round = 0; round < rounds; ++round) {
        ResetPeak();
        const long before = StatusKB("VmRSS:");
        const double start = bench::ThreadCpuSeconds();
        {
          TPlaylistMerger merger(instance, 3);
          merger.SetPlaylist(msBase, base);
          merger.SetPlaylist(msOurs, ours);
          merger.SetPlaylist(msTheirs, theirs);
          merger.Diff();
          conflicts = merger.GetConflictCount(icItem);
          merger.AutoResolve(icItem, crBoth);
          merger.AutoResolve(icState, crTheirs);
          Ref<IPlaylist> result;
          if (!merger.TryMerge(result)) throw Exception(QStringLiteral("the merge failed"));
          entries = result->GetCount();
        }
        times.push_back(bench::ThreadCpuSeconds() - start);
        peak = std::max(peak, StatusKB("VmHWM:") - before);
      }
      std::printf("%s: %.1f ms%s, peak memory %.1f MB%s; %d entries merged, %d conflicts\n", c.Name,
                  bench::Median(times) * 1000, c.Goals ? " (goal under 50 ms)" : "", double(peak) / 1024,
                  c.Goals ? " (goal under 16 MB)" : "", entries, conflicts);
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    status = 1;
  }
  instance->Finalize();
  return status;
}
