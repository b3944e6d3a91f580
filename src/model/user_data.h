// The storage behind an item's attribute map: plain name=value lines with hooks that tell the
// owning item when an update of the lines starts and ends, and the reader of the map's XML form
// (one "Item" element per entry with "Name" and "Value" children).
#pragma once

#include <atomic>
#include <functional>

#include "framework/interface.h"
#include "framework/string_list.h"

namespace velora {

class ISXMLNode;

// A string list that reports the start and the end of its update bracket: OnBeginUpdate when the
// outermost BeginUpdate opens it, OnEndUpdate after the outermost EndUpdate closed it (and after
// the list's own change notification). Code that brackets its changes through this class sees
// both hooks.
class TStringListEx : public TStringList {
public:
  using TNotifyEvent = std::function<void(TStringListEx& sender)>;

  TStringListEx() = default;
  // A copy holds the lines only: the hooks belong to the owner of the original.
  TStringListEx(const TStringListEx& other) : TStringList(other) {}
  TStringListEx& operator=(const TStringListEx& other) {
    TStringList::operator=(other);
    return *this;
  }

  void BeginUpdate();
  void EndUpdate();

  TNotifyEvent OnBeginUpdate;
  TNotifyEvent OnEndUpdate;

private:
  std::atomic<int> updateDepth_{0};
};

// The lines of an attribute map: each "name=value".
class TUserDataStringList : public TStringListEx {
public:
  // Replaces the lines by the map's XML form: per child "Item" (exact name), the text of its last
  // "Name" child and of its last "Value" child as one line "name=value"; an entry without a
  // "Value", or without a "Name" or with an empty one, is skipped. One update bracket for all.
  void LoadFromXML(const Ref<ISXMLNode>& iXML);
};

}  // namespace velora
