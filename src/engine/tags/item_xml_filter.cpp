/*
 * Loads a playlist item from XML but keeps its own actions, by cloning the start, stop and cue
 * actions before the load and putting them back after it.
 */
#include "engine/tags/item_xml_filter.h"

#include <vector>

#include "model/action_list.h"
#include "model/cue_data.h"
#include "model/playlist_item.h"

namespace velora {

void LoadUntrustedItemXML(IPlaylistItem& iItem, const Ref<ISXMLNode>& iElement, TFileImportOptions) {
  if (!iElement) throw Exception(QStringLiteral("The item data holds no XML element"));
  TUpdateScope update(iItem);
  const Ref<ISerializable> start = iItem.GetStartActions() ? iItem.GetStartActions()->Clone() : nullptr;
  const Ref<ISerializable> stop = iItem.GetStopActions() ? iItem.GetStopActions()->Clone() : nullptr;
  std::vector<Ref<ISerializable>> actionCues;
  Ref<ICueData> cues = iItem.IsCueable() ? iItem.GetCueData() : nullptr;
  if (cues)
    for (int i = 0; i < cues->GetCount(); ++i)
      if (std::dynamic_pointer_cast<IActionsCueDataItem>(cues->GetItem(i))) actionCues.push_back(cues->GetItem(i)->Clone());

  iItem.LoadFromXML(iElement);

  if (start) iItem.GetStartActions()->Assign(start);
  if (stop) iItem.GetStopActions()->Assign(stop);
  // Fetched again, since the load may change whether the item is cueable.
  cues = iItem.IsCueable() ? iItem.GetCueData() : nullptr;
  if (cues) {
    // Counts down because a deletion moves the later entries forward; counting up would skip the
    // one after it.
    for (int i = cues->GetCount() - 1; i >= 0; --i)
      if (std::dynamic_pointer_cast<IActionsCueDataItem>(cues->GetItem(i))) cues->Delete(i);
    for (const auto& cue : actionCues) cues->Add(cue);
  }
}

}  // namespace velora
