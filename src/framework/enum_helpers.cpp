/*
 * Parses the source text of an enumeration's member list into name and key tables, and converts
 * sets of members between 32-bit masks and keys held in texts, string lists or persistent arrays.
 * The constructor fills the tables and the methods only read them. The set routines walk the
 * ordinals upwards through Key. Reading back ends in KeysToSetValue, except in StringsToSetValue,
 * which searches the given list itself; a key that matches no member sets no bit.
 */
#include "framework/enum_helpers.h"

#include <QRegularExpression>

#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"

namespace velora {

TEnumInfo::TEnumInfo(const char* typeName, const char* prefix, const char* memberList,
                     std::initializer_list<const char*> captions,
                     std::initializer_list<const char*> descriptions)
    : typeName_(QString::fromLatin1(typeName)),
      prefix_(QString::fromLatin1(prefix)),
      captions_(captions),
      descriptions_(descriptions) {
  QString list = QString::fromLatin1(memberList).trimmed();
  if (list.startsWith(u'(') && list.endsWith(u')')) list = list.mid(1, list.size() - 2);
  for (const QString& part : list.split(u',', Qt::SkipEmptyParts)) {
    QString name = part.trimmed();
    if (!name.isEmpty()) names_ << name;
  }
  for (int i = 0; i < names_.size(); ++i) {
    keys_ << names_[i].mid(prefix_.size());
    bool shadowed = false;
    for (int j = 0; j < i && !shadowed; ++j) shadowed = names_[j].compare(names_[i], Qt::CaseInsensitive) == 0;
    // The hash must give the same member as the scan in TryKeyToOrdinal, which takes the first
    // name equal ignoring case. With prefix "xx" and members xxAb, xxAB, the second is left out,
    // so "AB" misses the hash and the scan returns ordinal 0.
    if (!shadowed && !exactKeys_.contains(keys_.back())) exactKeys_.insert(keys_.back(), i);
  }
}

QString TEnumInfo::Key(int ordinal) const { return keys_.value(ordinal); }

bool TEnumInfo::TryKeyToOrdinal(const QString& key, int& ordinal) const {
  if (auto it = exactKeys_.constFind(key); it != exactKeys_.constEnd()) {
    ordinal = it.value();
    return true;
  }
  // Names of another length never equal the text ignoring case (every member name is an
  // identifier, and case folding keeps the length of the text): most texts that are no key (child
  // elements tried as cue position kinds, say) leave here without building the name.
  const qsizetype length = prefix_.size() + key.size();
  bool candidate = false;
  for (const QString& n : names_) candidate = candidate || n.size() == length;
  if (!candidate) return false;
  QString name = prefix_ + key;
  for (int i = 0; i < names_.size(); ++i)
    if (names_[i].size() == length && names_[i].compare(name, Qt::CaseInsensitive) == 0) {
      ordinal = i;
      return true;
    }
  return false;
}

QString TEnumInfo::Caption(int ordinal) const {
  if (ordinal >= 0 && ordinal < int(captions_.size())) return Tr(captions_[ordinal]);
  return Key(ordinal);
}

QString TEnumInfo::Description(int ordinal) const {
  if (ordinal >= 0 && ordinal < int(descriptions_.size())) return Tr(descriptions_[ordinal]);
  return Caption(ordinal);
}

QStringList TEnumInfo::Keys() const {
  QStringList out;
  for (int i = 0; i < Count(); ++i) out << Key(i);
  return out;
}

QStringList TEnumInfo::Captions() const {
  QStringList out;
  for (int i = 0; i < Count(); ++i) out << Caption(i);
  return out;
}

uint32_t TEnumInfo::AllBits() const {
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. Three members give (1 <<
  // 3) - 1 = 7.
  return Count() >= 32 ? ~0u : (1u << Count()) - 1u;
}

namespace {

// Bounds the loops below, so that no shift reaches 32; members from ordinal 32 on are skipped.
int SetMembers(const TEnumInfo& type) { return qMin(type.Count(), 32); }

}  // namespace

QStringList SetValueToKeys(const TEnumInfo& type, uint32_t bits, bool& all) {
  QStringList keys;
  // Stays true for a type without members, which is why SetValueToText also tests for an empty key
  // list and then writes "-".
  all = true;
  for (int i = 0; i < SetMembers(type); ++i) {
    if (bits >> i & 1u)
      keys << type.Key(i);
    else
      all = false;
  }
  return keys;
}

uint32_t KeysToSetValue(const TEnumInfo& type, const QStringList& keys) {
  uint32_t bits = 0;
  for (int i = 0; i < SetMembers(type); ++i)
    if (keys.contains(type.Key(i), Qt::CaseInsensitive)) bits |= 1u << i;
  return bits;
}

QString SetValueToText(const TEnumInfo& type, uint32_t bits) {
  bool all = false;
  QStringList keys = SetValueToKeys(type, bits, all);
  if (all && !keys.isEmpty()) return QStringLiteral("All");
  if (keys.isEmpty()) return QStringLiteral("-");
  return keys.join(u',');
}

uint32_t TextToSetValue(const TEnumInfo& type, const QString& text) {
  // Both words are matched exactly and before the text is split; "all" would be looked up as an
  // ordinary key.
  if (text == u"-") return 0;
  if (text == u"All") return type.AllBits();
  TStringList keys;
  keys.SetCommaText(text);
  QStringList list;
  for (const auto& entry : keys.Entries()) list << entry.Text;
  return KeysToSetValue(type, list);
}

// Blanks are dropped only after a comma: "Opener, Closer" yields both keys, while "Opener ,Closer"
// keeps a trailing blank on the first, which then matches nothing. "All" and "-" have no special
// meaning here; TEnumSet::FromString handles them before calling.
uint32_t KeyListToSetValue(const TEnumInfo& type, const QString& text) {
  static const QRegularExpression separator(QStringLiteral(", *"));
  return KeysToSetValue(type, text.split(separator));
}

Ref<IPersistentArray> SetValueToPersistentArray(const TEnumInfo& type, uint32_t bits,
                                                uint32_t filter) {
  Ref<IPersistentArray> array = CreatePersistentArray();
  // Bits 5 (ordinals 0 and 2) with filter 6 (ordinals 1 and 2) leave 4, so only the key of ordinal
  // 2 is added.
  for (int i = 0; i < SetMembers(type); ++i)
    if ((bits & filter) >> i & 1u) array->AddString(type.Key(i));
  return array;
}

uint32_t PersistentArrayToSetValue(const TEnumInfo& type, const Ref<IPersistentArray>& array,
                                   uint32_t filter) {
  QStringList keys;
  // A null array ends the loop at once and gives the empty set. The type is tested before
  // AsString, so null and non-string items are passed over.
  for (int i = 0; array && i < array->GetCount(); ++i) {
    Ref<IPersistentStorage> item = array->GetItem(i);
    if (item && item->GetType() == ptString) keys << item->AsString()->GetValue();
  }
  return KeysToSetValue(type, keys) & filter;
}

}  // namespace velora

namespace velora {

Ref<IStrings> NewStringsFromList(const QStringList& texts) { return TStringsAdapter::FromList(texts); }

Ref<IStrings> KeysToIStrings(const TEnumInfo& type) { return TStringsAdapter::FromList(type.Keys()); }

Ref<IStrings> SetValueToStrings(const TEnumInfo& type, uint32_t bits, bool& all) {
  return TStringsAdapter::FromList(SetValueToKeys(type, bits, all));
}

uint32_t StringsToSetValue(const TEnumInfo& type, const Ref<IStrings>& keys) {
  uint32_t bits = 0;
  for (int i = 0; keys && i < qMin(type.Count(), 32); ++i)
    if (keys->IndexOf(type.Key(i)) >= 0) bits |= 1u << i;
  return bits;
}

}  // namespace velora
