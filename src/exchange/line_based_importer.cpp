/*
 * Turns a text file into a playlist by decoding it to lines and handing them one at a time to
 * ProcessLine, which a derived format supplies. Both load entries end in ImportLines, which reads
 * the file, lets BeginFile reset the reader's position and then runs the loop inside a progress
 * scope and an update scope. AddWithHourRule compares each item with fLastHour, which is carried
 * from line to line, so BeginFile has to run before the first line. EAbort leaves the loop, while
 * another Exception raised by a line becomes an error item in the playlist.
 */
#include "exchange/line_based_importer.h"

#include <QStringDecoder>

#include "framework/document_files.h"
#include "framework/progress_indicator.h"
#include "framework/string_list.h"
#include "framework/text_encoding.h"
#include "framework/update_object.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {

QStringList ReadImportLines(const QString& iFilename, TImportTextEncoding iEncoding) {
  const QByteArray bytes = ReadRegularFile(iFilename);
  QString text;
  // The mark is cut off before decoding, three bytes for UTF-8 and two for UTF-16. Left in, it
  // would become an invisible first character, and a pattern anchored at the line start would miss
  // the first line.
  if (bytes.startsWith("\xEF\xBB\xBF"))
    text = QString::fromUtf8(bytes.mid(3));
  else if (bytes.startsWith("\xFF\xFE"))
    text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
  else if (bytes.startsWith("\xFE\xFF"))
    text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
  else
    text = iEncoding == TImportTextEncoding::UTF8 ? QString::fromUtf8(bytes) : DecodeUtf8OrLegacy(bytes);
  TStringList lines;
  lines.SetText(text);
  QStringList result;
  result.reserve(int(lines.Entries().size()));
  for (const auto& entry : lines.Entries()) result << entry.Text;
  return result;
}

// Since fIndicator is filled in either case, the loop can call through operator-> without a null
// check.
TImportProgress::TImportProgress(const Ref<IProgressIndicator>& iIndicator, int64_t iMax)
    : fIndicator(iIndicator ? iIndicator : std::make_shared<TDummyProgressIndicator>()) {
  fIndicator->SetMax(iMax);
  fIndicator->StartProgress();
}

TImportProgress::~TImportProgress() { fIndicator->StopProgress(); }

const TClassInfo& TLineBasedPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLineBasedPlaylistImporter, TBasePlaylistImporter>();
  return info;
}

Ref<IPlaylist> TLineBasedPlaylistImporter::DoLoadPlaylistFiltered(const QString& iFilename, int iHour, int iBlock,
                                                                  const Ref<IDatabase>& iReferenceDatabase,
                                                                  TFileImportTasks iTasks,
                                                                  const Ref<IProgressIndicator>& iProgressIndicator) {
  return ImportLines(iFilename, iHour, iBlock, iReferenceDatabase, iTasks, iProgressIndicator);
}

Ref<IPlaylist> TLineBasedPlaylistImporter::DoLoadPlaylist(const QString& iFilename,
                                                          const Ref<IDatabase>& iReferenceDatabase,
                                                          TFileImportTasks iTasks,
                                                          const Ref<IProgressIndicator>& iProgressIndicator) {
  // The -1 for the hour is what AddWithHourRule takes as "no filter", so fixed start times are set
  // on this path.
  return ImportLines(iFilename, -1, -1, iReferenceDatabase, iTasks, iProgressIndicator);
}

void TLineBasedPlaylistImporter::BeginFile(const Ref<IPlaylist>&, int, int, const Ref<IDatabase>&, TFileImportTasks) {
  // No real hour equals -1, so the first item added counts as the start of a new hour.
  fLastHour = -1;
  fLastBlock = -1;
  fCurrentHour = 0;
  fCurrentBlock = 1;
  fHaveContent = false;
}

void TLineBasedPlaylistImporter::AddWithHourRule(const Ref<IPlaylist>& iResult, const Ref<IPlaylistItem>& iItem,
                                                 int iItemHour, int iHourFilter) {
  // Items of hours 5, 5 and 6 without a filter: the first gets the fixed time 5/24, the second
  // stays as it is, the third gets 6/24 = 0.25. With a filter the hour is still remembered, but
  // the timing is left alone.
  if (iItemHour != fLastHour) {
    if (iHourFilter == -1) {
      TUpdateScope update(*iItem);
      iItem->SetTiming(timHard);
      iItem->SetFixTime(iItemHour / 24.0);
      iItem->SetCustomized(true);
    }
    fLastHour = iItemHour;
  }
  iResult->Add(iItem);
}

QStringList TLineBasedPlaylistImporter::CommaValues(const QString& iLine) {
  TStringList values;
  values.SetCommaText(iLine);
  QStringList result;
  for (const auto& entry : values.Entries()) result << entry.Text;
  return result;
}

Ref<IPlaylist> TLineBasedPlaylistImporter::ImportLines(const QString& iFilename, int iHour, int iBlock,
                                                       const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks,
                                                       const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IPlaylist> result = NewPlaylist();
  const QStringList lines = ReadImportLines(iFilename, GetEncoding());
  BeginFile(result, iHour, iBlock, iReferenceDatabase, iTasks);
  TImportProgress progress(iProgressIndicator, lines.size());
  // One update for the whole file: the playlist lays out its times once at the end, not after
  // every line.
  TUpdateScope update(*result);
  // The file and the time of the import head every line's context: formatting the time for each
  // line cost a twentieth of a line's lookup in the music database.
  const QString fileAndTime = FileAndTimeText();
  for (int index = 0; index < lines.size(); ++index) {
    const QString& line = lines[index];
    progress->SetCurrentItem(line);
    fCurrentContext = fileAndTime + QStringLiteral("\rLine %1\r").arg(index) + line;
    try {
      ProcessLine(line, result, iHour, iBlock, iTasks, progress.Get());
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      Ref<TErrorPlaylistItem> error = TErrorPlaylistItem::CreateWithMessage(GetInstance(), e.Message());
      error->SetComment(fCurrentContext);
      result->Add(error);
    }
    // Failed lines are counted too, so the steps add up to the maximum given at the start.
    progress->StepIt();
    if (progress->WasCanceled()) throw EAbort();
  }
  return result;
}

}  // namespace velora
