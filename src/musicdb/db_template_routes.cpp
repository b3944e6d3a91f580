/*
 * Serves the reading, creating, changing and deleting of stored templates and the reading and
 * replacing of assignment grids, with one set of functions for the three kinds. The kind passed in
 * picks the pair of tables and the object class; the rest is shared. An upload is loaded into a
 * template object, which is stored as XML in one column with name and description in columns
 * beside it, and a read goes the opposite way. The functions that change data ask for the manager
 * level before they touch the upload or the database.
 */
#include "musicdb/db_template_routes.h"

#include <limits>

#include "framework/conversions.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/xml_document.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {

struct TTemplateTables {
  const char* Templates;
  const char* Assignments;
};

// Transition leaves the switch and returns below it, so each path yields a pair, and without a
// default label a compiler can still warn about an enumerator that has no case.
TTemplateTables TablesOf(TDBTemplateKind kind) {
  switch (kind) {
    case TDBTemplateKind::Hour:
      return {"templates", "template_assignment"};
    case TDBTemplateKind::Music:
      return {"musictemplates", "musictemplate_assignment"};
    case TDBTemplateKind::Transition:
      break;
  }
  return {"transitiontemplates", "transitiontemplate_assignment"};
}

// A statement text with the kind's template table as %1 and its assignment table as %2.
QString TemplateSQL(TDBTemplateKind kind, const char* sql) {
  const TTemplateTables tables = TablesOf(kind);
  // The names are put into the text because an SQL parameter can stand for a value but not for a
  // table. They come from the fixed strings of TablesOf. A %3 passes through untouched, which
  // PutTemplateAssignment relies on.
  return QString::fromLatin1(sql)
      .replace(QStringLiteral("%1"), QLatin1String(tables.Templates))
      .replace(QStringLiteral("%2"), QLatin1String(tables.Assignments));
}

Ref<ISerializable> NewTemplateObject(TDBTemplateKind kind, const Ref<IInstanceData>& instance) {
  switch (kind) {
    case TDBTemplateKind::Hour:
      return CreateObject<TDBTemplate>(instance);
    case TDBTemplateKind::Music:
      return CreateObject<TDBMusicTemplate>(instance);
    case TDBTemplateKind::Transition:
      break;
  }
  return CreateObject<TDBTransitionTemplate>(instance);
}

// The ID setter is reached through the interface of each kind, so these are tried in turn; an
// object with none of them is left as it is.
void SetTemplateID(const Ref<ISerializable>& object, const QString& id) {
  if (auto hour = std::dynamic_pointer_cast<IDBTemplate>(object))
    hour->SetID(id);
  else if (auto music = std::dynamic_pointer_cast<IDBMusicTemplate>(object))
    music->SetID(id);
  else if (auto transition = std::dynamic_pointer_cast<IDBTransitionTemplate>(object))
    transition->SetID(id);
}

// Keys of the answers and at the same time field names in the PersistentClass tables of the three
// template classes, where GetField and SetField look them up.
const QString kTplName = QStringLiteral("Name");
const QString kTplDescription = QStringLiteral("Description");

// The answer form of a template: its saved tree with the ID, which the object does not store.
Ref<IPersistentStorage> TemplateAnswer(const Ref<ISerializable>& object, const QString& id) {
  SetTemplateID(object, id);
  auto tree = object->Save(0);
  tree->AsObject()->SetString(QStringLiteral("ID"), id);
  return tree;
}

// The template of an object upload; an ID in it means nothing (the path or the new row decides).
Ref<ISerializable> UploadedTemplate(TDBTemplateKind kind, TSQLDBBackend& b,
                                    const TDBRouteContext& c) {
  c.RequireUploadDocument(ptObject);
  auto object = NewTemplateObject(kind, b.GetInstance());
  object->Load(c.Request.UploadDocument);
  return object;
}

// Serves both the INSERT of PostTemplate and the UPDATE of PutTemplate, so the two statements must
// use these three parameter names. Name and description are stored in the XML and in columns as
// well, which lets GetTemplates list and sort without reading XML.
void BindTemplateColumns(const Ref<ISQLPreparedStatement>& statement,
                         const Ref<ISerializable>& object) {
  statement->SetStringByName(QStringLiteral("name"), object->GetField(kTplName).toString());
  statement->SetStringByName(QStringLiteral("description"),
                             object->GetField(kTplDescription).toString());
  statement->SetMemoByName(QStringLiteral("xmldata"), object->GetXML(false));
}

