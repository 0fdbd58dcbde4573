// Where the caret's character and word moves take it in a note, as Qt's
// text boxes take it: a character is what a reader sees as one (a letter
// with its marks, an emoji of several code points); a word ends at white
// space or where a run of punctuation (WordSeparator) begins or ends. A
// paragraph's end, before its line break, is a place of its own: a move from
// there goes over the break, to the next paragraph's start, and back.
//
// Positions are UTF-16 offsets into the whole note. Only Qt Core is needed
// (its grapheme rules), so the moves are tested by tables of their own.
#pragma once

#include "textstore.h"

namespace notebox {

// The punctuation at which Qt's text boxes end a word.
bool WordSeparator(char16_t c);

// The place a character before or after: over a whole grapheme cluster.
Pos PreviousCharacter(const TextStore &text, Pos position);
Pos NextCharacter(const TextStore &text, Pos position);

// Ctrl+Left and Ctrl+Right: to the start of the word before, and past the
// word after and the white space after it.
Pos PreviousWord(const TextStore &text, Pos position);
Pos NextWord(const TextStore &text, Pos position);

// The word a double click at a position takes in, from its start to its end.
Pos StartOfWord(const TextStore &text, Pos position);
Pos EndOfWord(const TextStore &text, Pos position);

} // namespace notebox
