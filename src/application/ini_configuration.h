// The instance's configuration store: one ini file per category in the configuration folder, each
// read once into memory on first use and written back whole (UTF-8 with byte-order mark, CR LF)
// when the store is flushed or released. Values are addressed by (category, section, key) and
// every read names the default returned for a missing or unreadable value.
//
// Stored value forms (one text encoding under every typed value):
//   text      quoted when outer blanks would be lost; a text with a line break becomes
//             "**multiline**" + the comma text of its lines (read back with CR LF after each line)
//   integer   decimal ("$" and "0x" hexadecimal read too)
//   float     15 significant digits with "." ("," read too)
//   on/off    "on"/"off"; only "on" and "true" read as true
//   colour    "#RRGGBB", empty for no colour
//   password  "base64:" form; a file holding one is created readable by its owner only
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "framework/color.h"
#include "framework/config_string_list.h"
#include "framework/exception.h"
#include "framework/interface.h"

namespace velora {

class IStrings;

// The categories the program uses (scripts know them by these constant names).
inline const QString ccMain = QStringLiteral("Velora");
inline const QString ccGUI = QStringLiteral("gui");
inline const QString ccPreferences = QStringLiteral("preferences");
inline const QString ccPosition = QStringLiteral("position");
inline const QString ccPasswords = QStringLiteral("passwords");
inline const QString ccBASS = QStringLiteral("bass");
inline const QString ccDevices = QStringLiteral("devices");
inline const QString ccEncoder = QStringLiteral("encoder");
inline const QString ccRemote = QStringLiteral("remote");
inline const QString ccDatabase = QStringLiteral("database");
inline const QString ccLogging = QStringLiteral("logging");
inline const QString ccScripting = QStringLiteral("scripting");
inline const QString ccScreenObjects = QStringLiteral("screenobjects");
inline const QString ccLayout = QStringLiteral("layout");
inline const QString ccSkin = QStringLiteral("skin");
inline const QString ccDefaultDirectories = QStringLiteral("defaultdirectories");
inline const QString ccSerial = QStringLiteral("serial");
inline const QString ccDBServer = QStringLiteral("dbserver");
inline const QString ccDBImporter = QStringLiteral("dbimporter");
inline const QString ccMixdown = QStringLiteral("mixdown");
inline const QString ccCustom = QStringLiteral("custom");

// A configuration file that cannot be read or written, or a section or key that cannot be stored.
class EConfigurationError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EConfigurationError"); }
};

class IConfiguration : public virtual IInterface {
public:
  static constexpr const char* IID = "{76548E84-3866-4225-BBE5-091CBFD802E2}";

  // True when the category's file exists on disk (the copy in memory is not consulted).
  virtual bool ConfigExists(const QString& iCategory) = 0;
  // True when the section holds at least one key.
  virtual bool SectionExists(const QString& iCategory, const QString& iSection) = 0;

