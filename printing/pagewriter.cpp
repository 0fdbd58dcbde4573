#include "pagewriter.h"

#include "pdfsheets.h"
#include "printwords.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <map>
#include <numeric>

namespace printing {

namespace {

bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A line of a note as text to lay out; only the piece laid out at a time is
// ever converted, so a note of megabytes costs no copy of itself.
QString Piece(const NoteText &text, qsizetype from, qsizetype length)
{
    QString piece(length, Qt::Uninitialized);
    text.read(std::size_t(from), std::size_t(from + length),
              reinterpret_cast<char16_t *>(piece.data()));
    return piece;
}

// A note's units one by one: straight from its buffer where it is one
// piece, as most are.
class Units
{
public:
    explicit Units(const NoteText &text)
        : m_text(text)
    {
        if (text.isContiguous() && !text.empty()) {
            if (text.isLatin1())
                m_latin1 = text.latin1();
            else
                m_utf16 = text.utf16();
        }
    }

    char16_t operator[](qsizetype at) const
    {
        if (!m_latin1.empty())
            return char16_t(static_cast<unsigned char>(m_latin1[size_t(at)]));
        if (!m_utf16.empty())
            return m_utf16[size_t(at)];
        return m_text.at(std::size_t(at));
    }

private:
    const NoteText &m_text;
    std::string_view m_latin1;
    std::u16string_view m_utf16;
};

// The resolution the lines are laid out at: that of the printout's PDF as
// Qt's PDF writer made it, so that every line stands where it stood.
constexpr int Resolution = 1200;

// What Qt lays the text out on: the paper's printable area at the printout's
// resolution. Nothing paints on it; the sheets are drawn with cairo.
class LayoutDevice final : public QPaintDevice
{
public:
    explicit LayoutDevice(const QPageLayout &paper)
        : m_size(paper.paintRectPixels(Resolution).size())
    { }

    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / Resolution);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / Resolution);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return Resolution;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
};

// Characters Qt draws no glyph for: their text goes with a neighbour's glyph.
bool DrawsNothing(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F)
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// The code point at i of the text, and how many code units it takes.
char32_t CodeAt(const QString &text, qsizetype i, qsizetype end, int *units)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < end && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    }
    *units = 1;
    return unit;
}

// Appends a code point as UTF-8; one that is no character (a lone surrogate,
// U+FFFE, U+FDD0 and the like, which cairo refuses) as the replacement
// character. Returns the bytes appended.
int AppendUtf8(QByteArray &utf8, char32_t c)
{
    if (QChar::isSurrogate(c) || c > 0x10FFFF || (c >= 0xFDD0 && c <= 0xFDEF)
        || (c & 0xFFFE) == 0xFFFE)
        c = QChar::ReplacementCharacter;
    if (c < 0x80) {
        utf8.append(char(c));
        return 1;
    }
    if (c < 0x800) {
        utf8.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
        return 2;
    }
    if (c < 0x10000) {
        utf8.append(char(0xE0 | (c >> 12)))
            .append(char(0x80 | ((c >> 6) & 0x3F)))
            .append(char(0x80 | (c & 0x3F)));
        return 3;
    }
    utf8.append(char(0xF0 | (c >> 18)))
        .append(char(0x80 | ((c >> 12) & 0x3F)))
        .append(char(0x80 | ((c >> 6) & 0x3F)))
        .append(char(0x80 | (c & 0x3F)));
    return 4;
}

// A font Qt had to make do without, where no font has a letter: it draws
// boxes and knows no family (asking it for one ends the program).
bool IsNoFont(const QRawFont &font)
{
    return font.styleName().isEmpty() && font.fontTable("cmap").isEmpty();
}

// One glyph run of a row as it goes into the PDF: its glyphs, the text of
// its clusters and which glyphs each cluster takes.
struct Run
{
    QRawFont font;
    std::vector<PdfSheets::Glyph> glyphs;
    QByteArray utf8;
    std::vector<PdfSheets::Cluster> clusters;
    bool backward = false;
    qsizetype firstText = 0; // where its text starts in the note: runs go out in that order
    // Glyphs drawn with no text of their own: marks over or under a letter
    // that takes their text (a reader would take their place for a gap),
    // and the glyphs of a letter drawn in several fonts, whose text goes
    // over them all as a blank (Carrier).
    std::vector<PdfSheets::Glyph> silent;
};

