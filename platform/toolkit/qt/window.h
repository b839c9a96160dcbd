#pragma once
// The main window as Qt widgets: shared by the platform's Qt files, and by the
// GUI tests, which drive the real widgets.

#include <QString>
#include <string>

#include "platform/toolkit/raised_events.h"
#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_thread.h"

class QWidget;

// The top window, or nullptr before it exists.
QWidget* TopWindow();
// The widget behind a control number (the popup menu included), or nullptr.
QWidget* ControlWidget(int control);

// What a status field holds: its text as shown, with the tabs that align it.
QString StatusFieldText(int field);
// The status bar's widget for one field.
QWidget* StatusFieldWidget(int field);