  virtual QString ReadString(const QString& iCategory, const QString& iSection, const QString& iKey,
                             const QString& iDefault) = 0;
  // The value of the last listed section that holds the key; the default when none does.
  virtual QString ReadStringEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                               const QString& iDefault) = 0;
  // The caller's default unchanged when the key is missing (not passed through the text encoding).
  virtual QString ReadStringSafe(const QString& iCategory, const QString& iSection, const QString& iKey,
                                 const QString& iDefault) = 0;
  virtual void WriteString(const QString& iCategory, const QString& iSection, const QString& iKey,
                           const QString& iValue) = 0;
  virtual int32_t ReadInteger(const QString& iCategory, const QString& iSection, const QString& iKey,
                              int32_t iDefault) = 0;
  virtual int32_t ReadIntegerEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                                int32_t iDefault) = 0;
  virtual void WriteInteger(const QString& iCategory, const QString& iSection, const QString& iKey,
                            int32_t iValue) = 0;
  virtual QString ReadPassword(const QString& iCategory, const QString& iSection, const QString& iKey,
                               const QString& iDefault) = 0;
  virtual void WritePassword(const QString& iCategory, const QString& iSection, const QString& iKey,
                             const QString& iValue) = 0;
  virtual float ReadFloat(const QString& iCategory, const QString& iSection, const QString& iKey,
                          float iDefault) = 0;
  virtual float ReadFloatEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                            float iDefault) = 0;
  virtual void WriteFloat(const QString& iCategory, const QString& iSection, const QString& iKey,
                          float iValue) = 0;
  virtual bool ReadOnOff(const QString& iCategory, const QString& iSection, const QString& iKey,
                         bool iDefault) = 0;
  virtual bool ReadOnOffEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                           bool iDefault) = 0;
  virtual void WriteOnOff(const QString& iCategory, const QString& iSection, const QString& iKey,
                          bool iValue) = 0;
  virtual TColor ReadColor(const QString& iCategory, const QString& iSection, const QString& iKey,
                           TColor iDefault) = 0;
  virtual TColor ReadColorEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                             TColor iDefault) = 0;
  virtual void WriteColor(const QString& iCategory, const QString& iSection, const QString& iKey,
                          TColor iValue) = 0;
  // The keys iFontID + "FontName", "FontSize", "FontStyle", "FontColor", each defaulting to the
  // font's current property.
  virtual void ReadFont(const QString& iCategory, const QString& iSection, const QString& iFontID,
                        TFontSpec& iFont) = 0;
  virtual void ReadFontEx(const QString& iCategory, const QStringList& iSections, const QString& iFontID,
                          TFontSpec& iFont) = 0;
  virtual void WriteFont(const QString& iCategory, const QString& iSection, const QString& iFontID,
                         const TFontSpec& iFont) = 0;

  // The section's lines (key=decoded value) in file order; empty when the section is missing.
  virtual Ref<IConfigValues> ReadSectionValues(const QString& iCategory, const QString& iSection) = 0;
  // Erases the section, then AppendSectionValues.
  virtual void WriteSectionValues(const QString& iCategory, const QString& iSection,
                                  const Ref<IStrings>& iValues) = 0;
  virtual void AppendSectionValues(const QString& iCategory, const QString& iSection,
                                   const Ref<IStrings>& iValues) = 0;
  // The decoded lines of all listed sections one after the other.
  virtual Ref<IStrings> ReadSectionValuesEx(const QString& iCategory, const QStringList& iSections) = 0;
  // Values of "Item0", "Item1" ... up to the first missing index.
  virtual Ref<IStrings> ReadSectionItems(const QString& iCategory, const QString& iSection) = 0;
  virtual void WriteSectionItems(const QString& iCategory, const QString& iSection,
                                 const Ref<IStrings>& iValues) = 0;
  virtual Ref<IStrings> GetSections(const QString& iCategory) = 0;
  virtual void EraseSection(const QString& iCategory, const QString& iSection) = 0;
  // Drops the category's copy (written first when changed) and deletes its file.
  virtual void EraseCategory(const QString& iCategory) = 0;
  // One entry per section iPrefix + "0", iPrefix + "1" ... up to the first number that has no
  // section in the file; a section without keys gives an empty entry and the read goes on.
  virtual Ref<IConfigValuesList> ReadMultiSectionValues(const QString& iCategory, const QString& iPrefix) = 0;
  // Replaces every section iPrefix + digits (exact case) by one section per entry, numbered from 0.
  virtual void WriteMultiSectionValues(const QString& iCategory, const QString& iPrefix,
                                       const Ref<IConfigValuesList>& iValues) = 0;
  virtual void DeleteKey(const QString& iCategory, const QString& iSection, const QString& iKey) = 0;
  // Writes every changed category file.
  virtual void Flush() = 0;
  // Drops every copy (changed ones are written first); the next use reads the files again.
  virtual void ReleaseAllFiles() = 0;
};

// The text encoding of stored values, shared by every typed read and write.
QString EncodeConfigText(const QString& text);
QString DecodeConfigText(const QString& stored);

// Creates the configuration folder (with its parents) readable by its owner only; an existing
// folder is narrowed to that. Raises EConfigurationError when it cannot be created.
void ForceConfigFolder(const QString& folder);

// A new store (TIniFileConfiguration) over `configFolder`; a trailing separator is added when
// missing. Releasing the last reference writes every changed category file.
Ref<IConfiguration> CreateIniFileConfiguration(const QString& configFolder);
// The file of a category: "ConfigRedirect" of the local settings when set, else the folder, the
// "ConfigAlias" name (default: the category) and ".ini".
QString ConfigCategoryFile(const QString& configFolder, const QString& category);

}  // namespace velora
