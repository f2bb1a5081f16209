// Editing a builder's panel file in place: the file is theirs, so an edit
// touches only the lines it means to change, and a write keeps a backup and
// lands whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/panel/panel_config.h"

namespace talvor {

// Edits a panel file as bytes: only the lines an edit means to change are touched; every other byte
// (comments, blanks, key order, letter case, CRLF or LF as the file has, Latin-1, a missing final
// newline) stays as it was.
class PanelEdit {
 public:
  // Reads the file (throws PanelError naming the file on failure). Line numbers below are 1-based
  // lines of the file as read (the same numbers PanelGauge::line holds).
  static PanelEdit Read(const std::string& path);
  static PanelEdit FromBytes(std::string bytes, std::string file_name);
  // A gauge line's x, y and (when given) w, h rewritten; its number, its module!gauge text as
  // written and its fifth field are kept. Throws PanelError when `line` is no gauge line.
  void MoveGauge(int line, int x, int y, std::optional<int> w, std::optional<int> h);
  void RemoveGauge(int line);
  // A new gauge line in the window or canvas section `section` (as written, e.g. "Window03"), with
  // the next free gauge number of that section, after the section's last gauge line (or its last
  // key line). Returns the line number the new line has in Bytes().
  int AddGauge(const std::string& section, const std::string& module_and_gauge, int x, int y,
               std::optional<int> w, std::optional<int> h);
  // A gauge line moved to another section (new number there, same text and fifth field).
  int MoveGaugeToSection(int line, const std::string& section, int x, int y);
  // A new [WindowNN] with the next free number (no gap) and its title line in [Window Titles]
  // (created when the file has none); keys given as (key, value) in order. Returns "WindowNN".
  std::string AddWindow(const std::string& title, const std::vector<std::pair<std::string, std::string>>& keys);
  const std::string& Bytes() const;
  const std::string& OriginalBytes() const;
  // Lines of the result that differ from the original (for "what was written").
  std::vector<int> ChangedLines() const;
  // The line number `original_line` of the file as read has in Bytes() now; 0 once removed.
  int CurrentLine(int original_line) const;
  // The text of line `line` of Bytes() (1-based), without its line end.
  std::string LineText(int line) const;
  const std::string& FileName() const { return file_; }

  struct Written { std::string backup; std::vector<int> changed_lines; };
  // Writes Bytes() over `path` whole-or-nothing (temporary file in the same folder, then rename),
  // after making a backup beside it (`<file>.talvor-backup`; an existing older backup is never
  // overwritten: then `<file>.talvor-backup.2`, `.3`, ...). Refuses, throwing PanelChanged (a
  // PanelError), when the file on disk no longer holds OriginalBytes() (changed behind our back).
  // Nothing changed: nothing is written and `backup` is "".
  Written Write(const std::string& path) const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r" or "" (the last line of a file without a final newline)
    int original = 0;  // its number in the file as read; 0 for a line an edit added
    bool changed = false;
  };
  struct Span {
    size_t header = 0, end = 0;  // the section's header line and one past its last line, in lines_
  };

  std::string file_;
  std::string bom_;       // a UTF-8 byte-order mark the file starts with
  std::string newline_;   // the file's own line end, for the lines an edit adds
  std::string original_;
  std::string bytes_;
  std::vector<Line> lines_;

  size_t IndexOfOriginal(int line) const;
  size_t IndexOfGaugeLine(int line) const;
  std::optional<Span> FindSection(const std::string& name) const;
  std::optional<Span> SpanOf(size_t index) const;
  int NextGaugeNumber(const Span& span) const;
  size_t InsertAt(size_t index, std::string text);
  int PutMovedLine(const std::string& moved, const std::string& section);
  void Rebuild();
};

// The file on disk is no longer the one read: an edit would undo what changed it.
class PanelChanged : public PanelError {
 public:
  using PanelError::PanelError;
};

}  // namespace talvor
