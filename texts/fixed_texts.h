#pragma once
// The system's own texts, in UTF-8 like every text inside the program.

inline constexpr char kPreparingText[] = "Bereite Suche vor";
inline constexpr char kLoadingText[] = "Varimo by Tolbrek - Lade";
inline constexpr char kFilesWithMatchesText[] = " Dateien mit Übereinstimmungen!";
inline constexpr char kStartCaption[] = "Suche starten";
inline constexpr char kStopCaption[] = "Suche stoppen";
inline constexpr char kStoppingText[] = "Stoppe Suchlauf";
// Instead of the count text when file handles or memory ran short.
inline constexpr char kShortOfHandlesText[] = "Suchlauf unvollständig - zu wenige Dateihandles";
inline constexpr char kShortOfMemoryText[] = "Suchlauf unvollständig - zu wenig Speicher";
inline constexpr char kChooseFolderInstruction[] = "Pfad wählen...";
