// A NotebookView that writes down every write, in order, as short text.
#pragma once

#include "notebook.h"

#include <functional>
#include <string>
#include <vector>

// A readable, exact spelling of a note for test output: ASCII as is, other
// code units as \u{XXXX}.
inline std::string Spell(const NoteText &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t unit : text.toUtf16()) {
        if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
            out += char(unit);
        } else {
            out += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += digits[(unit >> shift) & 0xF];
            out += '}';
        }
    }
    return out;
}

inline NoteText Note(std::u16string_view text)
{
    return NoteText(text);
}

class RecordingView final : public NotebookView
{
public:
    std::vector<std::string> writes;
    // Called after each text write, with the text: the text box's change event.
    std::function<void(const NoteText &)> onTextWritten;

    void SetBackEnabled(bool enabled) override
    {
        writes.push_back(std::string("back ") + (enabled ? "on" : "off"));
    }
    void SetForwardEnabled(bool enabled) override
    {
        writes.push_back(std::string("forward ") + (enabled ? "on" : "off"));
    }
    void SetPageLabel(std::string_view caption) override
    {
        writes.push_back("label " + std::string(caption));
    }
    void SetNoteText(const NoteText &text) override
    {
        writes.push_back("text " + Spell(text));
        if (onTextWritten)
            onTextWritten(text);
    }
    void SetIndicatorColour(int page, Colour colour) override
    {
        const char *name = colour == IndicatorOn ? "on" : colour == IndicatorOff ? "off" : "?";
        writes.push_back("indicator " + std::to_string(page) + " " + name);
    }
    void NotebookEmptied() override { writes.push_back("emptied"); }
};
