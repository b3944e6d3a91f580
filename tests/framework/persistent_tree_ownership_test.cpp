// A tree built in one go (parsed text, a saved object) is owned by its arena as a whole, while a
// tree changed through the interface is made of nodes counted each. Whatever a caller does with
// the nodes it is handed, they must stay valid as long as it holds them, whichever way the tree
// was made, and the memory must go when nobody holds any of it.
#include "framework/json_text.h"
#include "framework/persistent_nodes.h"
#include "framework/persistent_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace velora;

namespace {

// The cases compare trees by this text, since a node whose memory had gone could not write back
// the text it was given.
QString OwnershipCompact(const Ref<IPersistentStorage>& n) { return n->AsJSon(false, false); }

// The names stand in order because a tree writes its members sorted by name, whatever order they
// were added in. All three makers must give exactly this text.
const QString kTreeText = QStringLiteral(R"({"a":{"x":1,"y":"text"},"b":[1,"two",{"z":true}],"c":"c"})");

Ref<IPersistentObject> OwnershipParsed() { return JSONToPersistentStorage(kTreeText)->AsObject(); }

// The order is fixed: the cases reach these elements by index, 0 for the number, 1 for the text
// and 2 for the object.
void AddElements(IPersistentArray& b) {
  b.AddNumber(1);
  b.AddString(QStringLiteral("two"));
  b.AddObject()->SetBoolean(QStringLiteral("z"), true);
}

// As an object saving itself builds its tree: members through Put..., containers through the
// interface while the tree is built.
Ref<IPersistentObject> Built() {
  // Must be open before the first node is made and stay open until the last, so that the array
  // made through the interface becomes part of this tree. It closes on return, so the cases get a
  // finished tree.
  TTreeBuildScope build;
  auto root = TPersistentObject::NewTree(64);
  // A plain reference, not a handle: it holds nothing, and is good only while root holds the tree.
  TPersistentObject& a = root->PutObject(QStringLiteral("a"));
  a.PutInteger(QStringLiteral("x"), 1);
  a.PutString(QStringLiteral("y"), QStringLiteral("text"));
  AddElements(*root->CreateArray(QStringLiteral("b")));
  root->PutString(QStringLiteral("c"), QStringLiteral("c"));
  return root;
}

// No build scope is open here, so this tree has no shared arena. It shows that callers see the
// same behaviour from nodes counted one by one.
Ref<IPersistentObject> OnTheHeap() {
  auto root = CreatePersistentObject();
  root->CreateObject(QStringLiteral("a"))->SetInteger(QStringLiteral("x"), 1)->SetString(QStringLiteral("y"), QStringLiteral("text"));
  AddElements(*root->CreateArray(QStringLiteral("b")));
  root->SetString(QStringLiteral("c"), QStringLiteral("c"));
  return root;
}

struct TMaker {
  const char* name;
  Ref<IPersistentObject> (*make)();
};
// The order matters: the arena test below takes the first two entries, so both must make trees
// that have an arena.
const TMaker kMakers[] = {{"parsed", OwnershipParsed}, {"built", Built}, {"heap", OnTheHeap}};

// Does something with a tree and answers a check to run once the tree itself is dropped: the
// text it answers must be the expected one.
using TCheck = std::function<QString()>;
// act runs while the root is held, and the check it answers runs after the root is dropped. The
// check must therefore capture its handles by value; they are then all that keeps the nodes alive.
struct TOwnershipCase {
  const char* name;
  std::function<TCheck(const Ref<IPersistentObject>&)> act;
  QString expected;
};

// Each case gets a fresh tree, so it may change it freely, but its expected text has to hold for
// all three makers.
const TOwnershipCase kCases[] = {
    {"a member kept", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto a = root->GetValue(QStringLiteral("a"));
       return [a] { return OwnershipCompact(a); };
     },
     QStringLiteral(R"({"x":1,"y":"text"})")},
    {"an element kept", [](const Ref<IPersistentObject>& root) -> TCheck {
       // The handle of the array lasts only for this statement, so the element has to keep its
       // memory without its parent's help.
       auto z = root->GetValue(QStringLiteral("b"))->AsArray()->GetItem(2);
       return [z] { return OwnershipCompact(z); };
     },
     QStringLiteral(R"({"z":true})")},
    {"a scalar kept through its own interface", [](const Ref<IPersistentObject>& root) -> TCheck {
       // Only the converted handles are kept, not those GetValue and GetItem answered, so a handle
       // of the narrower interface must hold the node just as well. The text "c" followed by the
       // number 1 gives "c1".
       auto c = root->GetValue(QStringLiteral("c"))->AsString();
       auto one = root->GetValue(QStringLiteral("b"))->AsArray()->GetItem(0)->AsNumber();
       return [c, one] { return c->GetValue() + QString::number(one->GetIntValue()); };
     },
     QStringLiteral("c1")},
    {"found members kept", [](const Ref<IPersistentObject>& root) -> TCheck {
       Ref<IPersistentObject> a;
       Ref<IPersistentArray> b;
       Ref<IPersistentStorage> c;
       root->FindObject(QStringLiteral("a"), a);
       root->FindArray(QStringLiteral("b"), b);
       root->TryGetValue(QStringLiteral("c"), c);
       // Found through a, not through root, so this handle is one level deeper than the three
       // filled above.
       auto y = a->FindValue(QStringLiteral("y"));
       return [a, b, c, y] { return OwnershipCompact(a) + OwnershipCompact(b) + OwnershipCompact(c) + OwnershipCompact(y); };
     },
     QStringLiteral(R"({"x":1,"y":"text"}[1,"two",{"z":true}]"c""text")")},
    {"one node in two places", [](const Ref<IPersistentObject>& root) -> TCheck {
       root->SetValue(QStringLiteral("d"), root->GetValue(QStringLiteral("a")));
       // This must find the existing "a" and not make a new one. The node is shared with "d", not
       // copied, so "d" shows x as 2 after the root is gone.
       root->FindOrCreateObject(QStringLiteral("a"))->SetInteger(QStringLiteral("x"), 2);
       auto d = root->GetValue(QStringLiteral("d"));
       return [d] { return OwnershipCompact(d); };
     },
     QStringLiteral(R"({"x":2,"y":"text"})")},
    {"a kept member changed later", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto a = root->GetValue(QStringLiteral("a"))->AsObject();
       return [a] {
         // Setting the same name again replaces its value and adds no member, so after twenty
         // rounds x is the last i, 19.
         for (int i = 0; i < 20; ++i) a->SetInteger(QStringLiteral("x"), i);
         a->SetString(QStringLiteral("w"), QStringLiteral("new"));
         a->CreateArray(QStringLiteral("v"))->AddString(QStringLiteral("e"));
         // Puts a member straight into the node with no build scope open. The names came in as w,
         // v, u, yet are written as u, v, w, x, y.
         ObjectNode(*a).PutBoolean(QStringLiteral("u"), false);
         return OwnershipCompact(a);
       };
     },
     QStringLiteral(R"({"u":false,"v":["e"],"w":"new","x":19,"y":"text"})")},
    {"a member added into a tree on the heap", [](const Ref<IPersistentObject>& root) -> TCheck {
       // The nodes cross from their own tree into containers on the heap, which become their only
       // holders once the root is dropped.
       auto other = CreatePersistentObject();
       other->SetValue(QStringLiteral("moved"), root->GetValue(QStringLiteral("b")));
       auto list = CreatePersistentArray();
       list->Add(root->GetValue(QStringLiteral("a")));
       return [other, list] { return OwnershipCompact(other) + OwnershipCompact(list); };
     },
     QStringLiteral(R"({"moved":[1,"two",{"z":true}]}[{"x":1,"y":"text"}])")},
    {"a member added into another built tree", [](const Ref<IPersistentObject>& root) -> TCheck {
       // This scope ends when act returns, so the check reads the other tree after both the scope
       // and the source tree's handle are gone.
       TTreeBuildScope build;
       auto other = TPersistentObject::NewTree(64);
       other->Put(QStringLiteral("moved"), root->GetValue(QStringLiteral("a")));
       // Through the members as the tree holds them, as the field loaders read them.
       for (const auto& m : ObjectNode(*root).Members())
         if (m.name == QStringLiteral("c")) other->Put(QStringLiteral("raw"), m.node);
       // Items()[1] is the element "two" as the array stores it, with no handle made by the
       // interface, so adding it must be enough to keep it alive.
       other->Add(QStringLiteral("array"), ObjectNode(*root).FindOf<TPersistentArray>(u"b", ptArray)->Items()[1]);
       return [other] { return OwnershipCompact(other); };
     },
     QStringLiteral(R"({"array":"two","moved":{"x":1,"y":"text"},"raw":"c"})")},
    {"an object added into itself", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto a = root->GetValue(QStringLiteral("a"))->AsObject();
       a->SetValue(QStringLiteral("self"), a);
       return [a] {
         // Compares the nodes behind the handles: "self" must lead back to the very same node, not
         // to a copy, which gives the leading 1.
         const bool same = a->GetValue(QStringLiteral("self"))->GetImplementor() == a->GetImplementor();
         a->DeleteValue(QStringLiteral("self"));  // a cycle of counted nodes would never end
         return QString::number(same) + OwnershipCompact(a);
       };
     },
     QStringLiteral(R"(1{"x":1,"y":"text"})")},
    {"an object added into its own child", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto a = root->GetValue(QStringLiteral("a"))->AsObject();
       // Makes a ring: root holds a, and a now holds root. With the root's own handle dropped, the
       // rest of the tree is reachable only through "parent".
       a->SetObject(QStringLiteral("parent"), root);
       return [a] {
         auto parent = a->GetValue(QStringLiteral("parent"))->AsObject();
         const QString c = OwnershipCompact(parent->GetValue(QStringLiteral("c")));
         const bool same = parent->GetValue(QStringLiteral("a"))->GetImplementor() == a->GetImplementor();
         // Breaks the ring before a is written, so the text has only x and y, and counted nodes
         // can be freed. The local parent still holds the root until the return.
         a->DeleteValue(QStringLiteral("parent"));
         return c + QString::number(same) + OwnershipCompact(a);
       };
     },
     QStringLiteral(R"("c"1{"x":1,"y":"text"})")},
    {"a member used on another thread", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto a = root->GetValue(QStringLiteral("a"))->AsObject();
       // Mutable because the handle is moved out into the thread, so this check can run only once.
       return [a]() mutable {
         QString text;
         std::thread([&text, a = std::move(a)] {
           a->SetString(QStringLiteral("t"), QStringLiteral("thread"));
           text = OwnershipCompact(a);
         }).join();
         // The join above has ended the thread, so its write to text is complete before it is read
         // here.
         return text;
       };
     },
     QStringLiteral(R"({"t":"thread","x":1,"y":"text"})")},
    {"a member merged elsewhere and into its own tree", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto other = CreatePersistentObject();
       other->Merge(root->GetValue(QStringLiteral("a"))->AsObject());
       // The source lies inside the target. The root gains x and y beside a, b and c, so its
       // values, in name order, are a, b, c, 1 and "text".
       root->Merge(root->GetValue(QStringLiteral("a"))->AsObject());
       auto values = root->GetValues();
       return [other, values] { return OwnershipCompact(other) + OwnershipCompact(values); };
     },
     QStringLiteral(R"({"x":1,"y":"text"}[{"x":1,"y":"text"},[1,"two",{"z":true}],"c",1,"text"])")},
    {"members listed and the tree's values kept", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto values = root->GetValues();
       // The array's handle is a temporary, so the enumerator alone must keep the elements it has
       // yet to reach. It starts before the first one, hence MoveNext before each GetCurrent.
       auto enumerator = root->GetValue(QStringLiteral("b"))->AsArray()->GetEnumerator();
       return [values, enumerator] {
         QString text = OwnershipCompact(values->GetItem(0));
         while (enumerator->MoveNext()) text += OwnershipCompact(enumerator->GetCurrent());
         return text;
       };
     },
     QStringLiteral(R"({"x":1,"y":"text"}1"two"{"z":true})")},
    {"children held while deleted and cleared", [](const Ref<IPersistentObject>& root) -> TCheck {
       auto b = root->GetValue(QStringLiteral("b"))->AsArray();
       auto two = b->GetItem(1);
       // Taken before the Delete below, which would shift this element from index 2 to 1.
       auto z = b->GetItem(2);
       b->Delete(1);
       b->Clear();
       auto a = root->GetValue(QStringLiteral("a"));
       root->DeleteValue(QStringLiteral("a"));
       auto c = root->GetValue(QStringLiteral("c"));
       // Puts a new node under the name and leaves the old one as it was, so the c held above
       // still reads "c".
       root->SetString(QStringLiteral("c"), QStringLiteral("replaced"));
       return [b, two, z, a, c] { return OwnershipCompact(b) + OwnershipCompact(two) + OwnershipCompact(z) + OwnershipCompact(a) + OwnershipCompact(c); };
     },
     QStringLiteral(R"([]"two"{"z":true}{"x":1,"y":"text"}"c")")},
};

}  // namespace

