#pragma once
// The result list: rows kept as their exact bytes, shown decoded as UTF-8 with
// replacement characters, since a path may hold any byte.

#include <QPoint>
#include <string>
#include <vector>

#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"

class QTreeView;
class QWidget;

QTreeView* MakeResultList(QWidget* parent, const std::vector<ListColumn>& columns);
void ClearListRows(QTreeView* view);
void AppendListRows(QTreeView* view, std::vector<RowTexts>&& rows);
int ListRowCount(QTreeView* view);
// Empty past the last row or column.
const std::string& ListRowText(QTreeView* view, int row, int column);
// The lowest selected row, or -1.
int SelectedListRow(QTreeView* view);
void SetListColumnWidth(QTreeView* view, int column, int width);
// The screen position just below the left end of the selected row, once that
// row is scrolled into view; the view's top-left corner when none is selected.
QPoint MenuPlaceUnderSelectedRow(QTreeView* view);
