// One configuration section in memory: name=value entries with typed readers and writers, so
// that every configurable component stores its settings in the same text forms (the ini files
// and the XML of configuration objects hold exactly these texts):
//   string   the text                      password  "base64:" form (see EncodeBase64Value)
//   integer  decimal ("$"/"0x" read too)   float     15 significant digits, "." ("," read too)
//   on/off   "on"/"off" ("true" reads on)  colour    "#RRGGBB", empty for no colour
//   font     four keys                     list      key + index from 0, up to the first gap
//   sub-sections  prefix + n + "_" + key, n from 0 up to the first empty one
// Every reader falls back to its default for a missing or invalid entry.
#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/color.h"
#include "framework/strings.h"

namespace velora {

class IConfigValuesList;

// The four stored properties of a font; style bits 0..3 are bold, italic, underline, strike-out.
struct TFontSpec {
  QString Name;
  int Size = 0;  // points
  int Style = 0;
  TColor Color = clBlack;
};

class IConfigValues : public virtual IStrings {
public:
  static constexpr const char* IID = "{06660F55-2040-4B11-A8A7-5BA110A8B1C8}";

  // The value of the first entry named key; `def` only when there is no such entry.
  virtual QString ReadString(const QString& key, const QString& def) = 0;
  virtual QString ReadPassword(const QString& key, const QString& def) = 0;
  virtual int32_t ReadInteger(const QString& key, int32_t def) = 0;
  virtual float ReadFloat(const QString& key, float def) = 0;
  // True exactly for "on" and "true"; a missing entry gives `def`.
  virtual bool ReadOnOff(const QString& key, bool def) = 0;
  virtual TColor ReadColor(const QString& key, TColor def) = 0;
  // The keys fontID + "FontName", "FontSize", "FontStyle", "FontColor", each defaulting to the
  // font's current property.
  virtual void ReadFont(const QString& fontID, TFontSpec& font) = 0;
  // Values of key + "0", key + "1" ... up to the first missing index.
  virtual Ref<IStrings> ReadList(const QString& key) = 0;
  // name = key1 + i, value = key2 + i, up to the first empty name.
  virtual Ref<IStrings> ReadNameValueList(const QString& key1, const QString& key2) = 0;
  // The entries whose names start with prefix (case-sensitive), with the prefix removed.
  virtual Ref<IConfigValues> ReadValues(const QString& prefix) = 0;
  virtual Ref<IConfigValuesList> ReadSubSection(const QString& prefix) = 0;

  // An empty value leaves the entry "key=" at the end of the list.
  virtual void WriteString(const QString& key, const QString& value) = 0;
  virtual void WritePassword(const QString& key, const QString& value) = 0;
  virtual void WriteInteger(const QString& key, int32_t value) = 0;
  virtual void WriteFloat(const QString& key, float value) = 0;
  virtual void WriteOnOff(const QString& key, bool value) = 0;
  virtual void WriteColor(const QString& key, TColor value) = 0;
  virtual void WriteFont(const QString& fontID, const TFontSpec& font) = 0;
  // Item i under key + i; entries of higher indexes from earlier writes stay.
  virtual void WriteList(const QString& key, const Ref<IStrings>& list) = 0;
  virtual void WriteNameValueList(const QString& key1, const QString& key2,
                                  const Ref<IStrings>& list) = 0;
  virtual void WriteValues(const QString& prefix, const Ref<IConfigValues>& values) = 0;
  // Entry e of list n as prefix + n + "_" + e's name (entries with empty values are not written).
  virtual void WriteSubSection(const QString& prefix, const Ref<IConfigValuesList>& values) = 0;
  virtual void DeleteKey(const QString& key) = 0;
  // A copy as a plain string list.
  virtual Ref<IStrings> AsStrings() = 0;
};

// Several configuration sections, for example one per configured remote control.
class IConfigValuesList : public virtual IInterface {
public:
  static constexpr const char* IID = "{289C63A7-E4B6-4811-BF39-1CCED2BA9B36}";
  virtual int GetCount() = 0;
  // EListError outside 0 .. count - 1.
  virtual Ref<IConfigValues> GetItem(int index) = 0;
  virtual void Add(const Ref<IConfigValues>& values) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
};

class TConfigStringList : public TStringsAdapter, public IConfigValues {
public:
  using TStringsAdapter::TStringsAdapter;
  static Ref<TConfigStringList> Create() { return std::make_shared<TConfigStringList>(); }

  QString ReadString(const QString& key, const QString& def) override;
  QString ReadPassword(const QString& key, const QString& def) override;
  int32_t ReadInteger(const QString& key, int32_t def) override;
  float ReadFloat(const QString& key, float def) override;
  bool ReadOnOff(const QString& key, bool def) override;
  TColor ReadColor(const QString& key, TColor def) override;
  void ReadFont(const QString& fontID, TFontSpec& font) override;
  Ref<IStrings> ReadList(const QString& key) override;
  Ref<IStrings> ReadNameValueList(const QString& key1, const QString& key2) override;
  Ref<IConfigValues> ReadValues(const QString& prefix) override;
  Ref<IConfigValuesList> ReadSubSection(const QString& prefix) override;
  void WriteString(const QString& key, const QString& value) override;
  void WritePassword(const QString& key, const QString& value) override;
  void WriteInteger(const QString& key, int32_t value) override;
  void WriteFloat(const QString& key, float value) override;
  void WriteOnOff(const QString& key, bool value) override;
  void WriteColor(const QString& key, TColor value) override;
  void WriteFont(const QString& fontID, const TFontSpec& font) override;
  void WriteList(const QString& key, const Ref<IStrings>& list) override;
  void WriteNameValueList(const QString& key1, const QString& key2, const Ref<IStrings>& list) override;
  void WriteValues(const QString& prefix, const Ref<IConfigValues>& values) override;
  void WriteSubSection(const QString& prefix, const Ref<IConfigValuesList>& values) override;
  void DeleteKey(const QString& key) override;
  Ref<IStrings> AsStrings() override;

private:
  // ReadString with the lock already held.
  QString ReadStringLocked(const QString& key, const QString& def);
};

class TConfigStringListList : public IConfigValuesList {
public:
  static Ref<TConfigStringListList> Create() { return std::make_shared<TConfigStringListList>(); }
  int GetCount() override;
  Ref<IConfigValues> GetItem(int index) override;
  void Add(const Ref<IConfigValues>& values) override;
  void Delete(int index) override;
  void Clear() override;

private:
  std::mutex mutex_;
  std::vector<Ref<IConfigValues>> items_;
};

}  // namespace velora