TEST(PersistentTreeOwnership, HandedNodesStayValidWhateverTheCallerDoes) {
  for (const TMaker& maker : kMakers) {
    for (const TOwnershipCase& c : kCases) {
      SCOPED_TRACE(std::string(maker.name) + ": " + c.name);
      auto root = maker.make();
      // Stops here if a maker's tree differs from the common text, as the expected texts of the
      // cases would then mean nothing.
      ASSERT_EQ(OwnershipCompact(root), kTreeText);
      TCheck check = c.act(root);
      // Has to come between act and check: from here on, only what the check captured keeps any of
      // the tree alive.
      root.reset();
      EXPECT_EQ(check(), c.expected);
    }
  }
}

// The memory of a tree built in one go goes when nothing of it is held any more, whatever was
// added into it: a tree that held its own arena would never end.
TEST(PersistentTreeOwnership, AnArenaEndsWhenNothingOfItIsHeld) {
  struct Case {
    const char* name;
    std::function<void(const Ref<IPersistentObject>&)> act;
  } cases[] = {
      {"untouched", [](const Ref<IPersistentObject>&) {}},
      {"members added into the tree itself",
       [](const Ref<IPersistentObject>& root) {
         root->SetValue(QStringLiteral("d"), root->GetValue(QStringLiteral("a")));
         root->GetValue(QStringLiteral("b"))->AsArray()->Add(root->GetValue(QStringLiteral("c")));
         // Makes a ring inside the arena, and unlike the ring cases above nothing breaks it: links
         // between nodes of one arena must not keep that arena alive.
         root->GetValue(QStringLiteral("a"))->AsObject()->SetObject(QStringLiteral("up"), root);
         // Goes down to a, up to the root again and takes its first value, which is a by name
         // order. So a is merged into the root that holds it, with its link "up" among the
         // members.
         root->Merge(root->GetValue(QStringLiteral("a"))->AsObject()->GetValue(QStringLiteral("up"))->AsObject()->GetValues()->GetItem(0)->AsObject());
       }},
      {"members moved to the heap and back",
       [](const Ref<IPersistentObject>& root) {
         auto heap = CreatePersistentObject();
         heap->SetValue(QStringLiteral("a"), root->GetValue(QStringLiteral("a")));
         // The node comes home by way of a heap object that ends with this function. It must be
         // known again as the arena's own, or the tree would hold itself.
         root->SetValue(QStringLiteral("a2"), heap->GetValue(QStringLiteral("a")));
       }},
      {"changed after it was built",
       [](const Ref<IPersistentObject>& root) {
         for (int i = 0; i < 50; ++i) root->SetInteger(QStringLiteral("n%1").arg(i), i);
         root->CreateObject(QStringLiteral("o"))->SetString(QStringLiteral("s"), QStringLiteral("t"));
         root->DeleteValue(QStringLiteral("b"));
       }},
  };
  // The heap maker is left out, as the test needs a tree with an arena to watch.
  const TMaker arenaMakers[] = {kMakers[0], kMakers[1]};
  for (const TMaker& maker : arenaMakers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(maker.name) + ": " + c.name);
      auto root = maker.make();
      ASSERT_NE(root->GetImplementor()->Arena(), nullptr);
      // A weak pointer, so that watching the arena does not keep it alive.
      std::weak_ptr<TNodeArena> arena = root->GetImplementor()->Arena()->Owner();
      c.act(root);
      // One scalar is enough to hold the whole arena: it must outlast the root's handle and end as
      // soon as this one goes.
      auto kept = root->GetValue(QStringLiteral("c"));
      root.reset();
      EXPECT_FALSE(arena.expired());
      kept.reset();
      EXPECT_TRUE(arena.expired());
    }
  }
}

