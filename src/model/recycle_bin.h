// The instance's recycle bin: the playlist of entries the playback controls removed, newest at the
// top. It keeps at most "RecycleBinSize" entries (section "Options" of the main category, default
// 100; 0 or less keeps all); after every change the entries beyond that fall out at the bottom.
#pragma once

#include "model/playlist.h"

namespace velora {

class IRecycleBinPlaylist : public virtual IPlaylist {
public:
  static constexpr const char* IID = "{8EE0CE0F-1778-4F73-ADE4-F09D34FF9CF2}";

  virtual int GetMaxSize() = 0;
  virtual void SetMaxSize(int iValue) = 0;
};

class TRecycleBinPlaylist : public TPlaylist, public virtual IRecycleBinPlaylist {
public:
  // Reads the size from the instance's configuration (100 without one).
  explicit TRecycleBinPlaylist(Ref<IInstanceData> instance);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetMaxSize() override { return GetLocked(fMaxSize); }
  // A smaller size drops the surplus at once.
  void SetMaxSize(int iValue) override;

protected:
  void DoUpdate() override;

private:
  int fMaxSize = 100;
};

}  // namespace velora