// -1 for a parameter that is empty or no number.
int32_t IntParamOrNone(const TDBRouteContext& c, const QString& name) {
  int32_t value = 0;
  return TryStrToInt(c.Param(name), value) ? value : -1;
}

// A 32-bit member of an assignment entry: 0 when absent; a number or decimal text otherwise.
int32_t AssignmentInt(const Ref<IPersistentObject>& entry, const QString& name) {
  auto node = entry->FindValue(name);
  if (!node || node->GetType() == ptNull) return 0;
  if (node->GetType() == ptNumber) {
    auto number = node->AsNumber();
    const double value = number->GetValue();
    // The range is tested on the double before the cast below, which could otherwise wrap:
    // 4294967296 is a whole number but would become 0. 3.5 is refused too, while 3 and the text
    // "3" both give 3.
    if (!number->IsInteger() || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
      throw EConvertError(
          QStringLiteral("'%1' is not a valid integer value").arg(node->AsJSon(false, true)));
    return int32_t(number->GetIntValue());
  }
  const QString text = entry->FindString(name, {});
  int32_t value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

}  // namespace

namespace dbroutes {

void GetTemplates(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  // SQLite compares text by its bytes unless told otherwise, which would list "b" after "Z". The
  // suffix can simply be appended because ORDER BY ends the statement. The other dialects sort by
  // their own collation.
  const QString collate =
      b.Dialect() == kDialectSQLite ? QStringLiteral(" COLLATE NOCASE") : QString();
  auto rows =
      b.GetConnection()
          ->PrepareStatement(
              TemplateSQL(kind, "SELECT idx, name, description FROM %1 ORDER BY name") + collate)
          ->ExecuteQueryPrepared();
  auto list = CreatePersistentArray();
  while (rows->Next()) {
    auto entry = list->AddObject();
    entry->SetString(QStringLiteral("ID"), rows->GetString(1));
    entry->SetString(kTplName, rows->GetString(2));
    entry->SetString(kTplDescription, rows->GetString(3));
  }
  c.Answer = list;
}

void PostTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  auto object = UploadedTemplate(kind, b, c);
  // The key column is named so that ExecuteInsert can hand back the idx of the new row, which
  // becomes the ID in the answer.
  auto insert = b.PrepareInsert(
      QStringLiteral("idx"),
      TemplateSQL(
          kind,
          "INSERT INTO %1 (name, description, xmldata) VALUES (:name, :description, :xmldata)"));
  BindTemplateColumns(insert, object);
  c.Answer = TemplateAnswer(object, QString::number(b.ExecuteInsert(insert)));
}

void GetTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  auto query = b.GetConnection()->PrepareStatement(
      TemplateSQL(kind, "SELECT name, description, xmldata FROM %1 WHERE idx=:idx"));
  query->SetIntByName(QStringLiteral("idx"), DBIntArgument(c.Arg(1)));
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) throw EMessage(QStringLiteral("Invalid ID: %1").arg(c.Arg(1)));
  auto object = NewTemplateObject(kind, b.GetInstance());
  object->LoadFromXML(CreateXMLDocFromXML(rows->GetMemo(3))->GetDocumentElement());
  // The columns name the template, whatever its stored text says.
  object->SetField(kTplName, rows->GetString(1));
  object->SetField(kTplDescription, rows->GetString(2));
  c.Answer = TemplateAnswer(object, c.Arg(1));
}

void PutTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  auto object = UploadedTemplate(kind, b, c);
  auto update = b.GetConnection()->PrepareStatement(TemplateSQL(
      kind, "UPDATE %1 SET name=:name, description=:description, xmldata=:xmldata WHERE idx=:idx"));
  BindTemplateColumns(update, object);
  update->SetIntByName(QStringLiteral("idx"), DBIntArgument(c.Arg(1)));
  update->ExecuteUpdatePrepared();
}

void DeleteTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  const int64_t idx = DBIntArgument(c.Arg(1));
  // The assignments go first, so that between the two statements none of them names a template
  // that is gone.
  for (const char* sql : {"DELETE FROM %2 WHERE template=:idx", "DELETE FROM %1 WHERE idx=:idx"}) {
    auto statement = b.GetConnection()->PrepareStatement(TemplateSQL(kind, sql));
    statement->SetIntByName(QStringLiteral("idx"), idx);
    statement->ExecuteUpdatePrepared();
  }
}

