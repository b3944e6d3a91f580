/*
 * Writes a playlist either as an HTML page or as a text file with one templated line per item.
 * Both exporters collect their output in a string list and hand it to SaveLegacyTextFile in a
 * single call at the end. The HTML path settles the page title, puts it into the header text,
 * appends a table row per item and closes with the footer; item texts pass through EncodeHTMLText,
 * which looks characters up in an entity table built on first use. The text path fetches its
 * template from the configuration and expands it for each item while holding the playlist's read
 * scope.
 */
#include "exchange/printable_exports.h"

#include <QHash>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/placeholders.h"
#include "framework/conversions.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// The named character entities of HTML 4 (and "apos"), by code point.
const QHash<char16_t, QLatin1StringView>& Entities() {
  // Built once, on the first call, by the lambda that is invoked in place. The values are views of
  // string literals, which live as long as the program, so the table owns no text and its views
  // cannot dangle.
  static const QHash<char16_t, QLatin1StringView> table = [] {
    QHash<char16_t, QLatin1StringView> t;
    // The position in this list is the code: entry i stands for character 160 + i, so "nbsp" is
    // 160 and "eacute", entry 73, is 233. Inserting or removing a name shifts all that follow.
    static const char* const latin1[96] = {
        "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
        "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
        "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
        "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
        "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
        "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
        "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
        "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
        "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
    for (int i = 0; i < 96; ++i) t.insert(char16_t(160 + i), QLatin1StringView(latin1[i]));
    static const struct {
      char16_t code;
      const char* name;
    } others[] = {
        {34, "quot"},       {38, "amp"},       {39, "apos"},      {60, "lt"},         {62, "gt"},
        {338, "OElig"},     {339, "oelig"},    {352, "Scaron"},   {353, "scaron"},    {376, "Yuml"},
        {402, "fnof"},      {710, "circ"},     {732, "tilde"},    {913, "Alpha"},     {914, "Beta"},
        {915, "Gamma"},     {916, "Delta"},    {917, "Epsilon"},  {918, "Zeta"},      {919, "Eta"},
        {920, "Theta"},     {921, "Iota"},     {922, "Kappa"},    {923, "Lambda"},    {924, "Mu"},
        {925, "Nu"},        {926, "Xi"},       {927, "Omicron"},  {928, "Pi"},        {929, "Rho"},
        {931, "Sigma"},     {932, "Tau"},      {933, "Upsilon"},  {934, "Phi"},       {935, "Chi"},
        {936, "Psi"},       {937, "Omega"},    {945, "alpha"},    {946, "beta"},      {947, "gamma"},
        {948, "delta"},     {949, "epsilon"},  {950, "zeta"},     {951, "eta"},       {952, "theta"},
        {953, "iota"},      {954, "kappa"},    {955, "lambda"},   {956, "mu"},        {957, "nu"},
        {958, "xi"},        {959, "omicron"},  {960, "pi"},       {961, "rho"},       {962, "sigmaf"},
        {963, "sigma"},     {964, "tau"},      {965, "upsilon"},  {966, "phi"},       {967, "chi"},
        {968, "psi"},       {969, "omega"},    {977, "thetasym"}, {978, "upsih"},     {982, "piv"},
        {8194, "ensp"},     {8195, "emsp"},    {8201, "thinsp"},  {8204, "zwnj"},     {8205, "zwj"},
        {8206, "lrm"},      {8207, "rlm"},     {8211, "ndash"},   {8212, "mdash"},    {8216, "lsquo"},
        {8217, "rsquo"},    {8218, "sbquo"},   {8220, "ldquo"},   {8221, "rdquo"},    {8222, "bdquo"},
        {8224, "dagger"},   {8225, "Dagger"},  {8226, "bull"},    {8230, "hellip"},   {8240, "permil"},
        {8242, "prime"},    {8243, "Prime"},   {8249, "lsaquo"},  {8250, "rsaquo"},   {8254, "oline"},
        {8260, "frasl"},    {8364, "euro"},    {8465, "image"},   {8472, "weierp"},   {8476, "real"},
        {8482, "trade"},    {8501, "alefsym"}, {8592, "larr"},    {8593, "uarr"},     {8594, "rarr"},
        {8595, "darr"},     {8596, "harr"},    {8629, "crarr"},   {8656, "lArr"},     {8657, "uArr"},
        {8658, "rArr"},     {8659, "dArr"},    {8660, "hArr"},    {8704, "forall"},   {8706, "part"},
        {8707, "exist"},    {8709, "empty"},   {8711, "nabla"},   {8712, "isin"},     {8713, "notin"},
        {8715, "ni"},       {8719, "prod"},    {8721, "sum"},     {8722, "minus"},    {8727, "lowast"},
        {8730, "radic"},    {8733, "prop"},    {8734, "infin"},   {8736, "ang"},      {8743, "and"},
        {8744, "or"},       {8745, "cap"},     {8746, "cup"},     {8747, "int"},      {8756, "there4"},
        {8764, "sim"},      {8773, "cong"},    {8776, "asymp"},   {8800, "ne"},       {8801, "equiv"},
        {8804, "le"},       {8805, "ge"},      {8834, "sub"},     {8835, "sup"},      {8836, "nsub"},
        {8838, "sube"},     {8839, "supe"},    {8853, "oplus"},   {8855, "otimes"},   {8869, "perp"},
        {8901, "sdot"},     {8968, "lceil"},   {8969, "rceil"},   {8970, "lfloor"},   {8971, "rfloor"},
        {9001, "lang"},     {9002, "rang"},    {9674, "loz"},     {9824, "spades"},   {9827, "clubs"},
        {9829, "hearts"},   {9830, "diams"},
    };
    // These codes lie below 160 or above 255, so none of them replaces an entry of the first list.
    for (const auto& entry : others) t.insert(entry.code, QLatin1StringView(entry.name));
    return t;
  }();
  return table;
}

// The page around the rows. Each is written as one entry ending in a line break, so an empty
// line follows each in the file.
QString ResourceText(std::initializer_list<const char*> lines) {
  // The last line gets its line break too: three lines give three CR LF pairs.
  QString text;
  for (const char* line : lines) text += QLatin1StringView(line) + QStringLiteral("\r\n");
  return text;
}

const QString& HeaderResource() {
  // The title marker occurs twice, in the head and in the heading, and both are replaced on
  // export. The five col elements match the five cells of an item row in order: position, title
  // with artist, duration, ramps, end type. A cell added to the row needs a column here, as the
  // fixed table layout takes its widths from them.
  static const QString text = ResourceText({
      "<html>", "<head>", "<title>%PLAYLISTTITLE%</title>", "<style type=\"text/css\">",
      "body {", "  font-family: Arial;", "}", "",
      "span.itemtitle {", "  font-weight: bold;", "}", "",
      "tr.item {", "  border: 1px solid #808080;", "}", "",
      "td.itemduration {", "  text-align: right;", "}", "",
      "td.itemramp {", "  text-align: right;", "}", "",
      "td.itemending {", "  text-align: center;", "}", "",
      "table.playlist {", "  table-layout: fixed;", "  border-collapse: collapse;", "  border: 1px solid #808080;", "}",
      "</style>", "</head>", "<body>", "<h1>%PLAYLISTTITLE%</h1>", "<table class=\"playlist\" width=\"100%\">",
      "<colgroup>", "  <col width=\"1*\" />", "  <col width=\"8*\" />", "  <col width=\"3*\" />",
      "  <col width=\"2*\" />", "  <col width=\"1*\" />", "</colgroup>",
  });
  return text;
}

const QString& FooterResource() {
  static const QString text = ResourceText({"</table>", "</body>", "</html>"});
  return text;
}

}  // namespace

