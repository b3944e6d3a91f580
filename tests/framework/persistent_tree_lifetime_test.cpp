// Trees that are built in one go (parsed text, saved objects) share one block of memory among
// their nodes. Nodes are still shared by reference, so a node kept by a caller must outlive the
// tree it came from, may be moved into other trees, and may be changed and released on other
// threads.
#include "framework/json_text.h"
#include "framework/persistent_nodes.h"
#include "framework/persistent_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace velora;

namespace {

QString LifetimeCompact(const Ref<IPersistentStorage>& n) { return n->AsJSon(false, false); }

// A document of n objects, each with a few members of every kind and a nested object.
QString Document(int n) {
  QString text = QStringLiteral("[");
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += QLatin1Char(',');
    text += QStringLiteral(R"({"a":%1,"b":"text %1","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"%1"}})").arg(i);
  }
  return text + QLatin1Char(']');
}

}  // namespace

TEST(PersistentTreeLifetime, NodesOfAParsedDocumentOutliveIt) {
  Ref<IPersistentObject> kept;
  Ref<IPersistentStorage> keptString;
  Ref<IPersistentArray> keptArray;
  {
    auto doc = JSONToPersistentStorage(Document(200))->AsArray();
    kept = doc->GetItem(150)->AsObject();
    keptString = kept->GetValue(QStringLiteral("b"));
    keptArray = doc->GetItem(3)->AsObject()->GetValue(QStringLiteral("e"))->AsArray();
  }
  EXPECT_EQ(LifetimeCompact(kept), QStringLiteral(R"({"a":150,"b":"text 150","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"150"}})"));
  EXPECT_EQ(keptString->AsString()->GetValue(), QStringLiteral("text 150"));
  EXPECT_EQ(LifetimeCompact(keptArray), QStringLiteral(R"([1.5,"x"])"));

  // Changing a kept node grows its member array past the size it was parsed with.
  for (int i = 0; i < 40; ++i) kept->SetInteger(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i);
  kept->FindOrCreateObject(QStringLiteral("f"))->SetString(QStringLiteral("h"), QStringLiteral("new"));
  EXPECT_EQ(kept->GetCount(), 46);
  EXPECT_EQ(kept->FindInteger(QStringLiteral("m39"), -1), 39);
  EXPECT_EQ(kept->FindString(QStringLiteral("b"), QString()), QStringLiteral("text 150"));
  EXPECT_EQ(LifetimeCompact(kept->GetValue(QStringLiteral("f"))), QStringLiteral(R"({"g":"150","h":"new"})"));
}

// An empty object or array takes no memory of its document until something is added to it: it
// must still be able to grow after the document is gone.
TEST(PersistentTreeLifetime, EmptyContainersOfAParsedDocumentGrowAfterIt) {
  Ref<IPersistentObject> emptyObject, emptyNested;
  Ref<IPersistentArray> emptyArray;
  {
    auto doc = JSONToPersistentStorage(QStringLiteral(R"([{},{"a":{},"b":[]}])"))->AsArray();
    emptyObject = doc->GetItem(0)->AsObject();
    emptyNested = doc->GetItem(1)->AsObject()->GetValue(QStringLiteral("a"))->AsObject();
    emptyArray = doc->GetItem(1)->AsObject()->GetValue(QStringLiteral("b"))->AsArray();
  }
  for (int i = 0; i < 40; ++i) {
    emptyObject->SetInteger(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i);
    ObjectNode(*emptyNested).PutString(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QString::number(i));
    emptyArray->AddNumber(i);
  }
  EXPECT_EQ(emptyObject->FindInteger(QStringLiteral("m39"), -1), 39);
  EXPECT_EQ(emptyNested->FindString(QStringLiteral("s39"), QString()), QStringLiteral("39"));
  EXPECT_EQ(emptyArray->GetCount(), 40);
}

// Nodes made and dropped again while a document is read (a repeated name: the last one counts)
// give their memory back without ending the document's.
TEST(PersistentTreeLifetime, NodesDroppedWhileReadingLeaveTheDocumentWhole) {
  Ref<IPersistentObject> kept;
  {
    auto doc = JSONToPersistentStorage(
        QStringLiteral(R"({"b":{"x":[1,2,{"y":"z"}]},"a":1,"b":"second","c":{"b":[3],"b":{"d":true}}})"));
    kept = doc->AsObject();
  }
  EXPECT_EQ(LifetimeCompact(kept), QStringLiteral(R"({"a":1,"b":"second","c":{"b":{"d":true}}})"));
  for (int i = 0; i < 40; ++i) kept->SetInteger(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i);
  EXPECT_EQ(kept->GetCount(), 43);
}

