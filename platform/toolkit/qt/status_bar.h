#pragma once
// A status bar of fields laid side by side, each field at a fixed width or
// taking the rest; its texts align by tabs.

#include <QString>
#include <vector>

class QAccessibleInterface;
class QObject;
class QWidget;

QWidget* MakeStatusBar(QWidget* parent, const std::vector<int>& fieldWidths);
// Docks the bar to the parent's bottom edge over its full width and sets the
// fields' edges again.
void DockStatusBar(QWidget* bar);
int StatusBarHeight(QWidget* bar);
void SetStatusFieldText(QWidget* bar, int field, const QString& text, int appearance);
QString StatusFieldTextOf(QWidget* bar, int field);
QWidget* StatusFieldAt(QWidget* bar, int field);
// What assistive technology is told of the bar (a status bar) and of its
// fields (texts named by what they show); nullptr for any other object.
QAccessibleInterface* AccessibleStatusPart(QObject* object);
