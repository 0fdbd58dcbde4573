// The note box as screen readers meet it: an editable text whose text,
// caret, selection, character places and look they read, and which they can
// edit. Its characters, words, sentences and lines are the ranges AT-SPI
// defines (a word or sentence from its start to the next one's, a line with
// the break it ends at), as screen readers ask for them.
#pragma once

namespace notebox {

// Registers the note box's accessible interface with Qt, once.
void InstallNoteBoxAccessibility();

} // namespace notebox
