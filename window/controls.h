#pragma once
// The main window's numbered controls. Events name a control by its number,
// and the engine addresses controls by it.

#include "platform/toolkit/window_ops.h"
#include "texts/status_fields.h"

enum Control : int {
  ResultView = 0,
  TermLabel = 1,
  TermField = 2,
  TypesLabel = 3,
  TypesField = 4,
  PathLabel = 5,
  PathField = 6,
  ChooseButton = 7,
  StartButton = 8,
  ResultMenu = 9,
  StatusBar = 10,
};

// How a text shows in a status bar field.
inline constexpr int kBorderlessLeft = kBorderlessField;
inline constexpr int kBorderlessCentred = kBorderlessField | kCentredText;
