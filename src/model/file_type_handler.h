// File type handlers: each knows one kind of audio file. It reads the duration, reads and writes
// the item data kept inside the file, reads the file's own tags (title, artist, ReplayGain, cue
// markers) and answers single tag queries. The handlers belong to the audio engine; this is their
// common base, the class-level interface by which a file item chooses its handler (the highest
// score wins), and the helpers every handler shares: whitespace stripping of tag values,
// ReplayGain import and the reading of a foreign cue-point sidecar (".pfmd").
#pragma once

#include <QString>
#include <memory>

#include "application/factory.h"
#include "application/factory_class.h"
#include "framework/enum_helpers.h"
#include "framework/string_list.h"
#include "framework/update_object.h"

namespace velora {

class IFilePlaylistItem;
class IStrings;

VELORA_ENUM(TFileTypeHandlerCapability, "fthc",
            (fthcReadDuration, fthcReadTags, fthcWriteTags, fthcReadNativeTags, fthcGetTagData), ())
using TFileTypeHandlerCapabilities = TSet<TFileTypeHandlerCapability>;

class IFileTypeHandler : public virtual IInterface {
public:
  static constexpr const char* IID = "{CF882EA3-2608-46F9-9B0C-BA0FF86F97D2}";
  // Binds the handler to the item (held without a count: the item owns the handler).
  virtual void SetItem(IFilePlaylistItem* iItem) = 0;
  virtual TFileTypeHandlerCapabilities GetCapabilities() = 0;
  // Sets the item's duration from the file.
  virtual void ReadDuration() = 0;
  // Loads the item data stored inside the file; true when the file carried it.
  virtual bool ReadTags() = 0;
  virtual void WriteTags() = 0;
  void ReadNativeTags() {
    bool cueMarkersFound = false, amplificationFound = false;
    ReadNativeTagsEx(cueMarkersFound, amplificationFound);
  }
  // Applies the file's own tags to the item.
  virtual void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) = 0;
  virtual QString GetTagData(const QString& iTag) = 0;
};

// The class-level face of a handler class: its score for an item (0: cannot handle it).
class IFileTypeHandlerClass : public virtual IFactoryClass {
public:
  static constexpr const char* IID = "{27F03197-60FE-4C44-9DEA-FAE500B36BFC}";
  virtual int SupportsItem(const Ref<IFilePlaylistItem>& iItem) = 0;
};

class TBaseFileTypeHandler : public TMutexInstanceObject, public virtual IFileTypeHandler {
public:
  explicit TBaseFileTypeHandler(Ref<IInstanceData> instance) : TMutexInstanceObject(std::move(instance)) {}
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // The class's score for an item; each handler class declares its own.
  static int SupportsItem(const Ref<IFilePlaylistItem>&) { return 0; }

  void SetItem(IFilePlaylistItem* iItem) override;
  TFileTypeHandlerCapabilities GetCapabilities() override { return {}; }
  void ReadDuration() override;
  bool ReadTags() override;
  void WriteTags() override;
  void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) override;
  QString GetTagData(const QString& iTag) override;

  // With the import option fioStripWhitespace: the leading and the trailing whitespace removed;
  // otherwise the text unchanged.
  QString StripWhitespace(const QString& iText);
  // ReplayGain tags (name=value lines) to the item's amplification; false when nothing applied.
  bool ApplyReplayGain(const Ref<IStrings>& iTags);
  // The cue points of "<file>.pfmd" beside the audio; false without one or when it cannot be read.
  bool ReadPFMDFile();

protected:
  IFilePlaylistItem* Item();
  // The import options of the instance's factory.
  TFileImportOptions ImportOptions();

private:
  IFilePlaylistItem* fItem = nullptr;
};

// The factory description of handler class T, which also answers the class's score.
template <class T>
class TFileTypeHandlerAdapter : public TClassInfoFactoryClass, public virtual IFileTypeHandlerClass {
public:
  TFileTypeHandlerAdapter()
      : TClassInfoFactoryClass(OwnClassInfoOf<T>(), [](const Ref<IInstanceData>& instance,
                                                       const QVariantList*) -> Ref<IInterface> {
          return CreateObject<T>(instance);
        }) {}
  int SupportsItem(const Ref<IFilePlaylistItem>& iItem) override { return T::SupportsItem(iItem); }
};

template <class T>
Ref<IFactoryClass> CreateFileTypeHandlerAdapter() {
  return std::make_shared<TFileTypeHandlerAdapter<T>>();
}

}  // namespace velora
