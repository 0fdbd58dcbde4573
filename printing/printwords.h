// The words of the print job: the job's name in the print queue, and what
// the user is told when a document does not print.
#pragma once

#include "printjob.h"

#include <QString>

namespace printing {

// The job's name in the print queue; also how the job is found again there.
inline const char *const JobTitle = "Pikkumerkki";

inline const QString NoConnection = QStringLiteral("Tulostuspalveluun ei saada yhteyttä.");
inline const QString NoAnswer = QStringLiteral("Tulostuspalvelu ei vastaa.");
inline const QString NoDefault = QStringLiteral("Oletustulostinta ei ole valittu.");
inline const QString LostOnTheWay = QStringLiteral("Yhteys tulostuspalveluun katkesi kesken työn.");
inline const QString NotTaken = QStringLiteral("Tulostuspalvelu ei ottanut työtä vastaan.");
inline const QString MayYetPrint
    = QStringLiteral("Tulostuspalvelu sai työn mutta lakkasi vastaamasta. Työ voi silti tulostua.");
inline const QString NoLayout = QStringLiteral("Tulostettavaa ei voitu koota.");

inline QString Rejecting(const QString &printer)
{
    return QStringLiteral("Tulostin %1 ei ota vastaan töitä.").arg(printer);
}

inline QString LoginDeclined(const QString &printer)
{
    return QStringLiteral("Kirjautuminen tulostimelle %1 peruttiin.").arg(printer);
}

inline QString LoginRefused(const QString &printer)
{
    return QStringLiteral("Tulostin %1 ei hyväksynyt käyttäjätunnusta ja salasanaa.").arg(printer);
}

inline QString LoginUnknown(const QString &printer)
{
    return QStringLiteral("Tulostin %1 vaatii kirjautumisen, jota ohjelma ei osaa tehdä.")
        .arg(printer);
}

inline PrintResult Refused(const QString &why)
{
    return {false, why};
}

} // namespace printing
