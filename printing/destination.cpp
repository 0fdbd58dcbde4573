#include "destination.h"

#include "ippservice.h"
#include "ourjobs.h"
#include "papername.h"
#include "printwords.h"

#include <QPageSize>
#include <QSizeF>
#include <algorithm>
#include <optional>

namespace printing {

namespace {

// Margins on every side, where the printer itself needs none wider: those of
// Qt's PDF writer, which Qt's print support gives a printer without margins.
const QMarginsF UsualMargins(10, 10, 10, 10); // points

// Hundredths of millimetres, as CUPS gives lengths.
qreal Points(int hundredthsOfMm)
{
    return hundredthsOfMm * 72.0 / 2540.0;
}

// How the printer settings turn the sheet (IPP's orientation-requested: 4
// landscape, 5 the other way round; lp's "landscape" is 4): the pages are
// laid out landscape then, and the print service turns them onto the paper.
// Upside down (6) the service turns the portrait page itself.
enum class Turn {
    None,
    Landscape,
    ReverseLandscape,
};

Turn TurnOf(Service &service, cups_dest_t *dest, cups_dinfo_t *info)
{
    if (cupsGetOption("landscape", dest->num_options, dest->options))
        return Turn::Landscape;
    QByteArray value = cupsGetOption("orientation-requested", dest->num_options, dest->options);
    if (value.isEmpty() && info)
        if (ipp_attribute_t *queueDefault
            = cupsFindDestDefault(service.http(), dest, info, "orientation-requested"))
            value = QByteArray::number(ippGetInteger(queueDefault, 0));
    if (value == "4" || value == "landscape")
        return Turn::Landscape;
    if (value == "5" || value == "reverse-landscape")
        return Turn::ReverseLandscape;
    return Turn::None;
}

// The paper the printer facility has set: the destination's own options
// first (the user's lpoptions, or the defaults an administrator gave the
// queue), then the queue's default paper, as lp and CUPS's own
// cupsGetDestMediaDefault choose it; with the margins the printer needs for
// it. Of the options, a "PageSize" or "PageRegion" comes before "media", as
// the print service takes them for the job. A value that names no size
// (media=Tray1 names only a tray) leaves the choice to the next. Nothing when
// the service did not answer. Paper nobody names is A4. Turned, the margins
// turn with the sheet: landscape's top is the portrait sheet's left edge.
std::optional<QPageLayout> DefaultPaper(Service &service, cups_dest_t *dest)
{
    Turn turn = Turn::None;
    const auto layout = [&turn](int width, int length, const QMarginsF &margins) {
        const QPageSize paper = width > 0 && length > 0
            ? QPageSize(QSizeF(width / 100.0, length / 100.0), QPageSize::Millimeter, QString(),
                        QPageSize::FuzzyMatch)
            : QPageSize(QPageSize::A4);
        const QMarginsF portrait(std::max(UsualMargins.left(), margins.left()),
                                 std::max(UsualMargins.top(), margins.top()),
                                 std::max(UsualMargins.right(), margins.right()),
                                 std::max(UsualMargins.bottom(), margins.bottom()));
        switch (turn) {
        case Turn::Landscape:
            return QPageLayout(
                paper, QPageLayout::Landscape,
                QMarginsF(portrait.bottom(), portrait.left(), portrait.top(), portrait.right()),
                QPageLayout::Point);
        case Turn::ReverseLandscape:
            return QPageLayout(
                paper, QPageLayout::Landscape,
                QMarginsF(portrait.top(), portrait.right(), portrait.bottom(), portrait.left()),
                QPageLayout::Point);
        case Turn::None:
            break;
        }
        return QPageLayout(paper, QPageLayout::Portrait, portrait, QPageLayout::Point);
    };
    cups_dinfo_t *info
        = service.question([&](http_t *http) { return cupsCopyDestInfo(http, dest); });
    turn = TurnOf(service, dest, info);
    if (!info) {
        if (service.timedOut())
            return std::nullopt;
        return layout(0, 0, {});
    }
    std::optional<NamedPaper> named;
    for (const char *option : {"PageSize", "PageRegion", "media"})
        if (!named)
            if (const char *value = cupsGetOption(option, dest->num_options, dest->options))
                named = PaperNamed(value);
    if (!named)
        if (ipp_attribute_t *queueDefault
            = cupsFindDestDefault(service.http(), dest, info, "media"))
            if (const char *value = ippGetString(queueDefault, 0, nullptr))
                named = PaperNamed(value);
    cups_size_t size {};
    const bool known
        = named && cupsGetDestMediaByName(service.http(), dest, info, named->pwg.c_str(), 0, &size);
    cupsFreeDestInfo(info);
    if (service.timedOut())
        return std::nullopt;
    if (known)
        return layout(size.width, size.length,
                      QMarginsF(Points(size.left), Points(size.top), Points(size.right),
                                Points(size.bottom)));
    // A size the printer does not list: that size, with the usual margins.
    return named ? layout(named->width, named->length, {}) : layout(0, 0, {});
}

} // namespace

std::variant<Target, PrintResult> FindDefaultPrinter()
{
    Service service;
    if (!service.http())
        return Refused(NoConnection);
    // One plain question first. The destination look-up below answers "no
    // default printer" for a service that does not answer at all.
    ipp_t *answer = service.ask(ippNewRequest(IPP_OP_CUPS_GET_DEFAULT));
    if (!answer)
        return Refused(NoAnswer);
    ippDelete(answer);

    // The user's default first (LPDEST, PRINTER, ~/.cups/lpoptions), with
    // the options the user and the queue set for it.
    Dest dest(
        service.question([](http_t *http) { return cupsGetNamedDest(http, nullptr, nullptr); }));
    if (!dest) {
        const ipp_status_t status = cupsLastError();
        if (service.timedOut()
            || (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND))
            return Refused(NoAnswer);
        return Refused(NoDefault);
    }
    Target target;
    target.name = dest->name;
    target.printer = QString::fromUtf8(dest->name);
    if (dest->instance)
        target.printer += u'/' + QString::fromUtf8(dest->instance);
    const auto option = [&dest](const char *name) {
        return QByteArray(cupsGetOption(name, dest->num_options, dest->options));
    };
    target.queueUri = option("printer-uri-supported");
    if (target.queueUri.isEmpty()) {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", dest->name);
        target.queueUri = uri;
    }
    if (option("printer-is-accepting-jobs") == "false")
        return Refused(Rejecting(target.printer));
    if (option("printer-state") == "5")
        return Refused(QStringLiteral("Tulostin %1 on pysäytetty.").arg(target.printer));

    const auto paper = DefaultPaper(service, dest.get());
    if (!paper)
        return Refused(NoAnswer);
    target.paper = *paper;
    target.dest = std::move(dest);
    const auto jobs = OurJobs(service, target.queueUri);
    if (!jobs)
        return Refused(NoAnswer);
    target.newestJobBefore = NewestId(*jobs);
    ClearLeftover(service, target.queueUri, *jobs);
    return target;
}

} // namespace printing
