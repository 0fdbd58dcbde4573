"""The same keys through fcitx5 into the note box and Qt's box: Chinese
(pinyin), Korean (hangul), Japanese (kkc), Hindi (m17n's itrans),
Vietnamese (unikey's Telex), and fcitx5's keyboard engines, which show a
dead key and a Compose sequence as a composition.

Every case is typed into the note box and into Qt's own plain text box
(harness.composing_case), and what each holds is compared exactly; where
Qt's box is wrong, the case says so, and the note box is held to the right
text. Prose of each language whose typing is deterministic is typed as its
users type it and must come back exactly.
"""

from __future__ import annotations

import unittest

from harness import composing_case
from harness.composing_case import Case, add_cases
from harness.inputmethod import Fcitx5

US = ("us",)
COMPOSE = ("us", "", "compose:ralt")
CASES = [
    # A tap of Shift alone passes by: the composition goes on.
    Case("pinyin", US, "nihao{Shift} ", "你好"),
    Case("hangul", US, "goTek ", "했다 "),
    Case("hangul", US, "dlTdj ", "있어 "),
    Case("hangul", US, "gksrmf{Return}", "한글\n"),
    Case("kkc", US, "nihongo{Shift} {Return}", "日本語"),
    Case("m17n_hi_itrans", US, "merA hindI ", "मेरा हिन्दी "),
    Case("unikey", US, "ddepj Vieetj Nam ", "đẹp Việt Nam "),
    # A dead key, then a letter with Shift.
    Case("keyboard-us-intl", ("us", "intl"),
         "{dead_acute}E{dead_diaeresis}U{dead_circumflex}A{dead_grave}e ", "ÉÜÂè "),
    Case("keyboard-fi", ("fi",), "{dead_acute}E{dead_diaeresis}U{dead_circumflex}A{dead_tilde}n ",
         "ÉÜÂñ "),
    Case("keyboard-de", ("de",), "{dead_circumflex}A{dead_acute}E{dead_grave}e ", "ÂÉè "),
    Case("keyboard-us", COMPOSE, "{Multi_key}()){Multi_key}oe{Multi_key}'E ", "🄯œÉ "),
]


class Fcitx5TwoBoxesTest(composing_case.EngineProse, composing_case.LayoutProse,
                         composing_case.TwoBoxesTestCase):
    FRAMEWORK = Fcitx5
    KEY_DELAY = 0.01
    KOREAN, HINDI, VIETNAMESE = "hangul", "m17n_hi_itrans", "unikey"
    ENGINES = {("fi",): "keyboard-fi", ("de",): "keyboard-de",
               ("us", "intl"): "keyboard-us-intl", COMPOSE: "keyboard-us"}


add_cases(Fcitx5TwoBoxesTest, CASES)

if __name__ == "__main__":
    unittest.main(verbosity=2)
