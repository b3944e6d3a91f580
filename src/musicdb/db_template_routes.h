// The routes of the SQL backend that store the three kinds of scheduling template (hour, music
// and transition templates) and their assignment grids: per station and sub-playlist, which
// template applies on which weekday and hour under which condition.
#pragma once

namespace velora {

class TSQLDBBackend;
struct TDBRouteContext;

enum class TDBTemplateKind { Hour, Music, Transition };

namespace dbroutes {
void GetTemplates(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void PostTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void GetTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void PutTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void DeleteTemplate(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void GetTemplateAssignment(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
void PutTemplateAssignment(TDBTemplateKind kind, TSQLDBBackend& b, TDBRouteContext& c);
}  // namespace dbroutes

}  // namespace velora
