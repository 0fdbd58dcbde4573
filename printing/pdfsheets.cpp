#include "pdfsheets.h"

#include <QByteArray>
#include <QPainterPath>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <cmath>
#include <mutex>
#include <new>
#include <optional>

namespace printing {

namespace {

// One FreeType library for the module's life, guarded: cairo keeps font
// faces, and so their FreeType faces, beyond the print that made them.
std::mutex FreeTypeMutex;

FT_Library FreeType()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

const cairo_user_data_key_t FaceKey {};

void DoneFace(void *face)
{
    std::lock_guard lock(FreeTypeMutex);
    FT_Done_Face(static_cast<FT_Face>(face));
}

// A font file's header table: what tells apart files of the same family and
// style (a condensed face beside a regular one), for fonts that have one.
QByteArray HeadOf(FT_Face face)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, nullptr, &length) != 0)
        return {};
    QByteArray table(qsizetype(length), Qt::Uninitialized);
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, reinterpret_cast<FT_Byte *>(table.data()), &length)
        != 0)
        return {};
    return table;
}

// A font's family as its naming table gives it (its family name for
// Windows in English, as fontconfig lists it first), or nothing for a font
// that has no such table. (Qt's own family name is not to be asked: for a
// font of boxes it has none, and asking ends the program.)
QString FamilyOf(const QRawFont &font)
{
    const QByteArray names = font.fontTable("name");
    const auto word = [&names](qsizetype at) {
        return at + 2 <= names.size() ? int(static_cast<unsigned char>(names[at]) << 8
                                            | static_cast<unsigned char>(names[at + 1]))
                                      : -1;
    };
    const int count = word(2);
    const int strings = word(4);
    QString found;
    int foundRank = 0;
    for (int record = 0; record < count; ++record) {
        const qsizetype at = 6 + 12 * qsizetype(record);
        const int platform = word(at), language = word(at + 4), nameId = word(at + 6);
        const int length = word(at + 8), offset = word(at + 10);
        if (nameId != 1 || platform != 3 || length < 0 || offset < 0
            || strings + offset + length > names.size())
            continue;
        const int rank = language == 0x409 ? 2 : 1;
        if (rank <= foundRank)
            continue;
        QString name;
        for (int i = 0; i + 1 < length; i += 2)
            name += QChar(char16_t(word(strings + offset + i)));
        found = name;
        foundRank = rank;
    }
    return found;
}

// The face of the file Qt drew the font from, among the files fontconfig
// lists for its family: the one with its header, or else with its style.
// Null when fontconfig has none.
FT_Face OpenFace(const QRawFont &font)
{
    const QByteArray family = FamilyOf(font).toUtf8();
    if (family.isEmpty())
        return nullptr;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcObjectSet *wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, nullptr);
    // Fontconfig's configuration as Qt has it: asked for none, fontconfig
    // could go and read it all again, which memory running out would spoil.
    FcConfig *config = FcConfigGetCurrent();
    FcFontSet *files = config && pattern && wanted ? FcFontList(config, pattern, wanted) : nullptr;
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    if (!files)
        return nullptr;
    const QByteArray head = font.fontTable("head");
    const QByteArray style = font.styleName().toUtf8();
    FT_Face chosen = nullptr;
    FT_Face styled = nullptr;
    std::lock_guard lock(FreeTypeMutex);
    for (int i = 0; i < files->nfont && !chosen; ++i) {
        FcChar8 *file = nullptr;
        FcChar8 *fileStyle = nullptr;
        int index = 0;
        if (FcPatternGetString(files->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(files->fonts[i], FC_INDEX, 0, &index);
        FT_Face face = nullptr;
        if (!FreeType()
            || FT_New_Face(FreeType(), reinterpret_cast<const char *>(file), index, &face) != 0)
            continue;
        if (!head.isEmpty() && HeadOf(face) == head) {
            chosen = face;
        } else if (!styled
                   && FcPatternGetString(files->fonts[i], FC_STYLE, 0, &fileStyle) == FcResultMatch
                   && style == reinterpret_cast<const char *>(fileStyle)) {
            styled = face;
        } else {
            FT_Done_Face(face);
        }
    }
    FcFontSetDestroy(files);
    if (chosen && styled)
        FT_Done_Face(styled);
    return chosen ? chosen : styled;
}

} // namespace