TEST(PersistentTreeLifetime, MembersOfABuiltTreeOutliveItsRoot) {
  Ref<IPersistentStorage> child;
  Ref<IPersistentStorage> text;
  {
    auto root = TPersistentObject::NewTree(64);  // small, so that the members take several blocks
    for (int i = 0; i < 30; ++i) root->PutString(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QString(100, QChar(u'a' + i % 26)));
    TPersistentObject& nested = root->PutObject(QStringLiteral("nested"));
    nested.PutNumber(QStringLiteral("x"), 0.25);
    nested.PutInteger(QStringLiteral("y"), -7);
    nested.PutBoolean(QStringLiteral("z"), false);
    child = root->GetValue(QStringLiteral("nested"));
    text = root->GetValue(QStringLiteral("s29"));
  }
  EXPECT_EQ(LifetimeCompact(child), QStringLiteral(R"({"x":0.25,"y":-7,"z":false})"));
  EXPECT_EQ(text->AsString()->GetValue(), QString(100, QChar(u'a' + 29 % 26)));
}

TEST(PersistentTreeLifetime, NodesMovedBetweenTreesKeepTheirValues) {
  auto target = CreatePersistentObject();
  auto built = TPersistentObject::NewTree(256);
  {
    auto doc = JSONToPersistentStorage(Document(20))->AsArray();
    // Into a heap object, into a built tree, and within the parsed document itself.
    target->SetValue(QStringLiteral("from"), doc->GetItem(7));
    built->Put(QStringLiteral("from"), doc->GetItem(8));
    doc->GetItem(0)->AsObject()->SetValue(QStringLiteral("sibling"), doc->GetItem(1));
    Ref<IPersistentObject> sibling;
    EXPECT_TRUE(doc->GetItem(0)->AsObject()->FindObject(QStringLiteral("sibling"), sibling));
    doc->Delete(1);
    EXPECT_EQ(LifetimeCompact(doc->GetItem(0)->AsObject()->GetValue(QStringLiteral("sibling"))),
              QStringLiteral(R"({"a":1,"b":"text 1","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"1"}})"));
  }
  EXPECT_EQ(LifetimeCompact(target), QStringLiteral(R"({"from":{"a":7,"b":"text 7","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"7"}}})"));
  EXPECT_EQ(LifetimeCompact(built), QStringLiteral(R"({"from":{"a":8,"b":"text 8","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"8"}}})"));
}

TEST(PersistentTreeLifetime, NodesOfOneDocumentChangeAndDieOnSeveralThreads) {
  auto doc = JSONToPersistentStorage(Document(400))->AsArray();
  std::vector<Ref<IPersistentObject>> parts[4];
  for (int i = 0; i < doc->GetCount(); ++i) parts[i % 4].push_back(doc->GetItem(i)->AsObject());
  doc.reset();
  // Each thread owns its objects alone; they share only the memory they were parsed into.
  std::vector<std::thread> threads;
  std::vector<QString> texts(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (auto& object : parts[t]) {
        for (int i = 0; i < 10; ++i) object->SetInteger(QStringLiteral("n%1").arg(i), t);
        ObjectNode(*object).PutString(QStringLiteral("t"), QString::number(t));
      }
      texts[size_t(t)] = LifetimeCompact(parts[t].back());
      parts[t].clear();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_TRUE(texts[size_t(t)].contains(QStringLiteral(R"("n9":%1)").arg(t))) << texts[size_t(t)].toStdString();
    EXPECT_TRUE(texts[size_t(t)].contains(QStringLiteral(R"("t":"%1")").arg(t))) << texts[size_t(t)].toStdString();
  }
}

