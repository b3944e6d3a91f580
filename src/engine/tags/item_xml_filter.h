// Item data found inside audio files (a downloaded or imported file's tag) is untrusted: it may
// change what the item shows and how it is cued, but never what it runs.
#pragma once

#include "application/factory.h"
#include "framework/xml_document.h"

namespace velora {

class IPlaylistItem;

// Loads the item from stored XML; the item's start and stop actions and its action cue entries
// stay what they were (entries the XML brings are dropped).
void LoadUntrustedItemXML(IPlaylistItem& iItem, const Ref<ISXMLNode>& iElement, TFileImportOptions iOptions);

}  // namespace velora