// Meant to be applied once to raw text: a second pass would turn "&amp;" into "&amp;amp;". An
// empty text gives an empty result.
QString EncodeHTMLText(const QString& iText) {
  const auto& entities = Entities();
  QString result;
  result.reserve(iText.size());
  // The loop header does not advance i; the blank branch moves past the whole run, the other
  // branch past one character.
  for (qsizetype i = 0; i < iText.size();) {
    const QChar c = iText[i];
    if (c == u' ') {
      // A blank, then "&nbsp;" and a blank by turns for the rest of the run.
      qsizetype run = 0;
      while (i < iText.size() && iText[i] == u' ') ++run, ++i;
      // Starting with a plain blank keeps a place where the browser may break the line. Four
      // blanks become blank, "&nbsp;", blank, "&nbsp;"; a single one stays as it is.
      for (qsizetype k = 0; k < run; ++k) result += k % 2 == 0 ? QStringLiteral(" ") : QStringLiteral("&nbsp;");
      continue;
    }
    ++i;
    const char16_t code = c.unicode();
    // A shortcut only: none of these characters has an entry in the table, so the look-up would
    // find nothing.
    const bool plain = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                       (code >= u'0' && code <= u'9') || code == u'_';
    // The look-up goes by UTF-16 unit. A character outside the basic plane arrives as two
    // surrogates, neither of which is in the table, so both halves pass unchanged and in order.
    auto entity = plain ? entities.end() : entities.find(code);
    if (entity != entities.end())
      result += u'&' + entity.value() + u';';
    else
      result += c;
  }
  return result;
}

