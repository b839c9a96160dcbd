/*
 * Builds the query from the three input fields, and disables StartButton unless MayStartSearch
 * accepts that query and the test of its root.
 */
#include "window/query_fields.h"

#include "platform/toolkit/window_ops.h"
#include "window/controls.h"

SearchQuery QueryFromTheFields() {
  SearchQuery query =
      MakeQuery(GetControlText(TermField), GetControlText(TypesField), GetControlText(PathField));
  DisableControl(StartButton, !MayStartSearch(query, TestRoot(query.RootPath)));
  return query;
}
