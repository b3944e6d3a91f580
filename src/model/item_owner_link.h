// The link from a part an item owns (its icon, its cue data) back to the item, which the part marks
// changed whenever it changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace velora {

class TInstanceObject;
class TPlaylistItem;

class TItemOwnerLink {
public:
  // Made by the item when it makes the part, once the item is shared.
  explicit TItemOwnerLink(TPlaylistItem* owner);
  // The item's destructor cuts the link; the part may outlive the item (a copy of it held elsewhere).
  void Release() { fOwner.store(nullptr, std::memory_order_release); }
  // Marks the item changed, unless it is gone or on its way out. The part changes on whichever
  // thread changes it, a message to its queue included, while the last other reference to the item
  // may be dropped on another: the item is called only while a reference taken here holds it, as
  // its destruction (which rewrites the object's virtual table pointers class by class) must never
  // overlap a call into it. An item that is not shared is used by one thread only: it is called
  // directly, until its destructor cuts the link.
  void MarkChanged(uint32_t bits);

private:
  std::atomic<TPlaylistItem*> fOwner;
  std::weak_ptr<TInstanceObject> fShared;
  bool fWasShared;
};

}  // namespace velora
