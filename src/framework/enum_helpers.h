// Enumerations that are stored or shown, and sets of them.
//
// Every such enumeration is declared with VELORA_ENUM, which gives the type its member-name
// prefix and the captions of its members in order (fewer captions than members is fine; the
// rest are shown by their keys):
//
//   VELORA_ENUM(TNewsContainerItemRole, "ncir",
//               (ncirOpener, ncirMusicBed, ncirBumper, ncirCloser),
//               ("Opener", "Music Bed", "Bumper", "Closer"))
//
// Members take ordinals 0, 1, 2 ... (no explicit values). The key of a member is its name without
// the prefix ("ncirMusicBed" -> "MusicBed"); it is what configuration and XML files store. The
// caption is the translated caption, or the key. VELORA_ENUM_DESCRIBED adds longer descriptions.
// A set of up to 32 members is a TSet<E>. The helpers:
//
//   TEnum<E>::ToKey / ToCaption / ToDescription / TryFromKey / FromKey / Keys / Captions
//   TEnumSet<TSet<E>>::ToString / FromString ("-", "All" or keys joined by ","),
//     ToConfigValues / FromConfigValues (one "on"/"off" key per member), ToPersistentArray ...
//
// Code that works on run-time type descriptions (persistence) uses TEnumInfo (DescribeEnum(E{}))
// and the non-generic routines below on set bits. Keys, captions and descriptions are computed on
// every call; callers that need them repeatedly keep the results.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "framework/interface.h"

namespace velora {

class IConfigValues;
class IPersistentArray;
class IStrings;

// The description of one enumeration type: prefix, member names, captions and descriptions.
class TEnumInfo {
public:
  // `memberList` is the source text of the members, "(aa, ab, ac)" or "aa, ab, ac".
  TEnumInfo(const char* typeName, const char* prefix, const char* memberList,
            std::initializer_list<const char*> captions,
            std::initializer_list<const char*> descriptions = {});

  const QString& TypeName() const { return typeName_; }
  const QString& Prefix() const { return prefix_; }
  int Count() const { return int(names_.size()); }
  // Member name by ordinal; empty outside the range.
  QString Name(int ordinal) const { return names_.value(ordinal); }

  // The name with as many leading characters dropped as the prefix has.
  QString Key(int ordinal) const;
  // The first member whose name equals prefix + key, ignoring case.
  bool TryKeyToOrdinal(const QString& key, int& ordinal) const;
  // The translated caption of the member, or its key when the type has fewer captions.
  QString Caption(int ordinal) const;
  // The translated description, or the caption when the type has fewer descriptions.
  QString Description(int ordinal) const;
  QStringList Keys() const;
  QStringList Captions() const;
  // Bits of the members that a set can hold (ordinals 0..31).
  uint32_t AllBits() const;

private:
  QString typeName_, prefix_;
  QStringList names_;
  // The keys by ordinal, and each key that no earlier member's name equals ignoring case, so that
  // a stored key (written by Key, hence exact) is found without a scan. Built once, never changed.
  QStringList keys_;
  QHash<QString, int> exactKeys_;
  std::vector<const char*> captions_, descriptions_;
};

#define VELORA_ENUM_UNPAREN(...) __VA_ARGS__
#define VELORA_ENUM_DESCRIBED(Type, Prefix, Members, Captions, Descriptions)                \
  enum Type : int { VELORA_ENUM_UNPAREN Members };                                            \
  inline const ::velora::TEnumInfo& DescribeEnum(Type) {                                      \
    static const ::velora::TEnumInfo info(#Type, Prefix, #Members,                            \
                                          {VELORA_ENUM_UNPAREN Captions},                     \
                                          {VELORA_ENUM_UNPAREN Descriptions});                \
    return info;                                                                              \
  }
#define VELORA_ENUM(Type, Prefix, Members, Captions) \
  VELORA_ENUM_DESCRIBED(Type, Prefix, Members, Captions, ())

// A set of members of E with ordinals 0..31; members beyond are never in a set.
template <class E>
class TSet {
public:
  using Element = E;
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E e : members) Include(e);
  }
  static constexpr TSet FromBits(uint32_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return Fits(e) && (bits_ >> int(e) & 1u); }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  constexpr TSet& Include(E e) {
    if (Fits(e)) bits_ |= 1u << int(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    if (Fits(e)) bits_ &= ~(1u << int(e));
    return *this;
  }
  friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.bits_ | b.bits_); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.bits_ & b.bits_); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.bits_ & ~b.bits_); }
  friend constexpr bool operator==(TSet a, TSet b) { return a.bits_ == b.bits_; }

