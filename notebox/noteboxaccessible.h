// The note box as screen readers meet it: an editable text whose text,
// caret, selection and character places they read, and which they can edit.
#pragma once

namespace notebox {

// Registers the note box's accessible interface with Qt, once.
void InstallNoteBoxAccessibility();

} // namespace notebox