void GetTemplateAssignment(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  // -1 stands for no filter: day=3 without an hour returns the whole of weekday 3. The filter is
  // applied to the rows below and not in the statement.
  const int32_t day = IntParamOrNone(c, QStringLiteral("day"));
  const int32_t hour = IntParamOrNone(c, QStringLiteral("hour"));
  // The join leaves out assignments whose template does not exist, and DISTINCT folds identical
  // rows into one. MySQL accepts the reserved word unquoted here because it follows the qualifier
  // "ta.".
  auto query = b.GetConnection()->PrepareStatement(TemplateSQL(
      kind,
      "SELECT DISTINCT ta.condition, ta.weekday, ta.hour, ta.template FROM %2 ta JOIN %1 t ON "
      "t.idx=ta.template WHERE ta.station=:station AND ta.subplaylist=:subplaylist"));
  query->SetIntByName(QStringLiteral("station"), c.Station);
  query->SetIntByName(QStringLiteral("subplaylist"), DBIntArgument(c.Arg(1)));
  auto rows = query->ExecuteQueryPrepared();
  auto list = CreatePersistentArray();
  while (rows->Next()) {
    const int64_t rowDay = rows->GetInt(2), rowHour = rows->GetInt(3);
    if ((day != -1 && day != rowDay) || (hour != -1 && hour != rowHour)) continue;
    auto entry = list->AddObject();
    entry->SetString(QStringLiteral("Condition"), rows->GetString(1));
    entry->SetInteger(QStringLiteral("Day"), rowDay);
    entry->SetInteger(QStringLiteral("Hour"), rowHour);
    entry->SetString(QStringLiteral("Template"), rows->GetString(4));
  }
  c.Answer = list;
}

void PutTemplateAssignment(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c) {
  c.RequireUserLevel(ulManager);
  c.RequireUploadDocument(ptArray);
  const int64_t subPlaylist = DBIntArgument(c.Arg(1));
  // The upload replaces the whole grid of this station and sub-playlist, so the old rows go first
  // and an empty array just clears the grid. Other stations and sub-playlists are not affected.
  auto remove = b.GetConnection()->PrepareStatement(
      TemplateSQL(kind, "DELETE FROM %2 WHERE station=:station AND subplaylist=:subplaylist"));
  remove->SetIntByName(QStringLiteral("station"), c.Station);
  remove->SetIntByName(QStringLiteral("subplaylist"), subPlaylist);
  remove->ExecuteUpdatePrepared();
  // "condition" is a reserved word on MySQL.
  const QString condition =
      b.Dialect() == kDialectMySQL ? QStringLiteral("`condition`") : QStringLiteral("condition");
  auto insert = b.GetConnection()->PrepareStatement(
      TemplateSQL(
          kind,
          "INSERT INTO %2 (station, subplaylist, %3, weekday, hour, template) VALUES (:station, "
          ":subplaylist, :condition, :weekday, :hour, :template)")
          .replace(QStringLiteral("%3"), condition));
  auto entries = c.Request.UploadDocument->AsArray();
  for (int i = 0, n = entries->GetCount(); i < n; ++i) {
    auto entry = entries->GetItem(i)->AsObject();
    // The statement is prepared once, and every parameter is bound anew for each entry, so nothing
    // is carried over from the entry before.
    insert->SetIntByName(QStringLiteral("station"), c.Station);
    insert->SetIntByName(QStringLiteral("subplaylist"), subPlaylist);
    insert->SetStringByName(QStringLiteral("condition"),
                            entry->FindString(QStringLiteral("Condition"), {}));
    // An entry without Day or Hour is stored with 0 there, not with the -1 that means "no filter"
    // when reading.
    insert->SetIntByName(QStringLiteral("weekday"), AssignmentInt(entry, QStringLiteral("Day")));
    insert->SetIntByName(QStringLiteral("hour"), AssignmentInt(entry, QStringLiteral("Hour")));
    insert->SetIntByName(QStringLiteral("template"),
                         DBIntArgument(entry->FindString(QStringLiteral("Template"), {})));
    insert->ExecuteUpdatePrepared();
  }
}

}  // namespace dbroutes

}  // namespace velora