// Saving a list builds the items' trees into the list's arena and gathers them in an array made
// through the interface while the list's tree is built: the array is part of that tree, so the
// tree ends when it is dropped.
TEST(PersistentTreeOwnership, PartsBuiltIntoTheirOwnersArenaEndWithIt) {
  // Declared outside the block, so that it can still be asked once the list, the array and the
  // scope are gone.
  std::weak_ptr<TNodeArena> arena;
  {
    TTreeBuildScope build;
    auto list = TPersistentObject::NewTree(64);
    arena = list->Arena()->Owner();
    auto items = list->CreateArray(QStringLiteral("Items"));
    for (int i = 0; i < 3; ++i) {
      // Made before the item, so that NewTree takes the list's arena instead of starting its own.
      // It lasts for one round, and the item's handle goes before it does.
      TTreeArenaOffer offer(list->Arena());
      auto item = TPersistentObject::NewTree(64);
      EXPECT_EQ(item->Arena(), list->Arena());
      item->PutInteger(QStringLiteral("i"), i);
      items->Add(item->AsObject());
    }
    EXPECT_EQ(OwnershipCompact(list), QStringLiteral(R"({"Items":[{"i":0},{"i":1},{"i":2}]})"));
  }
  // Were the array or an item counted as an outside holder of the arena, the arena would hold
  // itself and still be there.
  EXPECT_TRUE(arena.expired());
}
