// Items per second loaded and saved as XML and as the value tree, for 10,000 items of a realistic
// mix (cue positions on every item, attributes on most, an envelope on every tenth, a comment and a
// fixed time here and there), and the XML figures as a multiple of the XML parser's own parse of
// the same document: the floor no item loader can beat. The aim is a load under 5 times the floor.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <malloc.h>
#include <pugixml.hpp>

#include "bench_figures.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"
#include "model/core_module.h"
#include "model/cueable_item.h"

namespace velora {
namespace {

constexpr int kItems = 10000;

class TBenchItem : public TCueablePlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TBenchItem, TCueablePlaylistItem>(
        {ClassIDAttribute(QStringLiteral("BenchItem")), ClassDescriptionAttribute(QStringLiteral("Bench"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TBenchItem>(
        &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TBenchItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    instance->GetFactory()->RegisterClass(IID_IPlaylistItem, CreateAdapter<TBenchItem>(), 0);
    for (int i = 0; i < kItems; ++i) {
      auto item = CreateObject<TBenchItem>(instance);
      item->SetTitle(QStringLiteral("Title %1").arg(i));
      item->SetArtist(QStringLiteral("Artist %1").arg(i % 97));
      item->SetItemType(TPlaylistItemType(1 + i % 18));
      item->SetDuration(120 + i % 180 + 0.25);
      item->SetDatabase(QStringLiteral("{7E1C0A34-1F0B-4B8E-9C55-2B1A66E0A001}"));
      item->SetDatabaseID(QString::number(100000 + i));
      item->SetCuePosition(ptCueIn, 0.5);
      item->SetCuePosition(ptRamp1, 12.25);
      item->SetCuePosition(ptStartNext, 110 + i % 180);
      item->SetCuePosition(ptFadeOut, 112 + i % 180);
      if (i % 3 != 0) {
        item->GetAttributes()->SetValue(QStringLiteral("Genre"), QStringLiteral("Pop"));
        item->GetAttributes()->SetValue(QStringLiteral("Year"), QString::number(1960 + i % 60));
      }
      if (i % 10 == 0) {
        item->GetVolumeEnvelope()->AddPoint(0, 0, {});
        item->GetVolumeEnvelope()->AddPoint(20, -6, {});
        item->GetVolumeEnvelope()->AddPoint(100, -6, {});
      }
      if (i % 7 == 0) item->SetComment(QStringLiteral("Comment %1").arg(i));
      if (i % 50 == 0) {
        item->SetTiming(timHard);
        item->SetFixTime((i % 24) / 24.0);
      }
      items.push_back(item);
    }
    xml = SaveXML();
    json = SaveTree()->AsJSon(false, false);
  }
  ~TBench() {
    items.clear();
    instance->Finalize();
  }

  QString SaveXML() {
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement(QStringLiteral("Items"));
    for (const auto& item : items) root->AppendChild(item->SaveAsXML(doc, 0));
    doc->SetDocumentElement(root);
    return doc->GetXML(false);
  }
  Ref<IPersistentArray> SaveTree() {
    auto array = CreatePersistentArray();
    for (const auto& item : items) array->Add(item->Save(0));
    return array;
  }
  int LoadXML() {
    auto root = CreateXMLDocFromXML(xml)->GetDocumentElement();
    auto children = root->GetChildNodes();
    IFactory& factory = *instance->GetFactory();
    int count = 0;
    for (int i = 0; i < children->GetCount(); ++i)
      if (factory.CreatePlaylistItemFromXML(children->GetItem(i))) ++count;
    return count;
  }
  int LoadTree() {
    auto array = JSONToPersistentStorage(json)->AsArray();
    IFactory& factory = *instance->GetFactory();
    int count = 0;
    for (int i = 0; i < array->GetCount(); ++i)
      if (factory.CreatePlaylistItemFromPersistentObject(array->GetItem(i)->AsObject())) ++count;
    return count;
  }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance;
  std::vector<Ref<TBenchItem>> items;
  QString xml, json;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void BM_XMLParseFloor(benchmark::State& state) {
  const QByteArray utf8 = Bench().xml.toUtf8();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(utf8.constData(), size_t(utf8.size())));
  }
  Finish(state);
}

void BM_LoadXML(benchmark::State& state) {
  TBench& bench = Bench();  // made before the clock runs, whichever benchmarks are chosen
  for (auto _ : state) benchmark::DoNotOptimize(bench.LoadXML());
  Finish(state);
}

void BM_SaveXML(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.SaveXML());
  Finish(state);
}

void BM_LoadTree(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.LoadTree());
  Finish(state);
}

void BM_SaveTree(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.SaveTree()->AsJSon(false, false));
  Finish(state);
}


// The parts of the paths above, to see where their time goes: parsing a document alone (and
// dropping it), making items from a document parsed beforehand, building the saved tree without
// writing it, writing a tree built beforehand as compact text, and making and dropping empty
// items.
void BM_JSONParseOnly(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(JSONToPersistentStorage(bench.json));
  Finish(state);
}
void BM_ItemsFromTree(benchmark::State& state) {
  TBench& bench = Bench();
  auto array = JSONToPersistentStorage(bench.json)->AsArray();
  IFactory& factory = *bench.instance->GetFactory();
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i < array->GetCount(); ++i)
      if (factory.CreatePlaylistItemFromPersistentObject(array->GetItem(i)->AsObject())) ++count;
    benchmark::DoNotOptimize(count);
  }
  Finish(state);
}
void BM_XMLDocOnly(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(CreateXMLDocFromXML(bench.xml)->GetDocumentElement());
  Finish(state);
}
void BM_ItemsFromXMLDoc(benchmark::State& state) {
  TBench& bench = Bench();
  auto doc = CreateXMLDocFromXML(bench.xml);
  auto root = doc->GetDocumentElement();
  auto children = root->GetChildNodes();
  IFactory& factory = *bench.instance->GetFactory();
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i < children->GetCount(); ++i)
      if (factory.CreatePlaylistItemFromXML(children->GetItem(i))) ++count;
    benchmark::DoNotOptimize(count);
  }
  Finish(state);
}
void BM_SaveTreeOnly(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.SaveTree());
  Finish(state);
}
void BM_WriteTreeOnly(benchmark::State& state) {
  TBench& bench = Bench();
  auto tree = bench.SaveTree();
  for (auto _ : state) benchmark::DoNotOptimize(tree->AsJSon(false, false));
  Finish(state);
}

void BM_CreateOnly(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) benchmark::DoNotOptimize(CreateObject<TBenchItem>(bench.instance));
  }
  Finish(state);
}
BENCHMARK(BM_XMLParseFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsFromTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLDocOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsFromXMLDoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTreeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTreeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  // Each round allocates and frees documents of several megabytes. Whether the C library hands
  // such blocks back to the system after every round (and the next round faults every page in
  // again) depends on the sizes freed before it, so the same code measured up to twenty times
  // slower after an unrelated change of buffer sizes. Fixed thresholds keep the blocks in the
  // heap for the floor and for every path alike.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The load and save times as multiples of the floor.
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const double floor = r.CpuTime("BM_XMLParseFloor");
    if (floor <= 0) return;
    for (const char* name : {"BM_LoadXML", "BM_SaveXML", "BM_LoadTree", "BM_SaveTree"})
      if (r.CpuTime(name) > 0)
        std::printf("%s: %.1f x the XML parse floor (aim: under 5 x for the loads)\n", name, r.CpuTime(name) / floor);
  });
}