// A font as Qt chose it, at its size, as cairo draws it.
struct PdfSheets::Font
{
    QRawFont raw;
    cairo_scaled_font_t *scaled = nullptr; // null: drawn as Qt's outlines
    bool colour = false; // cairo draws its glyphs as pictures, with no text

    ~Font() { cairo_scaled_font_destroy(scaled); }
};

namespace {

// A face for cairo of a FreeType face, which goes with it.
cairo_font_face_t *CairoFace(FT_Face face, int loadFlags)
{
    cairo_font_face_t *made = cairo_ft_font_face_create_for_ft_face(face, loadFlags);
    if (cairo_font_face_set_user_data(made, &FaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(made);
        DoneFace(face);
        throw std::bad_alloc();
    }
    return made;
}

cairo_font_options_t *Unhinted()
{
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    return options;
}

} // namespace

PdfSheets::PdfSheets(QIODevice &out, const QPageLayout &paper, qreal unitsPerInch,
                     QRawFont textFont)
    : m_out(out)
    , m_textFont(std::move(textFont))
    , m_unitsPerPoint(unitsPerInch / 72.0)
{
    const QRectF sheet = paper.fullRectPoints();
    const QRectF area = paper.paintRectPoints();
    m_surface = cairo_pdf_surface_create_for_stream(Write, this, sheet.width(), sheet.height());
    m_cairo = cairo_create(m_surface);
    cairo_translate(m_cairo, area.left(), area.top());
    cairo_scale(m_cairo, 72.0 / unitsPerInch, 72.0 / unitsPerInch);
    cairo_set_source_rgb(m_cairo, 0, 0, 0);
    check();
}

PdfSheets::~PdfSheets()
{
    // The document ends unwritten if it was not ended: what it held goes.
    m_abandoned = true;
    m_fonts.clear();
    for (const auto &[width, blank] : m_blanks)
        cairo_scaled_font_destroy(blank);
    cairo_font_face_destroy(m_blankFace);
    cairo_destroy(m_cairo);
    cairo_surface_destroy(m_surface);
}

void PdfSheets::setTitle(const char *title)
{
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, title);
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR,
                                   "Talvoro Pikkumerkki 1.0");
}

cairo_status_t PdfSheets::Write(void *self, const unsigned char *data, unsigned int length)
{
    auto *sheets = static_cast<PdfSheets *>(self);
    if (sheets->m_abandoned)
        return CAIRO_STATUS_WRITE_ERROR;
    try {
        if (sheets->m_out.write(reinterpret_cast<const char *>(data), length) == qint64(length))
            return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        // Memory ran out on the way out: told once cairo has returned.
        sheets->m_writeFailure = std::current_exception();
    }
    return CAIRO_STATUS_WRITE_ERROR;
}

// cairo keeps its first error and does nothing more: memory running out is
// told as such, in cairo or on the way out.
void PdfSheets::check()
{
    if (m_writeFailure)
        std::rethrow_exception(std::exchange(m_writeFailure, nullptr));
    if (cairo_status(m_cairo) == CAIRO_STATUS_NO_MEMORY
        || cairo_surface_status(m_surface) == CAIRO_STATUS_NO_MEMORY)
        throw std::bad_alloc();
}

