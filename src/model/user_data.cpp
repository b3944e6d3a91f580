/*
 * Adds begin and end hooks to a string list's update bracket and fills such a list from XML. The
 * hooks fire only at the outermost level, so a whole load reaches the owner as one change.
 */
#include "model/user_data.h"

#include "framework/xml_document.h"

namespace velora {

void TStringListEx::BeginUpdate() {
  TStringList::BeginUpdate();
  if (++updateDepth_ == 1 && OnBeginUpdate) OnBeginUpdate(*this);
}

// The base class closes its bracket first, so the hook runs after the list's own work is done.
// Calls must pair with BeginUpdate, or the depth does not return to 0 and the hook stays silent.
void TStringListEx::EndUpdate() {
  TStringList::EndUpdate();
  if (--updateDepth_ == 0 && OnEndUpdate) OnEndUpdate(*this);
}

void TUserDataStringList::LoadFromXML(const Ref<ISXMLNode>& iXML) {
  // The destructor closes the update on every way out, including the early return and an
  // exception.
  struct TBracket {
    TStringListEx& list;
    explicit TBracket(TStringListEx& l) : list(l) { list.BeginUpdate(); }
    ~TBracket() { list.EndUpdate(); }
  } bracket(*this);
  // Clearing comes before the null test, so a null node leaves an empty list.
  Clear();
  if (!iXML) return;
  static const QString kItem = QStringLiteral("Item");
  static const QString kName = QStringLiteral("Name");
  static const QString kValue = QStringLiteral("Value");
  Ref<ISXMLNodeList> items = iXML->GetChildNodes();
  for (int i = 0; i < items->GetCount(); ++i) {
    Ref<ISXMLNode> item = items->GetItem(i);
    if (!item->IsElement() || item->GetNodeName() != kItem) continue;
    Ref<ISXMLNode> name, value;
    Ref<ISXMLNodeList> parts = item->GetChildNodes();
    for (int j = 0; j < parts->GetCount(); ++j) {
      Ref<ISXMLNode> part = parts->GetItem(j);
      if (!part->IsElement()) continue;
      // A later element of the same name overwrites the earlier one, which is why the last one
      // counts.
      if (part->GetNodeName() == kName) name = part;
      else if (part->GetNodeName() == kValue) value = part;
    }
    if (!name || !value) continue;
    const QString nameText = name->GetNodeText();
    if (nameText.isEmpty()) continue;
    // Only the name must have text: "Mood" with an empty Value element gives the line "Mood=".
    Add(nameText + QLatin1Char('=') + value->GetNodeText());
  }
}

}  // namespace velora