// The text of a letter that Qt drew in glyphs of several fonts (an emoji
// sequence, a mark from another font than its letter), as one blank from
// the leftmost of them to the end of the rightmost, on their baseline.
struct Carrier
{
    QByteArray utf8;
    qreal left = 0;
    qreal right = 0;
    qreal y = 0;
};

// The glyphs of a row with the text each stands for. Most rows have one
// glyph for each character, each the font's own glyph for it, in the order
// of the text: those are matched as they stand. Any other row (ligatures,
// marks, right-to-left runs, emoji sequences, scripts that reorder) is
// matched cluster by cluster from what Qt tells of each letter's glyphs.
class RowText
{
public:
    // fallback: the font whose box stands for a letter no font has.
    RowText(const QString &text, const QTextLine &row, qreal top, const QRawFont &fallback)
        : m_text(text)
        , m_from(row.textStart())
        , m_top(top)
    {
        m_to = m_from + row.textLength();
        // Blanks where the row wrapped are no glyphs and no text of the row.
        while (m_to > m_from && m_text[m_to - 1].isSpace())
            --m_to;
        // A row of blanks draws nothing: a sheet that ends the document with
        // nothing but blanks on it is no sheet (cairo leaves it out).
        if (m_to == m_from)
            return;
        m_runs = row.glyphRuns();
        if (!matchAsTheyStand())
            matchByClusters(row);
        for (Run &run : m_out)
            if (IsNoFont(run.font)) {
                run.font = fallback;
                for (PdfSheets::Glyph &glyph : run.glyphs)
                    glyph.index = 0;
                for (PdfSheets::Glyph &glyph : run.silent)
                    glyph.index = 0;
            }
    }

    std::vector<Run> &runs() { return m_out; }
    const std::vector<Carrier> &carriers() const { return m_carriers; }

private:
    PdfSheets::Glyph glyphAt(const QList<quint32> &indexes, const QList<QPointF> &positions,
                             qsizetype k) const
    {
        return {indexes[k], positions[k].x(), positions[k].y() + m_top};
    }

    bool matchAsTheyStand()
    {
        m_out.clear();
        qsizetype at = m_from;
        for (const QGlyphRun &run : std::as_const(m_runs)) {
            if (run.isRightToLeft())
                return false;
            const QRawFont font = run.rawFont();
            if (IsNoFont(font))
                return false;
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            Run out {font, {}, {}, {}, false, at, {}};
            out.glyphs.reserve(size_t(indexes.size()));
            out.clusters.reserve(size_t(indexes.size()));
            out.utf8.reserve(indexes.size() + 8);
            QVarLengthArray<QChar, 256> characters;
            int pending = 0; // bytes of characters that draw nothing, for the next glyph
            for (qsizetype k = 0; k < indexes.size(); ++k) {
                int units = 0;
                char32_t c = 0;
                for (;;) {
                    if (at >= m_to)
                        return false;
                    c = CodeAt(m_text, at, m_to, &units);
                    if (c >= 0x300 && QChar::isMark(c))
                        return false;
                    if (!DrawsNothing(c))
                        break;
                    pending += AppendUtf8(out.utf8, c);
                    at += units;
                }
                characters.append(m_text.constData() + at, units);
                at += units;
                out.glyphs.push_back(glyphAt(indexes, positions, k));
                out.clusters.push_back({pending + AppendUtf8(out.utf8, c), 1});
                pending = 0;
            }
            // Each glyph the font's own for its character: nothing reordered,
            // joined or split.
            QVarLengthArray<quint32, 256> own(indexes.size());
            int owned = int(own.size());
            if (!font.glyphIndexesForChars(characters.constData(), int(characters.size()),
                                           own.data(), &owned)
                || owned != indexes.size()
                || !std::equal(own.cbegin(), own.cbegin() + owned, indexes.cbegin()))
                return false;
            m_out.push_back(std::move(out));
        }
        // Whatever is left draws nothing: it goes with the last glyph.
        for (int units = 0; at < m_to; at += units) {
            const char32_t c = CodeAt(m_text, at, m_to, &units);
            if (!DrawsNothing(c) || m_out.empty() || m_out.back().clusters.empty())
                return false;
            m_out.back().clusters.back().num_bytes += AppendUtf8(m_out.back().utf8, c);
        }
        return true;
    }