PdfSheets::Font &PdfSheets::font(const QRawFont &raw)
{
    for (const auto &known : m_fonts)
        if (known->raw == raw)
            return *known;
    auto made = std::make_unique<Font>();
    made->raw = raw;
    // A font fontconfig does not know (none Qt uses here, or none while
    // memory runs out) is drawn as its outlines, with its text beside.
    if (FT_Face face = OpenFace(raw)) {
        made->colour = FT_HAS_COLOR(face);
        // Colour glyphs (emoji) as the font has them; outlines unhinted, as
        // they go into the PDF.
        cairo_font_face_t *cairoFace = CairoFace(face, FT_LOAD_COLOR | FT_LOAD_NO_HINTING);
        cairo_matrix_t size;
        cairo_matrix_init_scale(&size, raw.pixelSize(), raw.pixelSize());
        cairo_matrix_t ctm;
        cairo_get_matrix(m_cairo, &ctm);
        ctm.x0 = ctm.y0 = 0;
        cairo_font_options_t *options = Unhinted();
        made->scaled = cairo_scaled_font_create(cairoFace, &size, &ctm, options);
        cairo_font_options_destroy(options);
        cairo_font_face_destroy(cairoFace); // the scaled font holds it
        if (cairo_scaled_font_status(made->scaled) == CAIRO_STATUS_NO_MEMORY)
            throw std::bad_alloc();
    }
    m_fonts.push_back(std::move(made));
    return *m_fonts.back();
}

// Glyphs drawn as the outlines Qt has of them.
void PdfSheets::drawOutlines(const QRawFont &font, const std::vector<Glyph> &glyphs)
{
    cairo_new_path(m_cairo);
    for (const Glyph &glyph : glyphs) {
        const QPainterPath outline = font.pathForGlyph(quint32(glyph.index));
        for (int i = 0; i < outline.elementCount(); ++i) {
            const QPainterPath::Element element = outline.elementAt(i);
            const double x = glyph.x + element.x;
            const double y = glyph.y + element.y;
            if (element.isMoveTo()) {
                cairo_move_to(m_cairo, x, y);
            } else if (element.isLineTo()) {
                cairo_line_to(m_cairo, x, y);
            } else if (element.isCurveTo() && i + 2 < outline.elementCount()) {
                const QPainterPath::Element second = outline.elementAt(i + 1);
                const QPainterPath::Element end = outline.elementAt(i + 2);
                cairo_curve_to(m_cairo, x, y, glyph.x + second.x, glyph.y + second.y,
                               glyph.x + end.x, glyph.y + end.y);
                i += 2;
            }
        }
    }
    cairo_fill(m_cairo);
}

// The text font's blank, stretched to the width: it carries the text of a
// cluster of colour glyphs, so that a reader finds it where they stand.
cairo_scaled_font_t *PdfSheets::blankOfWidth(qreal width)
{
    if (!m_blankFace) {
        FT_Face face = OpenFace(m_textFont);
        if (!face)
            return nullptr;
        {
            std::lock_guard lock(FreeTypeMutex);
            m_blank = FT_Get_Char_Index(face, ' ');
        }
        m_blankFace = CairoFace(face, FT_LOAD_NO_HINTING);
        m_blankAdvance = m_textFont.advancesForGlyphIndexes({quint32(m_blank)}).value(0).x();
    }
    if (m_blankAdvance <= 0 || width <= 0)
        return nullptr;
    for (const auto &[known, blank] : m_blanks)
        if (qAbs(known - width) < 0.01)
            return blank;
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, m_textFont.pixelSize() * width / m_blankAdvance,
                            m_textFont.pixelSize());
    cairo_matrix_t ctm;
    cairo_get_matrix(m_cairo, &ctm);
    ctm.x0 = ctm.y0 = 0;
    cairo_font_options_t *options = Unhinted();
    cairo_scaled_font_t *blank = cairo_scaled_font_create(m_blankFace, &size, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(blank) == CAIRO_STATUS_NO_MEMORY) {
        cairo_scaled_font_destroy(blank);
        throw std::bad_alloc();
    }
    m_blanks.emplace_back(width, blank);
    return blank;
}

