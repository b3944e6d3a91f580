#include "model/simple_items.h"

#include "framework/translate.h"

namespace velora {

namespace {

// Kinds without stored fields of their own still declare a description, so that clones keep
// their class.
template <class T>
TPersistentClass NoOwnFields() {
  return TPersistentClass::Declare<T>(&TPlaylistItem::PersistentClass(), [](TFieldTable<T>&) {});
}

}  // namespace

const TClassInfo& TBreakPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBreakPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Break")), ClassDescriptionAttribute(QStringLiteral("Automation Break Point"))});
  return info;
}

const TPersistentClass& TBreakPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TBreakPlaylistItem>();
  return cls;
}

void TBreakPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitBreak;
  fTitle = QStringLiteral("BREAK");
}

const TClassInfo& TCommandPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCommandPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Command")), ClassDescriptionAttribute(QStringLiteral("Command"))});
  return info;
}

const TPersistentClass& TCommandPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCommandPlaylistItem>(
      &TPlaylistItem::PersistentClass(), [](TFieldTable<TCommandPlaylistItem>& f) {
        f.String(QStringLiteral("Command"), &TCommandPlaylistItem::fCommand).WithChange(CHANGE_ITEM_FIELDS);
      });
  return cls;
}

void TCommandPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitCommand;
  fTitle = QStringLiteral("COMMAND");
  // Commands take no time in the running order.
  fTiming = timExcluded;
}

const TClassInfo& TDummyPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDummyPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Dummy")), ClassDescriptionAttribute(QStringLiteral("Dummy"))});
  return info;
}

const TPersistentClass& TDummyPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TDummyPlaylistItem>();
  return cls;
}

void TDummyPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitDummy;
  fTitle = Tr("Dummy");
}

const TClassInfo& TErrorPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TErrorPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Error")), ClassDescriptionAttribute(QStringLiteral("Error"))});
  return info;
}

const TPersistentClass& TErrorPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TErrorPlaylistItem>();
  return cls;
}

void TErrorPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitError;
  fArtist = Tr("ERROR");
  // An error item always fails the error check, whatever it stands for.
  fOptions = {pioErrorCheckError};
}

Ref<TErrorPlaylistItem> TErrorPlaylistItem::CreateWithMessage(const Ref<IInstanceData>& iInstance,
                                                              const QString& iMessage) {
  auto item = CreateObject<TErrorPlaylistItem>(iInstance);
  item->SetTitle(iMessage);
  return item;
}

}  // namespace velora