    // The clusters of the row: its letters (graphemes), those that share a
    // glyph (a ligature) taken together, each letter that draws nothing
    // with the one before it.
    void matchByClusters(const QTextLine &row)
    {
        m_out.clear();
        std::vector<qsizetype> bounds {m_from};
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, m_text.constData() + m_from,
                                    m_to - m_from);
        while (letters.toNextBoundary() > 0)
            bounds.push_back(m_from + letters.position());
        if (bounds.back() != m_to)
            bounds.push_back(m_to);
        const int count = int(bounds.size()) - 1;
        m_parent.resize(size_t(count));
        std::iota(m_parent.begin(), m_parent.end(), 0);
        std::vector<bool> drawn(size_t(count), false);
        // A letter's glyphs are found among the row's by their place, which
        // Qt gives alike for the letter and for the row, but for letters
        // after a hidden soft hyphen: those are taken with the letter before.
        QHash<GlyphKey, int> owner;
        for (const QGlyphRun &run : std::as_const(m_runs)) {
            const int font = fontIndex(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < indexes.size(); ++k)
                owner.insert(GlyphKey {font, indexes[k], positions[k].x(), positions[k].y()}, -1);
        }
        for (int letter = 0; letter < count; ++letter) {
            const auto runs
                = row.glyphRuns(int(bounds[size_t(letter)]),
                                int(bounds[size_t(letter) + 1] - bounds[size_t(letter)]));
            for (const QGlyphRun &run : runs) {
                const int font = fontIndex(run.rawFont());
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype k = 0; k < indexes.size(); ++k) {
                    const auto known = owner.find(
                        GlyphKey {font, indexes[k], positions[k].x(), positions[k].y()});
                    if (known == owner.end())
                        continue;
                    drawn[size_t(letter)] = true;
                    if (*known < 0)
                        *known = letter;
                    else
                        join(letter, *known);
                }
            }
        }
        for (int letter = 0; letter < count; ++letter)
            if (!drawn[size_t(letter)])
                join(letter, letter > 0 ? letter - 1 : std::min(letter + 1, count - 1));

        // Each cluster's text: its letters in the order of the note.
        std::vector<QString> texts;
        texts.resize(size_t(count));
        std::vector<qsizetype> starts(size_t(count), m_to);
        for (int letter = 0; letter < count; ++letter) {
            const int root = find(letter);
            texts[size_t(root)] += QStringView(m_text).mid(
                bounds[size_t(letter)], bounds[size_t(letter) + 1] - bounds[size_t(letter)]);
            starts[size_t(root)] = std::min(starts[size_t(root)], bounds[size_t(letter)]);
        }
        // Each run's pieces: glyphs side by side that belong to one cluster.
        struct Piece
        {
            int root;
            qsizetype first, count;
        };
        std::vector<std::vector<Piece>> runPieces;
        std::vector<int> piecesOf(size_t(count), 0);
        for (const QGlyphRun &run : std::as_const(m_runs)) {
            const int font = fontIndex(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            std::vector<Piece> &pieces = runPieces.emplace_back();
            for (qsizetype k = 0; k < indexes.size(); ++k) {
                const int letter = owner.value(
                    GlyphKey {font, indexes[k], positions[k].x(), positions[k].y()}, -1);
                const int root = letter < 0 ? -1 : find(letter);
                if (!pieces.empty() && pieces.back().root == root && root >= 0) {
                    ++pieces.back().count;
                } else {
                    pieces.push_back({root, k, 1});
                    if (root >= 0)
                        ++piecesOf[size_t(root)];
                }
            }
        }
        std::vector<bool> told(size_t(count), false);
        std::map<int, Carrier> carried;
        for (qsizetype r = 0; r < m_runs.size(); ++r) {
            const QGlyphRun &run = m_runs[r];
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            std::vector<Piece> &pieces = runPieces[size_t(r)];
            Run out {run.rawFont(), {}, {}, {}, run.isRightToLeft(), m_to, {}};
            const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(indexes);
            // The clusters go in the order of the text: a right-to-left
            // run's from its last glyph on.
            if (out.backward)
                std::reverse(pieces.begin(), pieces.end());
            for (const Piece &piece : pieces) {
                if (piece.root >= 0 && piecesOf[size_t(piece.root)] > 1) {
                    // A letter in several pieces: its glyphs silent, its
                    // text carried over all of them.
                    Carrier &carrier = carried[piece.root];
                    for (qsizetype k = piece.first; k < piece.first + piece.count; ++k) {
                        const PdfSheets::Glyph glyph = glyphAt(indexes, positions, k);
                        if (carrier.utf8.isEmpty() && carrier.right <= carrier.left) {
                            carrier.left = carrier.right = glyph.x;
                            carrier.y = glyph.y;
                        }
                        carrier.left = std::min(carrier.left, glyph.x);
                        carrier.right = std::max(carrier.right, glyph.x + advances.value(k).x());
                        out.silent.push_back(glyph);
                    }
                    told[size_t(piece.root)] = true;
                    out.firstText = std::min(out.firstText, starts[size_t(piece.root)]);
                    continue;
                }
                QString text;
                if (piece.root >= 0 && !told[size_t(piece.root)]) {
                    text = texts[size_t(piece.root)];
                    told[size_t(piece.root)] = true;
                    out.firstText = std::min(out.firstText, starts[size_t(piece.root)]);
                }
                std::vector<Placed> glyphs;
                for (qsizetype k = piece.first; k < piece.first + piece.count; ++k)
                    glyphs.push_back({glyphAt(indexes, positions, k), advances.value(k).x()});
                if (out.backward)
                    std::reverse(glyphs.begin(), glyphs.end());
                addCluster(out, std::move(glyphs), text);
            }
            // cairo takes a backward run's clusters from its last glyph on.
            if (out.backward)
                std::reverse(out.glyphs.begin(), out.glyphs.end());
            m_out.push_back(std::move(out));
        }
        std::stable_sort(m_out.begin(), m_out.end(),
                         [](const Run &a, const Run &b) { return a.firstText < b.firstText; });
        for (auto &[root, carrier] : carried) {
            const QString &text = texts[size_t(root)];
            for (int units = 0, i = 0; i < text.size(); i += units)
                AppendUtf8(carrier.utf8, CodeAt(text, i, text.size(), &units));
            m_carriers.push_back(std::move(carrier));
        }
        // Text that no glyph took goes with the row's last cluster: nothing
        // of the note is lost.
        for (int letter = 0; letter < count; ++letter)
            if (find(letter) == letter && !told[size_t(letter)] && !m_out.empty()
                && !m_out.back().clusters.empty()) {
                told[size_t(letter)] = true;
                const QString &text = texts[size_t(letter)];
                for (int units = 0, i = 0; i < text.size(); i += units)
                    m_out.back().clusters.back().num_bytes
                        += AppendUtf8(m_out.back().utf8, CodeAt(text, i, text.size(), &units));
            }
    }

    // A glyph and its font's own advance, which is what a reader of the PDF
    // takes for its width.
    struct Placed
    {
        PdfSheets::Glyph glyph;
        qreal advance;
    };

    // A cluster's glyphs, in the order of the text, with its text. Marks
    // (glyphs of no width) are drawn as shapes while another glyph takes the
    // text. Where as many glyphs are left as characters, each takes one, in
    // the order of the text; with fewer, the last takes what is left; with
    // more, they take the text together, the one that starts furthest left
    // drawn first and the one that ends furthest right last, as readers
    // take the place of such text from the first and the last glyph. The
    // run's glyphs are added in the order cairo draws them.
    static void addCluster(Run &run, std::vector<Placed> glyphs, const QString &text)
    {
        std::vector<char32_t> codes;
        for (int units = 0, i = 0; i < text.size(); i += units)
            codes.push_back(CodeAt(text, i, text.size(), &units));
        if (glyphs.size() > 1 && !codes.empty()) {
            const auto widest = std::max_element(
                glyphs.begin(), glyphs.end(),
                [](const Placed &a, const Placed &b) { return a.advance < b.advance; });
            std::vector<Placed> kept;
            for (auto glyph = glyphs.begin(); glyph != glyphs.end(); ++glyph) {
                if (glyph != widest && glyph->advance <= 0)
                    run.silent.push_back(glyph->glyph);
                else
                    kept.push_back(*glyph);
            }
            glyphs = std::move(kept);
        }
        const qsizetype n = qsizetype(glyphs.size());
        const qsizetype m = qsizetype(codes.size());
        if (m == 0 || n == 1 || n > m) {
            if (n > 1) {
                std::iter_swap(glyphs.begin(),
                               std::min_element(glyphs.begin(), glyphs.end(), [](auto &a, auto &b) {
                                   return a.glyph.x < b.glyph.x;
                               }));
                std::iter_swap(
                    glyphs.end() - 1,
                    std::max_element(glyphs.begin() + 1, glyphs.end(), [](auto &a, auto &b) {
                        return a.glyph.x + a.advance < b.glyph.x + b.advance;
                    }));
            }
            int bytes = 0;
            for (char32_t c : codes)
                bytes += AppendUtf8(run.utf8, c);
            run.clusters.push_back({bytes, int(n)});
            // Drawn from the cluster's end in a backward run: added in
            // reverse, the whole run turns round at its end.
            if (run.backward)
                std::reverse(glyphs.begin(), glyphs.end());
            for (const Placed &glyph : glyphs)
                run.glyphs.push_back(glyph.glyph);
            return;
        }
        for (qsizetype k = 0; k < n; ++k) {
            int bytes = 0;
            const qsizetype till = k + 1 < n ? k + 1 : m;
            for (qsizetype c = k; c < till; ++c)
                bytes += AppendUtf8(run.utf8, codes[size_t(c)]);
            run.clusters.push_back({bytes, 1});
            run.glyphs.push_back(glyphs[size_t(k)].glyph);
        }
    }

    struct GlyphKey
    {
        int font;
        quint32 glyph;
        qreal x, y;
        bool operator==(const GlyphKey &) const = default;
        friend size_t qHash(const GlyphKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.font, key.glyph, key.x, key.y);
        }
    };

    int fontIndex(const QRawFont &font)
    {
        for (qsizetype i = 0; i < m_fonts.size(); ++i)
            if (m_fonts[i] == font)
                return int(i);
        m_fonts.append(font);
        return int(m_fonts.size() - 1);
    }

    int find(int letter)
    {
        while (m_parent[size_t(letter)] != letter)
            letter = m_parent[size_t(letter)] = m_parent[size_t(m_parent[size_t(letter)])];
        return letter;
    }

    void join(int a, int b)
    {
        a = find(a);
        b = find(b);
        // The earlier letter leads, so that a cluster's text starts where it does.
        if (a != b)
            m_parent[size_t(std::max(a, b))] = std::min(a, b);
    }

    const QString &m_text;
    qsizetype m_from;
    qsizetype m_to = 0;
    qreal m_top;
    QList<QGlyphRun> m_runs;
    std::vector<Run> m_out;
    std::vector<Carrier> m_carriers;
    std::vector<int> m_parent;
    QList<QRawFont> m_fonts;
};

