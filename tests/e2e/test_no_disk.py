"""The notes never touch the disk: a whole session of the real program under
strace (typing on two pages, paging, the menu, a printout on a private
print service, the About window, the end), and every file the program or
any of its threads creates or opens for writing is one of:

- under /proc or /dev (terminals, the null device, shared memory),
- in the program's private runtime folder (XDG_RUNTIME_DIR, 0700),
- a memory file (memfd_create), which is no file on any disk,
- one of the caches that the system's libraries keep in the user's cache
  folder, named below with the library that writes it; such a file may be
  written, but none holds a note: each is read back and searched for the
  notes typed, in every encoding the program could write them in.

The printout goes to the print service over its socket as it is made; the
test reads the printed PDF back, so the print is known to have happened.
"""

from __future__ import annotations

import os
import re
import shlex
import unittest
from pathlib import Path

from harness import pikkumerkki as app
from harness.printing_case import PrintingTestCase
from harness.xsession import wait_until

# Typed on two pages; each must be found in the printout, and in no file.
SECRETS = ["Salasana kissa 7421", "Pin koodi zebra 9053"]

# What a session may write to the user's cache folder, and which library does:
# fontconfig keeps its font lists (font names and paths, never text), and
# Mesa its compiled shaders (only if the window system makes it render with
# OpenGL).
LIBRARY_CACHES = {
    "fontconfig": "fontconfig's font cache (fonts, their names and paths)",
    "mesa_shader_cache": "Mesa's shader cache (compiled GPU programs)",
    "mesa_shader_cache_db": "Mesa's shader cache (compiled GPU programs)",
}

TRACED = ("open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,"
          "symlink,symlinkat,mknod,mknodat,truncate,memfd_create,bind")
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE|O_APPEND")
CALL = re.compile(r'^(?P<pid>\d+)\s+(?P<call>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+)')
PATH = re.compile(r'"((?:[^"\\]|\\.)*)"')


def encodings(text: str) -> list[bytes]:
    return [text.encode(code) for code in ("utf-8", "utf-16-le", "utf-16-be", "latin-1")]


class NoDiskTest(PrintingTestCase):
    def start(self, argv, window_name, env=None):
        # strace attaches to the shell, which then becomes the program: the
        # window names the process that was started, and every system call
        # from the program's first one on is seen.
        self.trace = self.session.tmp / f"strace-{self._testMethodName}.log"
        script = (f"strace -f -q -s 256 -e trace={TRACED} -o {shlex.quote(str(self.trace))} "
                  "-p $$ & while ! grep -q '^TracerPid:[[:space:]]*[1-9]' /proc/$$/status; "
                  'do sleep 0.01; done; exec "$@"')
        self.program_env = {**self.session.private_home("pikkumerkki"), **(env or {})}
        return super().start(["sh", "-c", script, "sh", *argv], window_name,
                             {**self.program_env, **(env or {})})

    def test_a_whole_session_writes_no_note_to_disk(self):
        # Typing on two pages, paging back to see the first again.
        self.session.type(SECRETS[0])
        self.wait_text(1, "typing the first note")
        self.step("click -->", 2)
        self.click(app.TEXT1)
        self.session.type(SECRETS[1])
        self.wait_text(1, "typing the second note")
        self.step("key Left", 1)

        # Tulosta: the printout reaches the print service and prints.
        menu = self.open_menu()
        printed = " ".join(self.print_from(menu))
        for secret in SECRETS:
            self.assertIn(secret, printed)

        # The About window, and the end.
        menu.click_in(app.TIETOJA)
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        about.click_in(app.ABOUT_SULJE)
        wait_until(lambda: not about.viewable(), "the About window to close")
        self.click(app.COMMAND4)
        self.assertEqual(self.program.wait_exit(5), 0)
        ended = re.compile(rf"^{self.program.pid}\s+\+\+\+ exited", re.MULTILINE)
        wait_until(lambda: ended.search(self.trace.read_text(errors="replace")),
                   "strace to see the program end")

        runtime = Path(self.program_env["XDG_RUNTIME_DIR"])
        cache = Path(self.program_env["XDG_CACHE_HOME"])
        written, caches = self.files_written()
        strays = []
        for path in written:
            if path.startswith(("/proc/", "/dev/")) or Path(path).is_relative_to(runtime):
                continue
            if Path(path).is_relative_to(cache) and \
                    Path(path).relative_to(cache).parts[0] in LIBRARY_CACHES:
                caches.add(path)
                continue
            strays.append(path)
        print(f"written by the session: {written or 'nothing'}; of them library caches: "
              f"{sorted(caches) or 'none'}", flush=True)
        self.assertEqual(strays, [], "files written outside /proc, /dev, the runtime folder "
                                     "and the libraries' caches")
        for path in sorted(caches):
            file = Path(path)
            if not file.is_file():
                continue
            content = file.read_bytes()
            for secret in SECRETS:
                for encoded in encodings(secret):
                    self.assertNotIn(encoded, content, f"a note in {path}")

    def files_written(self) -> tuple[list[str], set[str]]:
        """Every path the program created or opened for writing, and those
        that are memory files (memfd) or sockets bound in the runtime folder."""
        written: list[str] = []
        memory: set[str] = set()
        for line in self.trace.read_text(errors="replace").splitlines():
            found = CALL.match(line)
            if not found or int(found["result"]) < 0:
                continue  # a resumed call, a signal, or a call that failed and made nothing
            call, args = found["call"], found["args"]
            paths = PATH.findall(args)
            if call == "memfd_create":
                continue  # memory, not a file
            if call in ("open", "openat", "openat2"):
                if not WRITE_FLAGS.search(args):
                    continue
                path = paths[0] if paths else ""
                if call != "open" and not path.startswith("/") and "AT_FDCWD" in args:
                    path = os.path.join(os.getcwd(), path)
                written.append(path)
            elif call == "bind":
                written += [p for p in paths if p.startswith("/")]
            else:
                written += [p for p in paths if p]
        return sorted(set(written)), memory


if __name__ == "__main__":
    unittest.main(verbosity=2)
