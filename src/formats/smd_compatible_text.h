// SMD files as the tools in the wild write them, made into the text the
// exact reader reads: what the compatible reading of the format changes
// before the format's own rules apply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct TSMDCleanText {
  bool AsWritten = false;        // no line needs a change: read the file's own text, Text stays empty
  std::string Text;              // otherwise: the lines to read, each ended by LF,
  std::vector<int> SourceLines;  // and the 1-based line of the file each came from
  // The file's line for a line number of Text (1-based); past the last line,
  // the line after the file's last.
  int SourceLine(int cleanLine) const;
};

// Lines that are empty or blank, and lines whose first non-blank characters
// are "//", are left out; a "//" comment after other text is cut off (outside
// double quotes), and so are blanks at the end of a line. Keyword lines
// ("version", "nodes", "skeleton", "time", "triangles", "end",
// "vertexanimation", with their argument) match after trimming blanks and
// without regard to case and are written as the format spells them
// ("time 3"). A "vertexanimation" block is left out up to its "end".
// Line breaks are CR, LF or CR LF, as for the exact reader; a NUL ends the
// text. Never raises; allocates nothing when the text reads as written.
TSMDCleanText CleanSMDText(std::string_view text);

}  // namespace quillo
