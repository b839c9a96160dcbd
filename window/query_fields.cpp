#include "window/query_fields.h"

#include "platform/toolkit/window_ops.h"
#include "search/query.h"
#include "window/controls.h"

void RebuildQuery() {
  Query =
      MakeQuery(GetControlText(TermField), GetControlText(TypesField), GetControlText(PathField));
  DisableControl(StartButton, !MayStartSearch(Query, TestRoot(Query.RootPath)));
}