// Lays the lines out one below the other in the printer's default font. A line
// break inside a text starts a new printed line, a form feed a new page, a
// line wider than the page wraps, and a line that does not fit on the page
// goes to the next one.
class PageWriter
{
public:
    PageWriter(const QPageLayout &paper, PdfSheets &sheets)
        : m_device(paper)
        , m_font(QGuiApplication::font())
        , m_sheets(sheets)
        , m_width(m_device.width())
        , m_height(m_device.height())
        , m_lineHeight(QFontMetricsF(m_font, &m_device).lineSpacing())
        , m_fallback(QRawFont::fromFont(QFont(m_font, &m_device)))
    { }

    void write(const NoteText &text)
    {
        const qsizetype size = qsizetype(text.size());
        const Units units(text);
        qsizetype start = 0;
        for (qsizetype i = 0; i <= size; ++i) {
            const char16_t unit = i < size ? units[i] : u'\n';
            if (unit == u'\f') {
                // A form feed, as in any printed text: the line so far ends,
                // and what follows starts a new sheet.
                if (start < i)
                    writeLine(text, start, i);
                // Each form feed ends its sheet, an empty one too.
                m_sheets.newSheet();
                m_y = 0;
                start = i + 1;
                continue;
            }
            if (!IsLineBreak(unit))
                continue;
            writeLine(text, start, i);
            // A note of many lines takes seconds: the end of the program
            // must not wait for all of them.
            if (stopped())
                return;
            if (unit == u'\r' && i + 1 < size && units[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }

private:
    // Qt finds where a long line breaks by looking ahead to the end of the
    // line, for every row: a line of megabytes would take hours. It is laid
    // out a stretch at a time instead; each stretch's last row, which could
    // break differently with the text after it, goes again with the next.
    static constexpr qsizetype Stretch = 8192;

    void writeLine(const NoteText &text, qsizetype from, qsizetype to)
    {
        if (from == to) {
            advance(m_lineHeight);
            return;
        }
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        if (to - from > Stretch)
            option.setTextDirection(Piece(text, from, Stretch).isRightToLeft() ? Qt::RightToLeft
                                                                               : Qt::LeftToRight);
        while (from < to) {
            qsizetype end = std::min(to, from + Stretch);
            if (end < to && QChar::isHighSurrogate(text.at(std::size_t(end - 1))))
                --end;
            const bool last = end == to;
            const QString piece = Piece(text, from, end - from);
            QTextLayout layout(piece, m_font, &m_device);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(m_width);
                row.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            const int rows = last ? layout.lineCount() : std::max(1, layout.lineCount() - 1);
            for (int i = 0; i < rows; ++i) {
                const QTextLine row = layout.lineAt(i);
                const qreal top = advance(std::max(m_lineHeight, row.height()));
                RowText drawn(piece, row, top, m_fallback);
                for (const Run &run : drawn.runs()) {
                    m_sheets.draw(run.font, run.glyphs, run.utf8, run.clusters, run.backward);
                    m_sheets.drawSilent(run.font, run.silent);
                }
                for (const Carrier &carrier : drawn.carriers())
                    m_sheets.drawText(carrier.utf8, carrier.left, carrier.right, carrier.y);
            }
            if (last)
                break;
            const QTextLine kept = layout.lineAt(rows - 1);
            from += kept.textStart() + kept.textLength();
            if (stopped())
                return;
        }
    }

    // Makes room for one more line and returns its top.
    qreal advance(qreal height)
    {
        if (m_y + height > m_height && m_y > 0) {
            m_sheets.newSheet();
            m_y = 0;
        }
        const qreal top = m_y;
        m_y += height;
        return top;
    }

public:
    // Nothing more is worth laying out: the document's way out is closed.
    std::function<bool()> stopped = [] { return false; };

private:
    LayoutDevice m_device;
    QFont m_font;
    PdfSheets &m_sheets;
    qreal m_width;
    qreal m_height;
    qreal m_lineHeight;
    QRawFont m_fallback;
    qreal m_y = 0;
};

} // namespace

bool LayOut(const Document &lines, const QPageLayout &paper, QIODevice &out,
            const std::function<bool()> &stopped)
{
    LayoutDevice device(paper);
    PdfSheets sheets(out, paper, Resolution,
                     QRawFont::fromFont(QFont(QGuiApplication::font(), &device)));
    try {
        sheets.setTitle(JobTitle);
        PageWriter writer(paper, sheets);
        writer.stopped = stopped;
        for (const NoteText &line : lines) {
            writer.write(line);
            if (stopped())
                break;
        }
        return sheets.finish();
    } catch (...) {
        // Nothing more goes out: the caller drops the document.
        sheets.abandon();
        throw;
    }
}

} // namespace printing
