// The sheets of a printout as a PDF, made with cairo's PDF surface and
// written into a device a piece at a time as they are done: the document is
// never kept whole. Text is drawn as Qt shaped it, glyph by glyph in the very
// fonts Qt chose (found again through fontconfig), each cluster of glyphs
// with the text it stands for, so that what a reader copies or searches in
// the PDF is the note, in any script, and emoji print in colour where Qt drew
// them from a colour font. Fonts go into the PDF as subsets.
#pragma once

#include <QIODevice>
#include <QPageLayout>
#include <QRawFont>
#include <cairo.h>
#include <exception>
#include <memory>
#include <vector>

namespace printing {

class PdfSheets
{
public:
    // One glyph at its place, and how many of a run's text's bytes and
    // glyphs make each of its clusters, in cairo's own terms.
    using Glyph = cairo_glyph_t;
    using Cluster = cairo_text_cluster_t;

    // Sheets of the paper, laid out in units of 1/unitsPerInch of an inch
    // from the top left corner of the paper's printable area.
    // textFont: the font whose blank carries the text of colour glyphs.
    PdfSheets(QIODevice &out, const QPageLayout &paper, qreal unitsPerInch, QRawFont textFont);
    ~PdfSheets();
    PdfSheets(const PdfSheets &) = delete;
    PdfSheets &operator=(const PdfSheets &) = delete;

    void setTitle(const char *title);

    // Draws one run of glyphs of one font. utf8 holds the text of the
    // clusters in the order of the text; backward: the clusters map the
    // glyphs from the last one on (a right-to-left run, its glyphs in the
    // order they stand on paper). Throws std::bad_alloc when memory ran out.
    void draw(const QRawFont &font, const std::vector<Glyph> &glyphs, const QByteArray &utf8,
              const std::vector<Cluster> &clusters, bool backward);
    // Draws glyphs with no text: as shapes, or a colour font's as pictures.
    void drawSilent(const QRawFont &font, const std::vector<Glyph> &glyphs);
    // Puts text where glyphs drawn without it stand, from left to right on
    // the baseline y, unseen.
    void drawText(const QByteArray &utf8, qreal left, qreal right, qreal y);
    // The sheet is done; the next glyphs go on a new one.
    void newSheet();
    // Ends the document: its last sheet and the font subsets are written.
    // False when it could not be made whole.
    bool finish();
    // Nothing more is written into the device, not even the document's end:
    // the caller drops what it has.
    void abandon();

private:
    struct Font;
    Font &font(const QRawFont &raw);
    void drawOutlines(const QRawFont &font, const std::vector<Glyph> &glyphs);
    void drawTextOf(const QRawFont &font, const std::vector<Glyph> &glyphs, const QByteArray &utf8,
                    const std::vector<Cluster> &clusters, bool backward);
    cairo_scaled_font_t *blankOfWidth(qreal width);
    void check();
    static cairo_status_t Write(void *self, const unsigned char *data, unsigned int length);

    QIODevice &m_out;
    bool m_abandoned = false;
    std::exception_ptr m_writeFailure;
    cairo_surface_t *m_surface = nullptr;
    cairo_t *m_cairo = nullptr;
    std::vector<std::unique_ptr<Font>> m_fonts;
    // The text of colour glyphs, which cairo draws as pictures, goes into the
    // PDF as blanks of their width, in a face of their own.
    QRawFont m_textFont;
    qreal m_unitsPerPoint;
    cairo_font_face_t *m_blankFace = nullptr;
    unsigned long m_blank = 0;
    qreal m_blankAdvance = 0; // at the text font's size
    std::vector<std::pair<qreal, cairo_scaled_font_t *>> m_blanks;
};

} // namespace printing
