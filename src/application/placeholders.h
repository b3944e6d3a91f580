// "%" placeholders in user-written templates: the system log file name, recording and export file
// names, stream titles, now-playing texts, e-mail subjects and bodies, action texts.
//
// Syntax: "%", optionally "^" (upper case the value), one non-blank letter, optionally an argument
// in braces ("%T{hh:nn}"). A "%" followed by a blank, or standing last, stays as it is; "%%" and
// letters without a meaning give nothing. The log expander also takes "+" signs after the "%":
// "%+b" is the title of the next item, "%++S{hh:nn}" the start of the one after it.
//
// The expanders return plain text. Every consumer escapes or parameterises it for its own context:
// a file name (the system log file: path separators in item fields stay, so the caller chooses the
// folder), a URL (percent-encoding), an SQL statement (bound parameters), a command line (one
// argument per value; a command template is split at ";" before it is expanded).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "framework/command_words.h"
#include "framework/instance_data.h"
#include "framework/time_values.h"

namespace velora {

// What the placeholders read of a playlist item. Playlist items implement it; the file letters
// ask IPlaceholderFileItem, the cue letter IPlaceholderCueableItem.
class IPlaceholderItem : public virtual IInterface {
public:
  virtual QString GetArtist() = 0;
  virtual QString GetTitle() = 0;
  virtual QString GetComment() = 0;
  virtual QString GetEndTypeText() = 0;
  virtual QString GetDatabaseID() = 0;
  virtual QString GetExternalID() = 0;
  virtual QString GetIconFileName() = 0;
  // The bytes of the inline icon; empty when the item has none.
  virtual QByteArray GetIconBytes() = 0;
  // The key ("Music") and the translated caption of the item type.
  virtual QString GetItemTypeKey() = 0;
  virtual QString GetItemTypeCaption() = 0;
  // The attribute's value; false when the item has no such attribute.
  virtual bool GetAttribute(const QString& iName, QString& iValue) = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetEffectivePlaybackDuration() = 0;
  virtual bool IsPlayable() = 0;
};

class IPlaceholderCueableItem : public virtual IPlaceholderItem {
public:
  // Seconds from the start of the item.
  virtual TTimeValue GetCuePosition(TCuePositionType iType) = 0;
};

class IPlaceholderFileItem : public virtual IPlaceholderItem {
public:
  virtual QString GetFilename() = 0;
  // The tag value named `iName`; empty when the file has none.
  virtual QString GetFileTagData(const QString& iName) = 0;
};

// The value of one placeholder letter. `iStartTime` is the time the item started (or is expected
// to start); letters that need an item give nothing without one.
QString ExpandDateTimePlaceholders(const Ref<IInterface>& iItem, const Ref<IInstanceData>& iInstance, QChar iLetter,
                                   const QString& iArgument, TTimeValue iDuration, TDateTime iTime,
                                   TDateTime iStartTime, const QString& iText);

// Applied to each placeholder's value (never to the template's own text) by consumers that put
// the result into a context with its own syntax.
using TPlaceholderEscape = std::function<QString(const QString& value)>;

// For file names: a value cannot add or climb folders (separators become "_", and a value that is
// "." or ".." becomes "_"); the folders written in the template stay.
QString EscapeFileNamePlaceholder(const QString& value);

// The general expander; callers without an item pass none, most pass the instance's corrected
// time and a duration of 0. `iText` is the value of "%g".
QString ExpandPlaceholders(const QString& iTemplate, const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iItem,
                           TTimeValue iDuration, TDateTime iTime, const QString& iText,
                           const TPlaceholderEscape& iEscape = {});

// An item's file name or address with its placeholders filled in at the instance's corrected
// time: what a placeholder takes from the item stays text inside the location (in an address it
// is percent-encoded, in a path it cannot add or climb folders).
QString ExpandLocationPlaceholders(const QString& iLocation, const Ref<IInstanceData>& iInstance,
                                  const Ref<IInterface>& iItem);

// One of the items a now-playing text may address, with the time it is expected to start.
struct TLoggingItem {
  Ref<IInterface> Item;
  TDateTime ExpectedStart = 0;
};

// The log interfaces' expander: entry 0 is the logged item (started iTime - iDuration), entry n
// the n-th item expected after it, addressed by n "+" signs. `iEscape` as for ExpandPlaceholders.
QString ExpandLogPlaceholders(const QString& iTemplate, const Ref<IInstanceData>& iInstance,
                              const std::vector<TLoggingItem>& iItems, TTimeValue iDuration, TDateTime iTime,
                              const QString& iText, const TPlaceholderEscape& iEscape = {});

// The file name of an imported playlist: the folder, the file name with "%B", "%2B", "%3B" (block)
// and "%N", "%2N", "%3N" (number) filled in, then the general placeholders.
QString ExpandImportFileName(const Ref<IInstanceData>& iInstance, const QString& iFolder, const QString& iFileName,
                             int iNumber, int iBlock, TDateTime iTime);

}  // namespace velora
