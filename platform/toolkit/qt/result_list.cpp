#include "platform/toolkit/qt/result_list.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTreeView>
#include <algorithm>

#include "platform/toolkit/held_rows.h"
#include "platform/toolkit/qt/top_window.h"
#include "platform/toolkit/window_thread.h"

namespace {

class ResultRows : public QAbstractTableModel {
 public:
  ResultRows(QObject* parent, const std::vector<ListColumn>& columns)
      : QAbstractTableModel(parent) {
    for (const ListColumn& column : columns) {
      titles_.push_back(QString::fromUtf8(column.title));
    }
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) {
      return {};
    }
    return QString::fromUtf8(rows_[index.row()][index.column()]);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
      return {};
    }
    return titles_.value(section);
  }
  // Only the first column selects its row: a click beside it selects nothing.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) {
      return Qt::NoItemFlags;
    }
    return index.column() == 0 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
  }

  void Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
  }
  void Append(std::vector<RowTexts>&& rows) {
    if (rows.empty()) {
      return;
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (RowTexts& row : rows) {
      // Missing column texts are empty, surplus ones are dropped.
      row.resize(titles_.size());
      rows_.push_back(std::move(row));
    }
    endInsertRows();
  }
  const std::string& Text(int row, int column) const {
    static const std::string kNone;
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= static_cast<int>(titles_.size())) {
      return kNone;
    }
    return rows_[row][column];
  }

 private:
  QStringList titles_;
  std::vector<RowTexts> rows_;
};

// The view marks the focus on its current row; an empty list has none, so it
// marks its inside instead, or Tab into it would seem to go nowhere.
class ResultListView : public QTreeView {
 public:
  using QTreeView::QTreeView;

  // Fresh rows in a list that has the keyboard, or has it once the window
  // is active again (a search started or stopped from the list), select the
  // first, as a Tab into them does: otherwise the menu key's items would act
  // on no row, and Down would select the second.
  void SelectTheFirstOfFreshRows() {
    if (window()->focusWidget() == this && model()->rowCount({}) > 0 &&
        !selectionModel()->hasSelection()) {
      selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    }
  }

 protected:
  // Tabbed into, a list that has rows and no selected row selects the one
  // with the focus mark, the first in fresh results: the menu key's items then
  // act on a row at once, and Down goes on from it.
  void focusInEvent(QFocusEvent* event) override {
    QTreeView::focusInEvent(event);
    const bool byTab =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (!byTab || model()->rowCount({}) == 0 || selectionModel()->hasSelection()) {
      return;
    }
    const QModelIndex marked = currentIndex();
    selectionModel()->setCurrentIndex(
        marked.isValid() ? marked.siblingAtColumn(0) : model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect);
  }
  void paintEvent(QPaintEvent* event) override {
    QTreeView::paintEvent(event);
    if (!hasFocus() || model()->rowCount({}) > 0) {
      return;
    }
    QPainter painter(viewport());
    QStyleOptionFocusRect mark;
    mark.initFrom(this);
    mark.rect = viewport()->rect();
    mark.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &painter, this);
  }
};

ResultRows* Rows(QTreeView* view) {
  return static_cast<ResultRows*>(view->model());
}

}  // namespace

QTreeView* MakeResultList(QWidget* parent, const std::vector<ListColumn>& columns) {
  auto* view = new ResultListView(parent);
  view->setModel(new ResultRows(view, columns));
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(false);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QHeaderView* header = view->header();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  QStringList titles;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    header->resizeSection(static_cast<int>(i), columns[i].width);
    titles.push_back(QString::fromUtf8(columns[i].title));
  }
  // No label stands before the list; a screen reader names it by its columns.
  view->setAccessibleName(titles.join(QStringLiteral(", ")));
  return view;
}

void ClearListRows(QTreeView* view) {
  Rows(view)->Clear();
}

void AppendListRows(QTreeView* view, std::vector<RowTexts>&& rows) {
  const bool fresh = ListRowCount(view) == 0;
  Rows(view)->Append(std::move(rows));
  if (fresh) {
    static_cast<ResultListView*>(view)->SelectTheFirstOfFreshRows();
  }
}

int ListRowCount(QTreeView* view) {
  return Rows(view)->rowCount({});
}

const std::string& ListRowText(QTreeView* view, int row, int column) {
  return Rows(view)->Text(row, column);
}

int SelectedListRow(QTreeView* view) {
  int lowest = -1;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    if (lowest == -1 || index.row() < lowest) {
      lowest = index.row();
    }
  }
  return lowest;
}

void SetListColumnWidth(QTreeView* view, int column, int width) {
  QHeaderView* header = view->header();
  if (width != kAutosizeUseHeader) {
    header->resizeSection(column, width);
    return;
  }
  if (column != header->count() - 1) {
    view->resizeColumnToContents(column);
    return;
  }
  // The last column fills what the others leave of the inside width, and is
  // never narrower than its title.
  int others = 0;
  for (int i = 0; i < column; ++i) {
    others += header->sectionSize(i);
  }
  header->resizeSection(
      column, std::max(view->viewport()->width() - others, header->sectionSizeHint(column)));
}

QPoint MenuPlaceUnderSelectedRow(QTreeView* view) {
  const int row = SelectedListRow(view);
  if (row < 0) {
    return view->mapToGlobal(QPoint(0, 0));
  }
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  const QRect cell = view->visualRect(index);
  return view->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 1));
}

// The window operations on the result list.

void HandOverHeldRows() {
  HeldRows& held = RowsHeldByThisThread();
  if (held.rows.empty()) {
    return;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&held] {
        if (QTreeView* list = ListView(held.view)) {
          AppendListRows(list, std::move(held.rows));
        }
      },
      Qt::BlockingQueuedConnection);
  held.rows.clear();
}

void SetColumnWidth(int view, int column, int width) {
  if (QTreeView* list = ListView(view)) {
    SetListColumnWidth(list, column, width);
  }
}

void ClearRows(int view) {
  OnWindowThread([&] {
    if (QTreeView* list = ListView(view)) {
      ClearListRows(list);
    }
  });
}

void AddRow(int view, const RowTexts& columns) {
  if (!IsWindowThread()) {
    HoldRow(view, columns, HandOverHeldRows);
    return;
  }
  if (QTreeView* list = ListView(view)) {
    AppendListRows(list, {columns});
  }
}

int RowCount(int view) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? ListRowCount(list) : 0;
  });
}

int RowState(int view, int row) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list && row >= 0 && SelectedListRow(list) == row ? 1 : 0;
  });
}

std::string RowText(int view, int row, int column) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? ListRowText(list, row, column) : std::string();
  });
}

int CurrentRow(int view) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? SelectedListRow(list) : -1;
  });
}
