// Carts and triggers as the page file stores them: what is left out at its default, what is
// always written, an unknown cart class among known ones, the last of two items, and the lookups
// of the cart list.
#include <gtest/gtest.h>

#include "cartwall_test_support.h"
#include "framework/xml_document.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using test::TCartwallEnv;

// Each call saves into a new document, so the node holds nothing from an earlier save and its text
// can be compared as a whole.
Ref<ISXMLNode> Saved(const Ref<ISerializable>& object) {
  Ref<ISXMLDocument> doc = CreateXMLDoc();
  return object->SaveAsXML(doc, 0);
}

TEST(CartwallItems, ValuesAtTheirDefaultsAreLeftOutButTheActionIsAlwaysWritten) {
  TCartwallEnv w;
  w.Start();
  auto cart = CreateObject<TAudioCartwallItem>(w.s.env.instance);
  // The class is written even for an empty cart, because the reader chooses the object to create
  // by it.
  EXPECT_EQ(Saved(cart)->GetXML(false), QStringLiteral("<CartwallItem Class=\"Audio\"/>"));

  auto trigger = CreateObject<TCartwallTrigger>(w.s.env.instance);
  // The condition is at its default and left out, while the action appears although StartItem is
  // also what a missing action is read as.
  EXPECT_EQ(Saved(trigger)->GetXML(false), QStringLiteral("<CartwallTrigger Action=\"StartItem\"/>"));
  trigger->SetCondition(tcOnStop);
  trigger->SetAction(taFadeOutAllOnThisPage);
  trigger->SetOtherItem(QStringLiteral("{B}"));
  EXPECT_EQ(Saved(trigger)->GetXML(false),
            QStringLiteral("<CartwallTrigger Condition=\"OnStop\" Action=\"FadeOutAllOnThisPage\" OtherItem=\"{B}\"/>"));
}

// The cart gets a value in each part of the format: place, size, options, a trigger with an extra
// action, and an item. A value that is lost in saving or loading breaks the comparison.
TEST(CartwallItems, ACartWithEverythingComesBackEqual) {
  TCartwallEnv w;
  w.Start();
  auto cart = w.NewCart("a.wav", 1, QPoint(2, 1), QSize(2, 3));
  cart->SetID(QStringLiteral("{A}"));
  cart->SetOptions({cioLoop, cioFadeOnStopCommand});
  // The trigger is made without a target and then given an ID as text. No cart with that ID exists
  // here, so the link has to survive as a plain ID.
  auto trigger = TCartwallEnv::Trigger(cart, tcOnStartNext, taStopItem, nullptr);
  trigger->SetOtherItem(QStringLiteral("{C}"));
  auto action = CreateObject<TExecuteCommandAction>(w.s.env.instance);
  action->SetCommand(QStringLiteral("PLAYER 1-1 START"));
  trigger->GetAdditionalActions()->Add(action);

  Ref<ISXMLNode> xml = Saved(cart);
  const QString text = xml->GetXML(false);
  // The comparison ends where the additional actions open. What follows includes the item with its
  // path in a temporary folder, which differs from run to run.
  EXPECT_TRUE(text.startsWith(QStringLiteral(
      "<CartwallItem Class=\"Audio\" ID=\"{A}\" Left=\"2\" Top=\"1\" Width=\"2\" Height=\"3\"><Options>"
      "<Option Name=\"Loop\" Value=\"on\"/><Option Name=\"FadeOnStopCommand\" Value=\"on\"/></Options><Triggers>"
      "<CartwallTrigger Condition=\"OnStartNext\" Action=\"StopItem\" OtherItem=\"{C}\"><AdditionalActions>")))
      << text.toStdString();
  // The item is the last child.
  Ref<ISXMLNodeList> children = xml->GetChildNodes();
  EXPECT_EQ(children->GetItem(children->GetCount() - 1)->GetNodeName(), QStringLiteral("PlaylistItem"));

  auto loaded = CreateObject<TAudioCartwallItem>(w.s.env.instance);
  loaded->LoadFromXML(xml);
  // The single values are checked as well, because a field that Equals did not compare could be
  // lost unnoticed.
  EXPECT_TRUE(loaded->Equals(cart));
  EXPECT_EQ(loaded->GetRect(), QRect(2, 1, 2, 3));
  ASSERT_EQ(loaded->GetTriggers()->GetCount(), 1);
  Ref<ICartwallTrigger> back = loaded->GetTriggers()->GetItem(0);
  EXPECT_EQ(back->GetCondition(), tcOnStartNext);
  EXPECT_EQ(back->GetAction(), taStopItem);
  EXPECT_EQ(back->GetAdditionalActions()->GetCount(), 1);
  // The same action is also reachable by field name, as its integer value.
  EXPECT_EQ(back->GetField(QStringLiteral("Action")).toInt(), int(taStopItem));
  EXPECT_EQ(loaded->GetPlaylistItem()->GetTitle(), cart->GetPlaylistItem()->GetTitle());
}

TEST(CartwallItems, AMissingOrUnknownActionReadsAsStartItem) {
  TCartwallEnv w;
  w.Start();
  for (const QString& xml : {QStringLiteral("<CartwallTrigger Condition=\"OnStop\"/>"),
                             QStringLiteral("<CartwallTrigger Action=\"Explode\"/>")}) {
    SCOPED_TRACE(xml.toStdString());
    auto trigger = CreateObject<TCartwallTrigger>(w.s.env.instance);
    // The action is first set to something other than StartItem. Without this the test would pass
    // even if loading left the action alone.
    trigger->SetAction(taNothing);
    trigger->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
    EXPECT_EQ(trigger->GetAction(), taStartItem);
  }
}

