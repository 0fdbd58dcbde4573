"""Ordinary prose in several languages, written for the tests, and the keys
their users type it with: Korean on a 2-beolsik keyboard, Hindi in ITRANS
(m17n's hi-itrans), Vietnamese in Telex, and French, German and Finnish on
their own layouts (rawkeys.Layout finds the dead keys); and a set of
sequences of the system's Compose file.

The keys are computed from the text, not written beside it, so that a
round trip of the text through an engine checks the text itself.
"""

from __future__ import annotations

import re
import unicodedata
from pathlib import Path

from .rawkeys import Layout, Stroke

KOREAN = (
    "오늘은 날씨가 맑고 따뜻했다. 우리는 공원에 가서 점심을 먹었어요.\n"
    "저녁에는 친구와 함께 영화를 봤다. 정말 재미있었고 웃음이 끊이지 않았다.\n"
    "그 얘기를 들으니 다음 계획이 생겼다. 내일은 뭐 할까?\n"
)

HINDI = (
    "आज मौसम बहुत अच्छा है और हम सब बाग में घूमने गए\n"
    "मेरी बहन ने हिन्दी में एक कहानी लिखी\n"
    "शाम को सबने मिलकर खाना खाया\n"
)

VIETNAMESE = (
    "Hôm nay trời đẹp và mát. Chúng tôi đi học sớm.\n"
    "Buổi chiều mẹ nấu cơm ngon cho cả nhà. Người Việt rất thích uống trà.\n"
)

FINNISH = (
    "Hyvää huomenta! Tänään on kaunis päivä, ja järvellä näkyy vielä jäätä.\n"
    "Öisin pakkasta on yli kymmenen astetta; kahvi ja pullat maistuvat.\n"
    "Åke ja Zoë tulivat kylään Ähtäristä.\n"
)

GERMAN = (
    "Grüße aus München! Die Bäume blühen schon, und über den Dächern ziehen Möwen.\n"
    "Ärger gibt es keinen; Österreich und die Schweiz sind nah, Übermut auch.\n"
    "Im Café gab es Crème brûlée und Rosé.\n"
)

FRENCH = (
    "Alors, ça va très bien, merci ! L'été dernier, nous sommes allés à la forêt près du lac.\n"
    "Le garçon a mangé une crème brûlée ; Noël approche, où est Hélène ?\n"
    "Il était une fois un château où vivait une reine âgée et naïve.\n"
)

# --- Korean, 2-beolsik ------------------------------------------------------

_INITIALS = "r R s e E f a q Q t T d w W c z x v g".split()
_VOWELS = "k o i O j p u P h hk ho hl y n nj np nl b m ml l".split()
_FINALS = [""] + "r R rt s sw sg e f fr fa fq ft fx fv fg a q qt t T d w c z x v g".split()


def korean_keys(text: str) -> str:
    """The keys of a 2-beolsik keyboard (as letters of the US layout, a
    capital one with Shift) that type the text, syllable after syllable."""
    keys = []
    for char in text:
        code = ord(char) - 0xAC00
        if 0 <= code < 11172:
            keys.append(_INITIALS[code // 588] + _VOWELS[code % 588 // 28]
                        + _FINALS[code % 28])
        else:
            keys.append(char)
    return "".join(keys)


# --- Hindi, ITRANS -----------------------------------------------------------

_CONSONANTS = dict(zip(
    "क ख ग घ ङ च छ ज झ ञ ट ठ ड ढ ण त थ द ध न प फ ब भ म य र ल व श ष स ह".split(),
    "k kh g gh ~N ch Ch j jh ~n T Th D Dh N t th d dh n p ph b bh m y r l v sh Sh s h".split()))
_INDEPENDENT = dict(zip("अ आ इ ई उ ऊ ए ऐ ओ औ".split(), "a A i I u U e ai o au".split()))
_SIGNS = dict(zip("ा ि ी ु ू े ै ो ौ".split(), "A i I u U e ai o au".split()))
_VIRAMA, _ANUSVARA = "\u094d", "\u0902"


def itrans_keys(text: str) -> str:
    """The ITRANS keys that type the Devanagari text: a consonant with its
    vowel sign, its virama (nothing, before the next consonant) or its
    inherent a."""
    keys = []
    for index, char in enumerate(text):
        following = text[index + 1] if index + 1 < len(text) else ""
        if char in _CONSONANTS:
            keys.append(_CONSONANTS[char])
            if following not in _SIGNS and following != _VIRAMA:
                keys.append("a")
        elif char in _INDEPENDENT:
            keys.append(_INDEPENDENT[char])
        elif char in _SIGNS:
            keys.append(_SIGNS[char])
        elif char == _VIRAMA:
            pass
        elif char == _ANUSVARA:
            keys.append("M")
        else:
            keys.append(char)
    return "".join(keys)


# --- Vietnamese, Telex ---------------------------------------------------------

_SHAPES = {"\u0302": None, "\u0306": "w", "\u031b": "w"}  # circumflex: the vowel again
_TONES = {"\u0301": "s", "\u0300": "f", "\u0309": "r", "\u0303": "x", "\u0323": "j"}


def telex_keys(text: str) -> str:
    """The Telex keys that type the Vietnamese text: each letter with the
    key of its shape after it (aa, aw, ow, uw, dd), each word's tone last."""
    keys = []
    for word in re.split(r"(\w+)", text):
        tone = ""
        for char in word:
            if char in "đĐ":
                keys.append("dd" if char == "đ" else "DD")
                continue
            base, *marks = unicodedata.normalize("NFD", char)
            keys.append(base)
            for mark in marks:
                if mark in _SHAPES:
                    keys.append(_SHAPES[mark] or base)
                elif mark in _TONES:
                    tone = _TONES[mark]
        keys.append(tone)
    return "".join(keys)


# --- Compose sequences ----------------------------------------------------------

COMPOSE_FILE = Path("/usr/share/X11/locale/en_US.UTF-8/Compose")


def compose_sequences(layout: Layout, count: int = 40) -> list[tuple[list[Stroke], str]]:
    """Sequences of the Compose file that start with the Compose key and whose
    keys the layout has, spread evenly over the file, none the start of a
    longer one: their strokes and what each types."""
    sequences = []
    for line in COMPOSE_FILE.read_text(encoding="utf-8").splitlines():
        match = re.match(r'\s*((?:<\w+>\s*)+):\s*"((?:[^"\\]|\\.)+)"', line)
        if match:
            keys = re.findall(r"<(\w+)>", match.group(1))
            result = re.sub(r"\\(.)", r"\1", match.group(2))
            sequences.append((tuple(keys), result))
    prefixes = {keys[:n] for keys, _ in sequences for n in range(1, len(keys))}
    usable = []
    for keys, result in sequences:
        if keys[0] != "Multi_key" or keys in prefixes or not result.isprintable():
            continue
        try:
            found = [layout.stroke_for_keysym(key) for key in keys]
        except ValueError:
            continue  # a keysym that libxkbcommon does not know
        if all(found):
            usable.append((found, result))
    step = max(1, len(usable) // count)
    return usable[::step][:count]
