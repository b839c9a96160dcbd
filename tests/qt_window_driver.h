#pragma once
// The Qt window driver's own means, for what the Qt GUI tests check beyond
// the window contract.

#include <QPoint>
#include <functional>

class QWidget;

// The centre of a row's first cell in the list's viewport.
QPoint RowCentre(int row);
// Once a popup or modal dialog is up (inside its own event loop), hands it to
// `act`, which must close it.
void WhenShown(std::function<void(QWidget*)> act);