// Reading a parsed array in order asks for the elements ahead of the one read: whatever the order
// of access, and however the array changes between reads (elements deleted, added from other
// trees, the array dropped and another read), each read gives the element at that place then.
TEST(PersistentTreeLifetime, ElementsReadInAnyOrderAreThoseAtTheirPlace) {
  constexpr int kCount = 40;
  auto elementText = [](int i) {
    return QStringLiteral(R"({"a":%1,"b":"text %1","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"%1"}})").arg(i);
  };
  // A step of a walk: the index read, and what is done to the array after the read.
  struct TStep {
    int index;
    std::function<void(IPersistentArray&, std::vector<QString>&)> then;
  };
  auto deleteIt = [](int at) {
    return [at](IPersistentArray& a, std::vector<QString>& model) {
      a.Delete(at);
      model.erase(model.begin() + at);
    };
  };
  auto addOther = [](IPersistentArray& a, std::vector<QString>& model) {
    Ref<IPersistentStorage> other = JSONToPersistentStorage(QStringLiteral(R"([{"z":"other"}])"))->AsArray()->GetItem(0);
    a.Add(other);
    model.push_back(QStringLiteral(R"({"z":"other"})"));
  };
  auto steps = [](std::function<void(std::vector<TStep>&)> fill) {
    std::vector<TStep> walk;
    fill(walk);
    return walk;
  };
  struct TCase {
    const char* name;
    std::vector<TStep> walk;
  };
  const std::vector<TCase> cases = {
      {"forward", steps([](auto& w) { for (int i = 0; i < kCount; ++i) w.push_back({i, nullptr}); })},
      {"backward", steps([](auto& w) { for (int i = kCount - 1; i >= 0; --i) w.push_back({i, nullptr}); })},
      {"every other, then the rest", steps([](auto& w) {
         for (int i = 0; i < kCount; i += 2) w.push_back({i, nullptr});
         for (int i = 1; i < kCount; i += 2) w.push_back({i, nullptr});
       })},
      {"forward, restarted halfway", steps([](auto& w) {
         for (int i = 0; i < kCount / 2; ++i) w.push_back({i, nullptr});
         for (int i = 0; i < kCount; ++i) w.push_back({i, nullptr});
       })},
      {"forward, each element deleted after its read", steps([&](auto& w) {
         for (int i = 0; i < kCount / 2; ++i) w.push_back({i, deleteIt(i)});
       })},
      {"forward, the element ahead deleted", steps([&](auto& w) {
         for (int i = 0; i < kCount / 2; ++i) w.push_back({i, deleteIt(i + 1)});
       })},
      {"forward, elements of other trees added meanwhile", steps([&](auto& w) {
         for (int i = 0; i < kCount + 10; ++i) w.push_back({i, i < kCount ? std::function(addOther) : nullptr});
       })},
  };
  for (const TCase& c : cases) {
    auto doc = JSONToPersistentStorage(Document(kCount))->AsArray();
    // A second array read between the steps: another walk on the same thread.
    auto second = JSONToPersistentStorage(Document(kCount))->AsArray();
    std::vector<QString> model;
    for (int i = 0; i < kCount; ++i) model.push_back(elementText(i));
    int n = 0;
    for (const TStep& step : c.walk) {
      ASSERT_LT(step.index, doc->GetCount()) << c.name;
      EXPECT_EQ(LifetimeCompact(doc->GetItem(step.index)), model[size_t(step.index)]) << c.name << " step " << n;
      if (n % 3 == 0) {
        EXPECT_EQ(LifetimeCompact(second->GetItem(n % kCount)), elementText(n % kCount)) << c.name;
      }
      if (step.then) step.then(*doc, model);
      ++n;
    }
    EXPECT_EQ(doc->GetCount(), int(model.size())) << c.name;
  }
}

