/*
 * Stores typed settings as name=value lines of a string list and reads them back. The single-value
 * methods convert to or from text and go through ReadString and WriteString. Methods that handle
 * several keys mostly wrap their work in one Read or Change call, so that the keys are treated as
 * a unit. TConfigStringListList holds numbered sections under its own mutex, and the functions at
 * the end store enum sets as one on/off entry per member.
 */
#include "framework/config_string_list.h"

#include "framework/conversions.h"
#include "framework/enum_helpers.h"
#include "framework/persistent_storage.h"
#include "framework/regexpr.h"

namespace velora {

QString TConfigStringList::ReadStringLocked(const QString& key, const QString& def) {
  int index = Strings().IndexOfName(key);
  return index < 0 ? def : Strings().ValueAt(index);
}

QString TConfigStringList::ReadString(const QString& key, const QString& def) {
  return Read([&] { return ReadStringLocked(key, def); });
}

QString TConfigStringList::ReadPassword(const QString& key, const QString& def) {
  return DecodeBase64Value(ReadString(key, def));
}

int32_t TConfigStringList::ReadInteger(const QString& key, int32_t def) {
  // A missing key is read as empty text, which is no number, so missing and malformed entries
  // reach the default by the same path.
  return StrToIntSafe(ReadString(key, QString()), def);
}

float TConfigStringList::ReadFloat(const QString& key, float def) {
  return float(StrToFloatAnySepDef(ReadString(key, QString()), def));
}

bool TConfigStringList::ReadOnOff(const QString& key, bool def) {
  // The default is turned into text so that one comparison decides both cases. An entry that is
  // present but holds other text, even an empty one, reads as false although def may be true.
  QString text = ReadString(key, BoolToOnOff(def));
  return text == u"on" || text == u"true";
}

TColor TConfigStringList::ReadColor(const QString& key, TColor def) {
  return StrToColorDef(ReadString(key, QString()), def);
}

void TConfigStringList::ReadFont(const QString& fontID, TFontSpec& font) {
  // All four properties are read in one Read call, so a concurrent WriteFont cannot leave the font
  // half old and half new. An invalid number or colour keeps the current property, but an empty
  // stored name does replace the font's name.
  Read([&] {
    font.Name = ReadStringLocked(fontID + QStringLiteral("FontName"), font.Name);
    font.Size = StrToIntSafe(ReadStringLocked(fontID + QStringLiteral("FontSize"), QString()), font.Size);
    font.Style =
        StrToIntSafe(ReadStringLocked(fontID + QStringLiteral("FontStyle"), QString()), font.Style);
    font.Color =
        StrToColorDef(ReadStringLocked(fontID + QStringLiteral("FontColor"), QString()), font.Color);
  });
}

Ref<IStrings> TConfigStringList::ReadList(const QString& key) {
  Ref<IStrings> list = TStringsAdapter::Create();
  Read([&] {
    for (int i = 0;; ++i) {
      int index = Strings().IndexOfName(key + QString::number(i));
      // Only a missing key ends the list, not an empty value: with key0, key1 and key3 stored, the
      // result has two items, and "key1=" still counts as one.
      if (index < 0) break;
      list->Add(Strings().ValueAt(index));
    }
  });
  return list;
}

Ref<IStrings> TConfigStringList::ReadNameValueList(const QString& key1, const QString& key2) {
  Ref<IStrings> list = TStringsAdapter::Create();
  for (int i = 0;; ++i) {
    QString name = ReadString(key1 + QString::number(i), QString());
    // Unlike in ReadList, an empty name ends the list even if its key exists. A missing value key
    // merely gives an empty value.
    if (name.isEmpty()) break;
    list->SetValue(name, ReadString(key2 + QString::number(i), QString()));
  }
  return list;
}

Ref<IConfigValues> TConfigStringList::ReadValues(const QString& prefix) {
  Ref<TConfigStringList> values = Create();
  Read([&] {
    for (int i = 0; i < Strings().Count(); ++i) {
      QString name = Strings().NameAt(i);
      // With the prefix "Font", the entry "FontSize=10" becomes "Size=10". The result is a
      // separate list, so filling it does not alter the one being scanned.
      if (name.startsWith(prefix)) values->SetValue(name.mid(prefix.size()), Strings().ValueAt(i));
    }
  });
  return values;
}

Ref<IConfigValuesList> TConfigStringList::ReadSubSection(const QString& prefix) {
  Ref<TConfigStringListList> result = TConfigStringListList::Create();
  Read([&] {
    TVeloraRegExpr re;
    for (int n = 0;; ++n) {
      // For the prefix "Remote" and n = 1 the expression is "^Remote1_(.*)", which takes "Port"
      // from "Remote1_Port". The underscore keeps section 1 from also matching "Remote10_Port".
      Ref<TConfigStringList> section = Create();
      // The prefix goes in as written: it is part of the expression.
      re.SetExpression(QStringLiteral("^%1%2_(.*)").arg(prefix).arg(n));
      for (int i = 0; i < Strings().Count(); ++i) {
        re.SetInputString(Strings().NameAt(i));
        // WriteString keeps entries with empty values, so a section made up only of such entries
        // still counts and does not end the search below.
        if (re.Exec()) section->WriteString(re.Match(1), Strings().ValueAt(i));
      }
      if (section->GetCount() == 0) break;
      result->Add(section);
    }
  });
  return result;
}

void TConfigStringList::WriteString(const QString& key, const QString& value) {
  Change([&] {
    SetValue(key, value);
    // SetValue leaves no entry for an empty value, so the line is added by hand. Without it, a
    // later ReadString would return its default instead of the stored empty text.
    if (value.isEmpty()) Strings().Add(key + u'=');
  });
}

void TConfigStringList::WritePassword(const QString& key, const QString& value) {
  WriteString(key, EncodeBase64Value(value));
}

void TConfigStringList::WriteInteger(const QString& key, int32_t value) {
  WriteString(key, QString::number(value));
}

void TConfigStringList::WriteFloat(const QString& key, float value) {
  // Written with "." whatever the user's locale; readers take "." and ",".
  WriteString(key, FloatToStrGeneral(double(value)));
}

void TConfigStringList::WriteOnOff(const QString& key, bool value) {
  WriteString(key, BoolToOnOff(value));
}

void TConfigStringList::WriteColor(const QString& key, TColor value) {
  WriteString(key, ColorToHTMLColor(value));
}

void TConfigStringList::WriteFont(const QString& fontID, const TFontSpec& font) {
  // The writers called inside enter Change again on the same thread, so Change must go on allowing
  // nested calls.
  Change([&] {
    WriteString(fontID + QStringLiteral("FontName"), font.Name);
    WriteInteger(fontID + QStringLiteral("FontSize"), font.Size);
    WriteInteger(fontID + QStringLiteral("FontStyle"), font.Style);
    WriteColor(fontID + QStringLiteral("FontColor"), font.Color);
  });
}

void TConfigStringList::WriteList(const QString& key, const Ref<IStrings>& list) {
  // The source is copied out before Change begins, so it is not queried while this list is being
  // changed.
  std::vector<TStringList::TEntry> items = StringsEntries(list);
  Change([&] {
    for (size_t i = 0; i < items.size(); ++i) WriteString(key + QString::number(i), items[i].Text);
  });
}

void TConfigStringList::WriteNameValueList(const QString& key1, const QString& key2,
                                           const Ref<IStrings>& list) {
  std::vector<TStringList::TEntry> items = StringsEntries(list);
  Change([&] {
    for (size_t i = 0; i < items.size(); ++i) {
      const QString& text = items[i].Text;
      // Only the first "=" separates: "a=b=c" is stored as the name "a" and the value "b=c".
      qsizetype eq = text.indexOf(u'=');
      WriteString(key1 + QString::number(i), eq < 0 ? QString() : text.left(eq));
      WriteString(key2 + QString::number(i), eq < 0 ? QString() : text.mid(eq + 1));
    }
  });
}

// Merges into what is there: keys under the prefix that are absent from values keep their entries.
void TConfigStringList::WriteValues(const QString& prefix, const Ref<IConfigValues>& values) {
  std::vector<TStringList::TEntry> items = StringsEntries(values);
  Change([&] {
    for (const auto& item : items) {
      qsizetype eq = item.Text.indexOf(u'=');
      WriteString(prefix + (eq < 0 ? QString() : item.Text.left(eq)),
                  eq < 0 ? QString() : item.Text.mid(eq + 1));
    }
  });
}

void TConfigStringList::WriteSubSection(const QString& prefix, const Ref<IConfigValuesList>& values) {
  Change([&] {
    // A null list writes nothing. Sections numbered beyond the new count stay from earlier writes.
    for (int n = 0; values && n < values->GetCount(); ++n) {
      for (const auto& item : StringsEntries(values->GetItem(n))) {
        qsizetype eq = item.Text.indexOf(u'=');
        QString name = eq < 0 ? QString() : item.Text.left(eq);
        SetValue(QStringLiteral("%1%2_%3").arg(prefix).arg(n).arg(name),
                 eq < 0 ? QString() : item.Text.mid(eq + 1));
      }
    }
  });
}

void TConfigStringList::DeleteKey(const QString& key) {
  Change([&] {
    // Removes only the first entry of that name; if there is a duplicate, ReadString finds that
    // one afterwards. A missing key is ignored.
    int index = Strings().IndexOfName(key);
    if (index >= 0) Strings().Delete(index);
  });
}

Ref<IStrings> TConfigStringList::AsStrings() { return Clone(); }

int TConfigStringListList::GetCount() {
  std::lock_guard lock(mutex_);
  return int(items_.size());
}

// Hands out a shared reference, not a copy, so changes to the section are seen by every holder.
// The mutex guards the vector alone. If another thread deletes an item after GetCount, an index
// that was valid can still throw here.
Ref<IConfigValues> TConfigStringListList::GetItem(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= int(items_.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return items_[size_t(index)];
}

void TConfigStringListList::Add(const Ref<IConfigValues>& values) {
  std::lock_guard lock(mutex_);
  items_.push_back(values);
}

void TConfigStringListList::Delete(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= int(items_.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  items_.erase(items_.begin() + index);
}

void TConfigStringListList::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

}  // namespace velora

// The enumeration sets' on/off entries (enum_helpers.h) live here, beside the on/off form.
namespace velora {

void SetValueToConfigValues(const TEnumInfo& type, uint32_t bits, IConfigValues& config,
                            const QString& prefix, const QString& postfix, uint32_t filter) {
  // The flags are written as one group. The catch block closes it before rethrowing, so BeginWrite
  // and EndWrite stay balanced when a write fails.
  config.BeginWrite();
  try {
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap. The shift binds tighter
    // than "&": with filter 5 and bits 4, member 0 is written as off, member 2 as on, and member 1
    // is left alone.
    for (int i = 0; i < qMin(type.Count(), 32); ++i)
      if (filter >> i & 1u) config.WriteOnOff(prefix + type.Key(i) + postfix, bits >> i & 1u);
  } catch (...) {
    config.EndWrite();
    throw;
  }
  config.EndWrite();
}

// Each missing entry takes its own bit of def, while bits outside the filter come back as 0. With
// filter 3, def 6 and only member 0 stored as "on", the result is 3: bit 0 is read, bit 1 comes
// from def and bit 2 is dropped.
uint32_t ConfigValuesToSetValue(const TEnumInfo& type, IConfigValues& config, uint32_t def,
                                const QString& prefix, const QString& postfix, uint32_t filter) {
  uint32_t bits = 0;
  for (int i = 0; i < qMin(type.Count(), 32); ++i)
    if ((filter >> i & 1u) && config.ReadOnOff(prefix + type.Key(i) + postfix, def >> i & 1u))
      bits |= 1u << i;
  return bits;
}

Ref<IStrings> SetValueToConfigSection(const TEnumInfo& type, uint32_t bits, const QString& prefix,
                                      const QString& postfix, uint32_t filter) {
  Ref<TConfigStringList> section = TConfigStringList::Create();
  SetValueToConfigValues(type, bits, *section, prefix, postfix, filter);
  return section;
}

uint32_t ConfigSectionToSetValue(const TEnumInfo& type, const Ref<IConfigValues>& section,
                                 uint32_t def, const QString& prefix, const QString& postfix,
                                 uint32_t filter) {
  // A null section is read as an empty one, so each member within the filter takes its bit from
  // def.
  Ref<IConfigValues> values = section ? section : TConfigStringList::Create();
  return ConfigValuesToSetValue(type, *values, def, prefix, postfix, filter);
}

}  // namespace velora
