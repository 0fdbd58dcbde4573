// The About window: the maker, the product and its version, the maker's logo
// and notice, and "Sulje" to hide it again. Everything it shows comes from its
// layout; nothing writes to it while the program runs.
#pragma once

#include "forms.h"

// The maker's notice, one line: shown here and printed on the printout's title line.
extern const char *const MakerNotice;

class Form3 final : public platform::Form
{
    Q_OBJECT

public:
    Form3();
};
