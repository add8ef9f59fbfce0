/*
 * Holds the shell help as one constant text and hands out a view of it. The limits, waiting times,
 * option forms and exit statuses in it are plain words tied to no constant, so a change of
 * behaviour elsewhere has to be carried into the text by hand.
 */
#include "help/shell_guide.h"

namespace gleaner {

namespace {

// A raw string, so backslashes and double quotes stand as they are shown. It ends at the first
// closing parenthesis directly followed by a double quote, so no line may hold that pair. The text
// starts right after the opening parenthesis, which avoids an empty first line.
constexpr std::string_view guideText = R"(On a Linux shell:
  Put the whole command text in single quotes, so that the shell leaves its
  backslashes, asterisks and double quotes alone:
      gleaner 'notes\*.txt "two words" -p'
  Without a double quote anywhere, the second word is taken as the phrase, the
  first is the name whole, and any later word must be an option:
      gleaner notes.txt hello -p
      gleaner 'my notes.txt' 'two words'
  Quote a pattern ('*.txt'): the names a shell expands it to are refused.
  Paths use backslashes; in the first word a / is a backslash too:
      gleaner ./sub/notes.txt hello
  After the first word a / starts the report file's path, so a phrase must
  not hold one unless a report file is meant:
      gleaner 'src\*.cpp "todo" /todo.txt'
  C: is the root of the file system and the current drive; GLEANER_DRIVES
  adds drives:  GLEANER_DRIVES='D=/mnt/data;E=/srv/old'
  Names are found without regard to letter case.
  GLEANER_THREADS=N sets how many threads read ahead (1 to 256; 1: none).
  -list.txt searches every file and pattern in list.txt, one per line; list
  lines take / as well as \, so a list made by find works as it is.
Output:
  On a terminal of at least 80x25 the results fill an 80x25 screen; elsewhere
  they are plain lines, written in chunks at most 100 ms late. NO_COLOR set to
  a non-empty value turns colours off.
  With // and standard error a terminal, a long run shows its progress on
  the terminal's last row until it ends.
  Ctrl+C stops the run at the next text on the screen or key wait; with //
  that may never come, so press Ctrl+C again to stop at once (the progress
  line says so).
Exit status:
  0 the search was done (found or not) or this help was shown; 2 the command
  was refused or failed (standard error says why when the screen does not);
  130 Ctrl+C; 141 the reader of standard output went away.
gleaner --version shows the version; man gleaner tells the rest.
)";

}  // namespace

// The view points into a string literal, so it stays valid for the whole run.
std::string_view shellGuide() { return guideText; }

}  // namespace gleaner