// The text of colour glyphs, cluster by cluster, each as a blank as wide as
// the cluster's glyphs, at the first of them.
void PdfSheets::drawTextOf(const QRawFont &font, const std::vector<Glyph> &glyphs,
                           const QByteArray &utf8, const std::vector<Cluster> &clusters,
                           bool backward)
{
    QList<quint32> indexes;
    for (const Glyph &glyph : glyphs)
        indexes.append(quint32(glyph.index));
    const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
    qsizetype glyph = backward ? qsizetype(glyphs.size()) : 0;
    qsizetype byte = 0;
    for (const Cluster &cluster : clusters) {
        const qsizetype first = backward ? glyph - cluster.num_glyphs : glyph;
        glyph = backward ? first : glyph + cluster.num_glyphs;
        const qsizetype from = byte;
        byte += cluster.num_bytes;
        if (cluster.num_bytes == 0 || cluster.num_glyphs == 0)
            continue;
        qreal left = glyphs[size_t(first)].x;
        qreal right = left;
        for (qsizetype k = first; k < first + cluster.num_glyphs; ++k) {
            left = std::min(left, glyphs[size_t(k)].x);
            right = std::max(right, glyphs[size_t(k)].x + advances.value(k).x());
        }
        drawText(utf8.mid(from, cluster.num_bytes), left, right, glyphs[size_t(first)].y);
    }
}

void PdfSheets::draw(const QRawFont &font, const std::vector<Glyph> &glyphs, const QByteArray &utf8,
                     const std::vector<Cluster> &clusters, bool backward)
{
    if (glyphs.empty())
        return;
    const Font &drawn = this->font(font);
    if (!drawn.scaled) {
        drawOutlines(font, glyphs);
        drawTextOf(font, glyphs, utf8, clusters, backward);
        check();
        return;
    }
    cairo_set_scaled_font(m_cairo, drawn.scaled);
    if (drawn.colour) {
        cairo_show_glyphs(m_cairo, glyphs.data(), int(glyphs.size()));
        drawTextOf(font, glyphs, utf8, clusters, backward);
    } else {
        cairo_show_text_glyphs(m_cairo, utf8.constData(), int(utf8.size()), glyphs.data(),
                               int(glyphs.size()), clusters.data(), int(clusters.size()),
                               backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                        : cairo_text_cluster_flags_t(0));
    }
    check();
}

void PdfSheets::drawSilent(const QRawFont &font, const std::vector<Glyph> &glyphs)
{
    if (glyphs.empty())
        return;
    const Font &drawn = this->font(font);
    if (!drawn.scaled) {
        drawOutlines(font, glyphs);
    } else if (drawn.colour) {
        // cairo draws colour glyphs as pictures, which hold no text.
        cairo_set_scaled_font(m_cairo, drawn.scaled);
        cairo_show_glyphs(m_cairo, glyphs.data(), int(glyphs.size()));
    } else {
        cairo_set_scaled_font(m_cairo, drawn.scaled);
        cairo_new_path(m_cairo);
        cairo_glyph_path(m_cairo, glyphs.data(), int(glyphs.size()));
        cairo_fill(m_cairo);
    }
    check();
}

void PdfSheets::drawText(const QByteArray &utf8, qreal left, qreal right, qreal y)
{
    cairo_scaled_font_t *blank = utf8.isEmpty() ? nullptr : blankOfWidth(right - left);
    if (!blank)
        return;
    cairo_set_scaled_font(m_cairo, blank);
    // cairo leaves out a glyph of no ink that stands on a whole point of the
    // page (it takes it for no drawing at all): such a blank goes a hair
    // aside, less than a hundredth of a point.
    double x = left;
    double top = y;
    cairo_user_to_device(m_cairo, &x, &top);
    const auto whole = [](double at) { return std::abs(at - std::round(at)) < 0.005; };
    const double hair = 0.01 * m_unitsPerPoint;
    const Glyph carrier {m_blank, whole(x) ? left + hair : left, whole(top) ? y + hair : y};
    const Cluster all {int(utf8.size()), 1};
    cairo_show_text_glyphs(m_cairo, utf8.constData(), int(utf8.size()), &carrier, 1, &all, 1,
                           cairo_text_cluster_flags_t(0));
    check();
}

void PdfSheets::newSheet()
{
    cairo_show_page(m_cairo);
    check();
}

bool PdfSheets::finish()
{
    cairo_surface_finish(m_surface);
    check();
    return cairo_status(m_cairo) == CAIRO_STATUS_SUCCESS
        && cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS;
}

void PdfSheets::abandon()
{
    m_abandoned = true;
}

} // namespace printing