// Several threads reading one parsed array at once, each in order from a place of its own, read
// the elements there.
TEST(PersistentTreeLifetime, ElementsOfOneDocumentReadInOrderOnSeveralThreads) {
  constexpr int kCount = 300;
  auto doc = JSONToPersistentStorage(Document(kCount))->AsArray();
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCount; ++k) {
        const int i = (k + t * 70) % kCount;
        if (doc->GetItem(i)->AsObject()->FindInteger(QStringLiteral("a"), -1) != i) ++wrong[size_t(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A parsed array holds its elements without counts, unless something from elsewhere was added to
// it later: dropped on another thread, it lets go of what it counted and of nothing else, and
// what it counted lives on with whoever else holds it.
TEST(PersistentTreeLifetime, ParsedArraysDroppedOnAnotherThreadLetGoOfWhatWasAdded) {
  struct TCase {
    const char* name;
    std::function<Ref<IPersistentStorage>()> make;  // null: nothing added
    QString text;
  };
  const std::vector<TCase> cases = {
      {"nothing", nullptr, QString()},
      {"heap object", [] { auto o = CreatePersistentObject(); o->SetString(QStringLiteral("k"), QStringLiteral("v")); return Ref<IPersistentStorage>(o); },
       QStringLiteral(R"({"k":"v"})")},
      {"node of another document", [] { return JSONToPersistentStorage(Document(3))->AsArray()->GetItem(2); },
       QStringLiteral(R"({"a":2,"b":"text 2","c":true,"d":null,"e":[1.5,"x"],"f":{"g":"2"}})")},
      {"built tree", [] { auto root = TPersistentObject::NewTree(256); root->PutInteger(QStringLiteral("n"), 5); return Ref<IPersistentStorage>(root); },
       QStringLiteral(R"({"n":5})")},
  };
  for (const TCase& c : cases) {
    auto doc = JSONToPersistentStorage(Document(50))->AsArray();
    Ref<IPersistentStorage> added = c.make ? c.make() : nullptr;
    if (added) {
      for (int i = 0; i < 20; ++i) doc->Add(added);
    }
    // The document's memory ends with the last of its nodes held: the element kept goes last.
    Ref<IPersistentObject> keptElement = doc->GetItem(49)->AsObject();
    QString keptText;
    std::thread([&keptText, doc = std::move(doc), keptElement = std::move(keptElement)]() mutable {
      doc.reset();
      keptText = keptElement->FindString(QStringLiteral("b"), QString());
      keptElement.reset();
    }).join();
    EXPECT_EQ(keptText, QStringLiteral("text 49")) << c.name;
    if (added) {
      EXPECT_EQ(added.use_count(), 1) << c.name;
      EXPECT_EQ(LifetimeCompact(added), c.text) << c.name;
    }
  }
}

// Small trees built one after another on a thread (the saved items of a list) share the thread's
// memory for them: each tree must keep what it was built with, whatever is done with the others
// and with itself afterwards, on whichever thread.
TEST(PersistentTreeLifetime, SmallTreesBuiltInARowKeepTheirOwnMemory) {
  constexpr int kTrees = 120;
  // The text of tree i as built: sized so that a run of memory holds several trees, not all.
  auto builtText = [](int i) {
    return QStringLiteral(R"({"a":%1,"b":"text %1","c":{"d":%1.5,"e":true}})").arg(i);
  };
  auto build = [](int i) {
    TTreeBuildScope scope;
    auto root = TPersistentObject::NewTree(400);
    root->PutInteger(QStringLiteral("a"), i);
    root->PutString(QStringLiteral("b"), QStringLiteral("text %1").arg(i));
    TPersistentObject& c = root->PutObject(QStringLiteral("c"));
    c.PutNumber(QStringLiteral("d"), i + 0.5);
    c.PutBoolean(QStringLiteral("e"), true);
    return Ref<IPersistentObject>(root);
  };
  // A tree changed after it was built grows without taking the memory of the trees built after it.
  auto change = [](const Ref<IPersistentObject>& tree, int i) {
    for (int m = 0; m < 30; ++m) tree->SetString(QStringLiteral("m%1").arg(m, 2, 10, QLatin1Char('0')), QString(40, QLatin1Char('x')));
    ObjectNode(*tree).PutString(QStringLiteral("b"), QStringLiteral("changed %1").arg(i));
  };
  auto changedText = [](int i) {
    QString text = QStringLiteral(R"({"a":%1,"b":"changed %1","c":{"d":%1.5,"e":true})").arg(i);
    for (int m = 0; m < 30; ++m) text += QStringLiteral(R"(,"m%1":"%2")").arg(m, 2, 10, QLatin1Char('0')).arg(QString(40, QLatin1Char('x')));
    return text + QLatin1Char('}');
  };
  struct Case {
    const char* name;
    // Which trees are kept (the others are dropped as soon as the next is built).
    int keepEvery;
    // Kept trees are changed while the later ones are built.
    bool changeWhileBuilding;
    // Built on a thread that ends before the trees are read and dropped.
    bool builtOnAnotherThread;
  } cases[] = {
      {"all kept", 1, false, false},
      {"every third kept", 3, false, false},
      {"kept and changed while the next are built", 2, true, false},
      {"built on a thread that ends first", 1, false, true},
      {"some kept, changed, built on a thread that ends first", 5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, Ref<IPersistentObject>>> kept;
    auto buildAll = [&] {
      for (int i = 0; i < kTrees; ++i) {
        auto tree = build(i);
        if (i % c.keepEvery != 0) continue;
        if (c.changeWhileBuilding) change(tree, i);
        kept.emplace_back(i, std::move(tree));
      }
    };
    if (c.builtOnAnotherThread) std::thread(buildAll).join();
    else buildAll();
    ASSERT_EQ(kept.size(), size_t((kTrees + c.keepEvery - 1) / c.keepEvery));
    for (const auto& [i, tree] : kept)
      EXPECT_EQ(LifetimeCompact(tree), c.changeWhileBuilding ? changedText(i) : builtText(i)) << i;
    // Dropped from the middle out, on another thread than the builder's.
    std::thread([&] {
      for (size_t k = kept.size() / 2; k < kept.size(); ++k) kept[k].second.reset();
      for (size_t k = 0; k < kept.size() / 2; ++k) {
        EXPECT_EQ(LifetimeCompact(kept[k].second), c.changeWhileBuilding ? changedText(kept[k].first) : builtText(kept[k].first));
        kept[k].second.reset();
      }
    }).join();
  }
}

// Texts are written and read in runs of plain characters; a character that needs escaping must
// be found wherever it stands in a long text, the first and last places of a run included.
TEST(JSONTextRuns, EscapesAreFoundAtEveryPlaceOfALongTextBothWays) {
  struct Case {
    QString value;
    QString escaped;  // without the quotes
    QString plain;
  } cases[] = {
      {QStringLiteral("é"), QStringLiteral("\\u00e9"), QStringLiteral("é")},
      {QStringLiteral("\n"), QStringLiteral("\\n"), QStringLiteral("\n")},
      {QStringLiteral("\""), QStringLiteral("\\\""), QStringLiteral("\\\"")},
      {QStringLiteral("\\"), QStringLiteral("\\\\"), QStringLiteral("\\\\")},
      {QStringLiteral("/"), QStringLiteral("\\/"), QStringLiteral("/")},
      {QString(QChar(0)), QStringLiteral("\\u0000"), QStringLiteral("\\u0000")},
      {QString(QChar(31)), QStringLiteral("\\u001f"), QString(QChar(31))},
      {QString(QChar(127)), QString(QChar(127)), QString(QChar(127))},
      {QString(QChar(128)), QStringLiteral("\\u0080"), QString(QChar(128))},
      {QString(QChar(0x8000)), QStringLiteral("\\u8000"), QString(QChar(0x8000))},
      {QString(QChar(0xFFFF)), QStringLiteral("\\uffff"), QString(QChar(0xFFFF))},
      {QStringLiteral("😀"), QStringLiteral("\\ud83d\\ude00"), QStringLiteral("😀")},
  };
  const QString filler = QStringLiteral("The quick brown fox jumps over it");
  for (const auto& c : cases) {
    for (qsizetype at = 0; at <= 20; ++at) {
      for (qsizetype length : {qsizetype(20), qsizetype(33)}) {
        const QString before = filler.left(std::min(at, length));
        const QString after = filler.mid(before.size(), length - before.size());
        auto node = CreatePersistentString(before + c.value + after);
        EXPECT_EQ(node->AsJSon(false, true), QLatin1Char('"') + before + c.escaped + after + QLatin1Char('"'))
            << "at " << at << " of " << length;
        EXPECT_EQ(node->AsJSon(false, false), QLatin1Char('"') + before + c.plain + after + QLatin1Char('"'))
            << "at " << at << " of " << length;
        // Both forms read back, as values and as member names.
        for (const QString& written : {node->AsJSon(false, true), node->AsJSon(false, false)}) {
          EXPECT_EQ(JSONToPersistentStorage(written)->AsString()->GetValue(), before + c.value + after);
          auto object = JSONToPersistentStorage(QLatin1Char('{') + written + QStringLiteral(":1}"))->AsObject();
          QStringList names;
          object->GetNames(names);
          EXPECT_EQ(names, QStringList{before + c.value + after});
        }
        // Twice in one text, the second time right after a run of eight.
        auto twice = CreatePersistentString(c.value + filler.left(8) + c.value);
        EXPECT_EQ(twice->AsJSon(false, true), QLatin1Char('"') + c.escaped + filler.left(8) + c.escaped + QLatin1Char('"'));
        EXPECT_EQ(twice->AsJSon(false, false), QLatin1Char('"') + c.plain + filler.left(8) + c.plain + QLatin1Char('"'));
      }
    }
  }
}
