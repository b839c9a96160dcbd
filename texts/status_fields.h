#pragma once
// The fields of the status bar, which varimo-cli's progress line shows alike.

inline constexpr int kMessageField = 0;
inline constexpr int kProgressField = 1;