private:
  static constexpr bool Fits(E e) { return int(e) >= 0 && int(e) < 32; }
  uint32_t bits_ = 0;
};

// ---- non-generic routines on type descriptions and set bits ----

inline QString GetEnumPrefix(const TEnumInfo& type) { return type.Prefix(); }
inline QString EnumValueToKey(const TEnumInfo& type, int ordinal) { return type.Key(ordinal); }
inline bool EnumKeyToValue(const TEnumInfo& type, const QString& key, int& ordinal) {
  return type.TryKeyToOrdinal(key, ordinal);
}
// The keys of the members in the set, in member order; `all` tells whether every member is in.
QStringList SetValueToKeys(const TEnumInfo& type, uint32_t bits, bool& all);
// Every member whose key is in the list (ignoring case); other entries are ignored.
uint32_t KeysToSetValue(const TEnumInfo& type, const QStringList& keys);
// The same as string lists (the list's own IndexOf finds the keys).
Ref<IStrings> SetValueToStrings(const TEnumInfo& type, uint32_t bits, bool& all);
uint32_t StringsToSetValue(const TEnumInfo& type, const Ref<IStrings>& keys);
// The keys of all members, in member order, as a new string list.
Ref<IStrings> KeysToIStrings(const TEnumInfo& type);
// "All" for every member, "-" for none, else the keys joined by ",".
QString SetValueToText(const TEnumInfo& type, uint32_t bits);
// "-" is empty and "All" every member (both exact); other texts are read as comma text of keys.
uint32_t TextToSetValue(const TEnumInfo& type, const QString& text);
// One on/off entry per member in `filter`, named prefix + key + postfix.
void SetValueToConfigValues(const TEnumInfo& type, uint32_t bits, IConfigValues& config,
                            const QString& prefix = {}, const QString& postfix = {},
                            uint32_t filter = ~0u);
// Each member in `filter` read from its on/off entry, with its presence in `def` as default;
// members outside the filter are never in the result.
uint32_t ConfigValuesToSetValue(const TEnumInfo& type, IConfigValues& config, uint32_t def,
                                const QString& prefix = {}, const QString& postfix = {},
                                uint32_t filter = ~0u);
// A new configuration section holding the on/off entries of SetValueToConfigValues.
Ref<IStrings> SetValueToConfigSection(const TEnumInfo& type, uint32_t bits, const QString& prefix,
                                      const QString& postfix, uint32_t filter);
// ConfigValuesToSetValue over a section read from the configuration (empty when missing).
uint32_t ConfigSectionToSetValue(const TEnumInfo& type, const Ref<IConfigValues>& section,
                                 uint32_t def, const QString& prefix, const QString& postfix,
                                 uint32_t filter);
// The keys of the members in `bits` and `filter` as strings of a tree array.
Ref<IPersistentArray> SetValueToPersistentArray(const TEnumInfo& type, uint32_t bits,
                                                uint32_t filter = ~0u);
// Every member in `filter` whose key is a string item of the array; other items are ignored.
uint32_t PersistentArrayToSetValue(const TEnumInfo& type, const Ref<IPersistentArray>& array,
                                   uint32_t filter = ~0u);

// ---- generic helpers ----

template <class E>
struct TEnum {
  static_assert(std::is_enum_v<E>, "Is not an enumeration");
  static const TEnumInfo& Info() { return DescribeEnum(E{}); }
  static QString ToKey(E value) { return Info().Key(int(value)); }
  static QString ToCaption(E value) { return Info().Caption(int(value)); }
  static QString ToDescription(E value) { return Info().Description(int(value)); }
  static bool TryFromKey(const QString& key, E& value) {
    int ordinal = 0;
    if (key.isEmpty() || !Info().TryKeyToOrdinal(key, ordinal)) return false;
    value = E(ordinal);
    return true;
  }
  static E FromKey(const QString& key, E def) {
    E value = def;
    return TryFromKey(key, value) ? value : def;
  }
  static int ToOrd(E value) { return int(value); }
  static E FromOrd(int ordinal) { return E(ordinal); }
  static QString GetPrefix() { return Info().Prefix(); }
  static int Count() { return Info().Count(); }
  static QStringList Keys() { return Info().Keys(); }
  static QStringList Captions() { return Info().Captions(); }
  static Ref<IStrings> KeysToIStrings() { return velora::KeysToIStrings(Info()); }
};