const TClassInfo& THTMLPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<THTMLPlaylistExporter, TBasePlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("HTML")), ClassDescriptionAttribute(QStringLiteral("Printable HTML")),
       SupportsExtensionAttribute(QStringLiteral("html"))});
  return info;
}

void THTMLPlaylistExporter::SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                                         const Ref<IProgressIndicator>&) {
  QString title = iPlaylist->GetTitle();
  // An untitled playlist is named by its base time; a base time of 0 or less counts as not set and
  // gives the translated "Untitled". The encoding comes after this choice, so it covers all three
  // sources.
  if (title.isEmpty()) {
    const TDateTime baseTime = iPlaylist->GetBaseTime();
    title = baseTime > 0 ? FormatDateTimeEx(QStringLiteral("ddddd t"), baseTime) : Tr("Untitled");
  }
  const QString encodedTitle = EncodeHTMLText(title);
  // Replaces in a copy, because the header and footer texts are shared statics that must keep
  // their marker for the next export.
  auto resource = [&](const QString& text) { return QString(text).replace(QStringLiteral("%PLAYLISTTITLE%"), encodedTitle); };

  QStringList lines;
  lines << resource(HeaderResource());
  const int count = iPlaylist->GetCount();
  for (int i = 0; i < count; ++i) {
    Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
    // Filled by GetRemainingTimeText through its last argument; declared inside the loop, so each
    // row starts with an empty text.
    QString ramps;
    auto placeholderItem = Supports<IPlaceholderItem>(item);
    // An item that supports IPlaceholderItem supplies its own end type text; the others show the
    // plain end type.
    const QString endType = placeholderItem ? placeholderItem->GetEndTypeText() : item->GetEndType();
    GetRemainingTimeText(item, nullptr, QStringLiteral("nn:ss"), false, true, false, QStringLiteral("/"), ramps);
    // Each entry becomes a line of the page, and positions are shown from 1, so item 0 is row 1.
    // Title and artist are joined by concatenation, not by arg(), so a title containing "%1" is
    // kept literally. The duration is the effective playback duration, while the text exporter
    // below passes GetDuration to its template.
    lines << QStringLiteral("<tr class=\"item\">")
          << QStringLiteral("<td class=\"itemposition\">%1</td>").arg(i + 1) << QStringLiteral("<td>")
          << QStringLiteral("<span class=\"itemtitle\">") + EncodeHTMLText(item->GetTitle()) +
                 QStringLiteral("</span><br />")
          << QStringLiteral("<span class=\"itemartist\">") + EncodeHTMLText(item->GetArtist()) +
                 QStringLiteral("</span><br />")
          << QStringLiteral("</td>")
          << QStringLiteral("<td class=\"itemduration\">") +
                 EncodeHTMLText(FormatTimeValue(QStringLiteral("hh:nn:ss"), true,
                                                item->GetEffectivePlaybackDuration())) +
                 QStringLiteral("</td>")
          << QStringLiteral("<td class=\"itemramp\">") + ramps + QStringLiteral("</td>")
          << QStringLiteral("<td class=\"itemending\">") + endType + QStringLiteral("</td>")
          << QStringLiteral("</tr>");
  }
  lines << resource(FooterResource());
  // Nothing is written before this point, so an exception while the rows are built leaves an
  // existing file untouched.
  SaveLegacyTextFile(lines, iFilename);
}

const TClassInfo& TCustomTextPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCustomTextPlaylistExporter, TBasePlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("CustomText")), ClassDescriptionAttribute(QStringLiteral("Custom Text File")),
       SupportsExtensionAttribute(QStringLiteral("txt"))});
  return info;
}

void TCustomTextPlaylistExporter::SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                                               const Ref<IProgressIndicator>&) {
  // Stays empty if the instance offers no services or has no configuration, and is also the
  // default when the setting is missing. The list still gets one entry per item in that case.
  QString format;
  if (auto services = Supports<IInstanceServices>(GetInstance()))
    if (Ref<IConfiguration> config = services->GetConfig())
      format = config->ReadString(ccMain, QStringLiteral("CustomTextExport"), QStringLiteral("Format"), QString());
  QStringList lines;
  {
    // Held over the whole loop, so that the count, the items and the start times, which are looked
    // up by position, come from one state of the playlist. The block ends before the file is
    // saved, so other threads do not wait for the disk.
    TReadScope read(*iPlaylist);
    const int count = iPlaylist->GetCount();
    for (int i = 0; i < count; ++i) {
      Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
      lines << ExpandPlaceholders(format, GetInstance(), item, item->GetDuration(),
                                  iPlaylist->GetStartTime(i, sttCalculated), QString());
    }
  }
  SaveLegacyTextFile(lines, iFilename);
}

}  // namespace velora
