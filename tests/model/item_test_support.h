// An instance made of the core module for the item tests, a playable test kind, and the helpers
// that read an item's stored form and its change messages.
#pragma once

#include <QTemporaryDir>

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/core_test_support.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"
#include "model/playlist_item.h"
#include "model_test_support.h"

namespace velora::test {

// A playable kind without audio of its own, for what the plain and the playable item do.
class TTestPlayableItem : public TPlayablePlaylistItem {
public:
  using TPlayablePlaylistItem::TPlayablePlaylistItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestPlayableItem, TPlayablePlaylistItem>(
        {ClassIDAttribute(QStringLiteral("TestPlayable")), ClassDescriptionAttribute(QStringLiteral("Test Item"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestPlayableItem>(
        &TPlayablePlaylistItem::PersistentClass(), [](TFieldTable<TTestPlayableItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

class TItemInstance {
public:
  TItemInstance() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &CoreModuleClasses());
    instance->Initialize();
  }
  ~TItemInstance() { instance->Finalize(); }
  IFactory& Factory() { return *instance->GetFactory(); }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

// The names of the element's child elements, in order.
inline QStringList ChildNames(const Ref<ISXMLNode>& element) {
  QStringList names;
  auto children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i)
    if (children->GetItem(i)->IsElement()) names << children->GetItem(i)->GetNodeName();
  return names;
}

inline Ref<ISXMLNode> ParseElement(const QString& xml) { return CreateXMLDocFromXML(xml)->GetDocumentElement(); }

// Records the change messages an object sends from now on.
class TChangeWatch {
public:
  TChangeWatch(const Ref<IInstanceData>& instance, IObservable& object) : instance_(instance) {
    handle_ = instance->GetMessageDispatcher()->CreateQueue(recorder_.Proc(), false);
    object.AddObserver(handle_);
  }
  ~TChangeWatch() { instance_->GetMessageDispatcher()->DeleteQueue(handle_); }
  // Waits a while for stragglers, then gives "TYPE:flags" of every message.
  QStringList Settled() {
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    return recorder_.Names();
  }
  bool WaitFor(size_t count) { return recorder_.WaitFor(count); }

private:
  Ref<IInstanceData> instance_;
  TMessageRecorder recorder_;
  TMessageHandle handle_ = 0;
};

}  // namespace velora::test

#include "model/cueable_item.h"

namespace velora::test {

// A cueable kind without audio of its own.
class TTestCueableItem : public TCueablePlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestCueableItem, TCueablePlaylistItem>(
        {ClassIDAttribute(QStringLiteral("TestCueable")), ClassDescriptionAttribute(QStringLiteral("Cueable"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestCueableItem>(
        &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TTestCueableItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

}  // namespace velora::test