template <class S>
struct TEnumSet {
  using E = typename S::Element;
  static const TEnumInfo& Info() { return DescribeEnum(E{}); }
  static S AllValues() { return S::FromBits(Info().AllBits()); }
  static S NoValues() { return S(); }
  // The captions of the members in `filter`, in member order: line k stands for the k-th member
  // of the filter.
  static QStringList CaptionsFiltered(S filter) {
    QStringList out;
    for (int i = 0; i < Info().Count() && i < 32; ++i)
      if (filter.Contains(E(i))) out << Info().Caption(i);
    return out;
  }
  static QStringList Captions() { return CaptionsFiltered(AllValues()); }
  // The same into a caller's list (check-list boxes and sub-menus fill theirs this way).
  static void CaptionsToStringsFiltered(QStringList& strings, S filter) {
    strings = CaptionsFiltered(filter);
  }
  static void CaptionsToStrings(QStringList& strings) { strings = Captions(); }
  static QStringList Keys() { return Info().Keys(); }
  static Ref<IStrings> KeysToIStrings() { return velora::KeysToIStrings(Info()); }
  static Ref<IStrings> CaptionsToIStrings();
  static QString ToString(S value) { return SetValueToText(Info(), value.Bits()); }
  // `def` for an empty text; "All" every member, "-" none; else keys separated by "," and blanks.
  static S FromString(const QString& text, S def);
  static void ToConfigValuesFiltered(IConfigValues& config, S value, const QString& prefix,
                                     const QString& postfix, S filter) {
    SetValueToConfigValues(Info(), value.Bits(), config, prefix, postfix, filter.Bits());
  }
  static void ToConfigValues(IConfigValues& config, S value, const QString& prefix = {},
                             const QString& postfix = {}) {
    ToConfigValuesFiltered(config, value, prefix, postfix, AllValues());
  }
  static S FromConfigValuesFiltered(IConfigValues& config, S def, const QString& prefix,
                                    const QString& postfix, S filter) {
    return S::FromBits(
        ConfigValuesToSetValue(Info(), config, def.Bits(), prefix, postfix, filter.Bits()));
  }
  static S FromConfigValues(IConfigValues& config, S def, const QString& prefix = {},
                            const QString& postfix = {}) {
    return FromConfigValuesFiltered(config, def, prefix, postfix, AllValues());
  }
  // The same through the configuration (category, section): the entries are appended to the
  // section, entries of other keys stay. `Config` is the configuration interface
  // (AppendSectionValues, ReadSectionValues).
  template <class Config>
  static void ToConfigFiltered(Config& config, const QString& category, const QString& section,
                               S value, const QString& prefix, const QString& postfix, S filter) {
    config.AppendSectionValues(category, section,
                               SetValueToConfigSection(Info(), value.Bits(), prefix, postfix,
                                                       filter.Bits()));
  }
  template <class Config>
  static void ToConfig(Config& config, const QString& category, const QString& section, S value,
                       const QString& prefix = {}, const QString& postfix = {}) {
    ToConfigFiltered(config, category, section, value, prefix, postfix, AllValues());
  }
  template <class Config>
  static S FromConfigFiltered(Config& config, const QString& category, const QString& section,
                              S def, const QString& prefix, const QString& postfix, S filter) {
    return S::FromBits(ConfigSectionToSetValue(Info(), config.ReadSectionValues(category, section),
                                               def.Bits(), prefix, postfix, filter.Bits()));
  }
  template <class Config>
  static S FromConfig(Config& config, const QString& category, const QString& section, S def,
                      const QString& prefix = {}, const QString& postfix = {}) {
    return FromConfigFiltered(config, category, section, def, prefix, postfix, AllValues());
  }
  static Ref<IPersistentArray> ToPersistentArrayFiltered(S value, S filter) {
    return SetValueToPersistentArray(Info(), value.Bits(), filter.Bits());
  }
  static Ref<IPersistentArray> ToPersistentArray(S value) {
    return ToPersistentArrayFiltered(value, AllValues());
  }
  static S FromPersistentArrayFiltered(const Ref<IPersistentArray>& array, S filter) {
    return S::FromBits(PersistentArrayToSetValue(Info(), array, filter.Bits()));
  }
  static S FromPersistentArray(const Ref<IPersistentArray>& array) {
    return FromPersistentArrayFiltered(array, AllValues());
  }
};

// Splits a set text at "," followed by any blanks.
uint32_t KeyListToSetValue(const TEnumInfo& type, const QString& text);

// A new string list of the given texts.
Ref<IStrings> NewStringsFromList(const QStringList& texts);

template <class S>
Ref<IStrings> TEnumSet<S>::CaptionsToIStrings() {
  return NewStringsFromList(Captions());
}

template <class S>
S TEnumSet<S>::FromString(const QString& text, S def) {
  if (text.isEmpty()) return def;
  if (text == u"All") return AllValues();
  if (text == u"-") return NoValues();
  return S::FromBits(KeyListToSetValue(Info(), text));
}

}  // namespace velora