TEST(CartwallItems, AnUnknownCartClassIsSkippedAndLoggedAndTheLastItemWins) {
  TCartwallEnv w;
  w.Start();
  // Two real files with different names, so that the file name found in the loaded cart tells
  // which of the two items was kept.
  const QString first = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("first.wav"), 1));
  const QString second = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("second.wav"), 1));
  const QString xml = QStringLiteral(
                          "<CartwallItems>"
                          "<CartwallItem Class=\"Audio\" ID=\"{1}\"/>"
                          "<CartwallItem Class=\"Hologram\" ID=\"{2}\"/>"
                          "<CartwallItem Class=\"Audio\" ID=\"{3}\">"
                          "<PlaylistItem Class=\"File\"><Filename>%1</Filename></PlaylistItem>"
                          "<PlaylistItem Class=\"File\"><Filename>%2</Filename></PlaylistItem>"
                          "</CartwallItem></CartwallItems>")
                          .arg(first, second);
  auto list = CreateObject<TCartwallItemList>(w.s.env.instance, true);
  list->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  // Three carts are in the text and two arrive. The unknown class in the middle leaves no gap, so
  // the cart with ID {3} moves up to index 1.
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetID(), QStringLiteral("{1}"));
  auto last = std::dynamic_pointer_cast<IAudioCartwallItem>(list->GetItem(1));
  EXPECT_EQ(last->GetID(), QStringLiteral("{3}"));
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(last->GetPlaylistItem());
  ASSERT_TRUE(file);
  // The cart holds two items in a row and the later one replaces the earlier.
  EXPECT_EQ(file->GetFilename(), second);
  // The log has to name the class, since the list itself shows no trace of the skipped cart.
  EXPECT_TRUE(w.s.env.LogLines().join(u'\n').contains(QStringLiteral("Hologram")));
}

TEST(CartwallItems, TheListFindsCartsByIDAndNumber) {
  TCartwallEnv w;
  w.Start();
  auto list = CreateObject<TCartwallItemList>(w.s.env.instance, false);
  Ref<TAudioCartwallItem> carts[3];
  for (int i = 0; i < 3; ++i) {
    carts[i] = CreateObject<TAudioCartwallItem>(w.s.env.instance);
    // The ID of each cart contains its position in the list, so a search for {2} must give 2.
    carts[i]->SetID(QStringLiteral("{%1}").arg(i));
    list->Add(carts[i]);
  }
  // Only the first cart gets a number, and it differs from its position, so a lookup that confused
  // number and position would fail. The other two stay at 0.
  carts[0]->SetIndex(4);
  EXPECT_EQ(list->IndexOfUniqueID(QStringLiteral("{2}")), 2);
  EXPECT_EQ(list->IndexOfUniqueID(QStringLiteral("{9}")), -1);
  EXPECT_EQ(list->FindByUniqueID(QStringLiteral("{1}")), carts[1]);
  EXPECT_EQ(list->FindByIndex(4), carts[0]);
  // Number 0 is "no number": the first cart without one.
  EXPECT_EQ(list->FindByIndex(0), carts[1]);
  // Leaves out the given cart and keeps the order of the rest.
  Ref<ICartwallItemList> others = list->GetOtherItems(carts[1]);
  ASSERT_EQ(others->GetCount(), 2);
  EXPECT_EQ(others->GetItem(0), carts[0]);
  EXPECT_EQ(others->GetItem(1), carts[2]);
}

TEST(CartwallItems, ChangesCarryTheirFlags) {
  TCartwallEnv w;
  w.Start();
  auto cart = CreateObject<TAudioCartwallItem>(w.s.env.instance, w.s.Ramp("a.wav", 1));
  test::TRecorder recorder(w.s.env, cart);
  // Waits for the messages, returns the flags of the last change and clears the recorder for the
  // next step. The result is 0 if nothing was sent, which matches none of the expected flags.
  const auto lastFlags = [&] {
    test::TPlayoutEnv::Settle();
    auto seen = recorder.Seen({MSG_CARTWALLITEM_CHANGE});
    recorder.Clear();
    return seen.empty() ? 0u : seen.back().data.value(0).toUInt();
  };
  cart->SetLeft(3);
  EXPECT_EQ(lastFlags(), cdCartRect);
  cart->SetIndex(2);
  EXPECT_EQ(lastFlags(), cdCartIndex);
  cart->SetOptions({cioNoIcon});
  EXPECT_EQ(lastFlags(), cdCartOptions);
  cart->GetPlaylistItem()->SetTitle(QStringLiteral("New"));
  // The change comes from the item inside the cart and is passed on by the cart. Only the item
  // flag is tested, so other flags may be set with it.
  EXPECT_EQ(lastFlags() & cdCartItem, cdCartItem);
  TCartwallEnv::Trigger(cart, tcOnStart, taNothing, nullptr);
  // A new trigger is announced with all bits set, meaning that anything may have changed.
  // Listeners that test single flags react to it too.
  EXPECT_EQ(lastFlags(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace velora
