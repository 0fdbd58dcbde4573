// The About window: the maker, the product and its version, the maker's logo
// and notice, and "Sulje" to hide it again. Everything it shows comes from its
// layout; nothing writes to it while the program runs.
#pragma once

#include "forms.h"
#include "makernotice.h"

class Form3 final : public forms::Form
{
    Q_OBJECT

public:
    Form3();
};
