"""Keys as a keyboard sends them: raw keycodes through XTEST, and the keys
that type a text on a keyboard layout.

xdotool types a character by remapping a spare key to it when the layout
has none for it, which no keyboard does, and which an input method that
reads keycodes sees as another key. Keyboard sends keycodes only, with
Shift and AltGr held as a hand holds them. Layout compiles an XKB layout
(layout, variant, options, as setxkbmap takes them) with libxkbcommon and
finds the keys that type each character: a letter with an accent through
the layout's dead key for that accent, where it has one, then the letter.

Keycodes are the X server's (evdev's plus 8), the same on every layout:
a key is named by where it is on the keyboard.
"""

from __future__ import annotations

import ctypes
import dataclasses
import time
import unicodedata

# Keys by place (XKB's names), as X keycodes.
RETURN, SPACE, BACKSPACE = 36, 65, 22
LEFT_SHIFT, RIGHT_ALT = 50, 108
LEFT, RIGHT = 113, 114

# The dead key of each combining accent.
DEAD_KEYS = {
    "\u0301": "dead_acute", "\u0300": "dead_grave", "\u0302": "dead_circumflex",
    "\u0308": "dead_diaeresis", "\u0303": "dead_tilde", "\u030a": "dead_abovering",
    "\u0327": "dead_cedilla", "\u030c": "dead_caron",
}

_X11 = ctypes.CDLL("libX11.so.6")
_X11.XOpenDisplay.restype = ctypes.c_void_p
_X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X11.XFlush.argtypes = [ctypes.c_void_p]
_X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_XTST = ctypes.CDLL("libXtst.so.6")
_XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

_XKB = ctypes.CDLL("libxkbcommon.so.0")


class _RuleNames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p)
                for name in ("rules", "model", "layout", "variant", "options")]


_XKB.xkb_context_new.restype = ctypes.c_void_p
_XKB.xkb_context_new.argtypes = [ctypes.c_int]
_XKB.xkb_context_unref.argtypes = [ctypes.c_void_p]
_XKB.xkb_keymap_new_from_names.restype = ctypes.c_void_p
_XKB.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RuleNames),
                                           ctypes.c_int]
_XKB.xkb_keymap_unref.argtypes = [ctypes.c_void_p]
_XKB.xkb_keymap_num_levels_for_key.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
_XKB.xkb_keymap_key_get_syms_by_level.argtypes = [
    ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
    ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
_XKB.xkb_keymap_key_get_mods_for_level.restype = ctypes.c_size_t
_XKB.xkb_keymap_key_get_mods_for_level.argtypes = [
    ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
    ctypes.POINTER(ctypes.c_uint32), ctypes.c_size_t]
_XKB.xkb_keysym_to_utf32.restype = ctypes.c_uint32
_XKB.xkb_keysym_to_utf32.argtypes = [ctypes.c_uint32]
_XKB.xkb_keysym_from_name.restype = ctypes.c_uint32
_XKB.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]

_SHIFT_MASK, _LEVEL3_MASK = 0x01, 0x80  # Shift and Mod5, where XKB puts AltGr's level


@dataclasses.dataclass(frozen=True)
class Stroke:
    """One press of a key, with Shift and AltGr held or not."""
    keycode: int
    shift: bool = False
    altgr: bool = False


def keysym(name: str) -> int:
    value = _XKB.xkb_keysym_from_name(name.encode(), 0)
    if not value:
        raise ValueError(f"no keysym {name!r}")
    return value


class Layout:
    """What each key of an XKB layout types, and the keys that type a text."""

    def __init__(self, layout: str, variant: str = "", options: str = ""):
        self.name = "+".join(filter(None, (layout, variant, options)))
        context = _XKB.xkb_context_new(0)
        names = _RuleNames(b"evdev", b"pc105", layout.encode(), variant.encode(),
                           options.encode())
        keymap = _XKB.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
        if not keymap:
            _XKB.xkb_context_unref(context)
            raise ValueError(f"no XKB layout {self.name}")
        # The first stroke found for each keysym, plain keys before shifted ones.
        self._strokes: dict[int, Stroke] = {}
        found: list[tuple[int, int, Stroke]] = []
        for keycode in range(8, 256):
            for level in range(_XKB.xkb_keymap_num_levels_for_key(keymap, keycode, 0)):
                syms = ctypes.POINTER(ctypes.c_uint32)()
                count = _XKB.xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, level,
                                                              ctypes.byref(syms))
                masks = (ctypes.c_uint32 * 8)()
                mask_count = _XKB.xkb_keymap_key_get_mods_for_level(keymap, keycode, 0, level,
                                                                    masks, 8)
                usable = [m for m in masks[:mask_count]
                          if not m & ~(_SHIFT_MASK | _LEVEL3_MASK)]
                if count != 1 or not usable:
                    continue
                mask = min(usable)
                stroke = Stroke(keycode, bool(mask & _SHIFT_MASK), bool(mask & _LEVEL3_MASK))
                found.append((bin(mask).count("1"), keycode, stroke, syms[0]))
        for _, _, stroke, sym in sorted(found, key=lambda f: (f[0], f[1])):
            self._strokes.setdefault(sym, stroke)
        _XKB.xkb_keymap_unref(keymap)
        _XKB.xkb_context_unref(context)
        self._by_char = {}
        for sym, stroke in self._strokes.items():
            char = _XKB.xkb_keysym_to_utf32(sym)
            if char:
                self._by_char.setdefault(chr(char), stroke)

    def stroke_for_keysym(self, name: str) -> Stroke | None:
        return self._strokes.get(keysym(name))

    def strokes(self, text: str, dead_keys: bool = True) -> list[Stroke]:
        """The keys that type the text. A letter with an accent goes through the
        layout's dead key for it where the layout has one (dead_keys), else
        through its own key; a line end is Return."""
        strokes: list[Stroke] = []
        for char in text:
            if char == "\n":
                strokes.append(Stroke(RETURN))
                continue
            parts = unicodedata.normalize("NFD", char)
            dead = (self.stroke_for_keysym(DEAD_KEYS[parts[1]])
                    if dead_keys and len(parts) == 2 and parts[1] in DEAD_KEYS else None)
            if dead and parts[0] in self._by_char:
                strokes += [dead, self._by_char[parts[0]]]
            elif char in self._by_char:
                strokes.append(self._by_char[char])
            else:
                raise ValueError(f"{self.name} has no key for {char!r}")
        return strokes


class Keyboard:
    """A keyboard on an X display: keycodes pressed and released through XTEST."""

    def __init__(self, display: str, delay: float = 0.03):
        self._display = _X11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display}")
        self.delay = delay  # seconds after each press and release

    def close(self) -> None:
        if self._display:
            _X11.XCloseDisplay(self._display)
            self._display = None

    def _send(self, keycode: int, down: bool) -> None:
        _XTST.XTestFakeKeyEvent(self._display, keycode, down, 0)
        _X11.XSync(self._display, 0)
        time.sleep(self.delay)

    def press(self, *strokes: Stroke | int) -> None:
        """Presses and releases each key in turn, its modifiers held around it."""
        for stroke in strokes:
            if isinstance(stroke, int):
                stroke = Stroke(stroke)
            held = [k for k, on in ((LEFT_SHIFT, stroke.shift), (RIGHT_ALT, stroke.altgr)) if on]
            for key in held:
                self._send(key, True)
            self._send(stroke.keycode, True)
            self._send(stroke.keycode, False)
            for key in reversed(held):
                self._send(key, False)
