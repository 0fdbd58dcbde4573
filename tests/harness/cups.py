"""A private CUPS print service for the printing tests.

    with PrivateCups() as cups:
        subprocess.run(program, env=cups.client_env())
        for job in cups.collect():
            pages = read_pages(job.pdf)

The scheduler runs from a temporary directory with everything it writes under
it; the machine's own CUPS (/etc/cups, /var/spool/cups, a running cupsd) is
never touched. As root the default queue is a cups-pdf printer: the scheduler
runs in a mount namespace of its own where a private cups-pdf.conf is bound
over /etc/cups/cups-pdf.conf (cups-pdf reads no other file). Without root the
queue prints to a file device instead.

Clients never talk to cupsd directly but through a front door, a Unix socket
the harness serves: it passes every byte on while the service is well, and it
is also how the harness plays the faults a print service can have (none
there, a stale socket, one that never answers, one that dies mid-job, one
that takes a job and then falls silent, one that answers every question
late).
The harness's own commands (lpadmin, lpstat, ...) go straight to cupsd.
"""

from __future__ import annotations

import contextlib
import dataclasses
import glob
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

QUEUE = "Pikkutulostin"
# A second queue, never the default, whose name sorts first: a client that
# falls back to "the first printer" prints here, and the tests see it.
DECOY = "Aaa_Muu"

CUPS_PDF_CONF = "/etc/cups/cups-pdf.conf"
CUPS_PDF_PPD = "lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd"
GENERIC_PDF_PPD = "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd"

# Job states (RFC 8011).
PENDING, HELD, PROCESSING, STOPPED, CANCELED, ABORTED, COMPLETED = range(3, 10)
TERMINAL = (CANCELED, ABORTED, COMPLETED)
# Printer states.
PRINTER_IDLE, PRINTER_PROCESSING, PRINTER_STOPPED = 3, 4, 5


class CupsError(RuntimeError):
    pass


# --- A minimal IPP client over the Unix socket ------------------------------
#
# Enough of IPP to ask the scheduler whether it answers and what its jobs are;
# lpstat cannot tell "no answer" from "no default printer".

_TAG_OPERATION, _TAG_END, _TAG_PRINTER = 0x01, 0x03, 0x04
_TAG_INTEGER, _TAG_BOOLEAN, _TAG_ENUM = 0x21, 0x22, 0x23
_TAG_KEYWORD, _TAG_URI = 0x44, 0x45
_TAG_CHARSET, _TAG_LANGUAGE, _TAG_NAME = 0x47, 0x48, 0x42

OP_GET_PRINTER_ATTRIBUTES = 0x000B
OP_GET_JOBS = 0x000A
OP_CREATE_JOB = 0x0005
OP_CUPS_GET_DEFAULT = 0x4001
OP_CUPS_ADD_MODIFY_PRINTER = 0x4003
STATUS_NOT_FOUND = 0x0406


def _attribute(tag: int, name: str, value: bytes) -> bytes:
    name_bytes = name.encode()
    return (struct.pack(">BH", tag, len(name_bytes)) + name_bytes
            + struct.pack(">H", len(value)) + value)


def _ipp_request(operation: int, attributes: list[tuple[int, str, bytes]]) -> bytes:
    body = struct.pack(">BBHI", 2, 0, operation, 1) + bytes([_TAG_OPERATION])
    body += _attribute(_TAG_CHARSET, "attributes-charset", b"utf-8")
    body += _attribute(_TAG_LANGUAGE, "attributes-natural-language", b"en")
    for tag, name, value in attributes:
        body += _attribute(tag, name, value)
    return body + bytes([_TAG_END])


def _parse_ipp_response(data: bytes) -> tuple[int, list[dict]]:
    """The status and the attribute groups, each a dict name -> list of values."""
    status = struct.unpack(">H", data[2:4])[0]
    groups: list[dict] = []
    position, name = 8, ""
    while position < len(data):
        tag = data[position]
        position += 1
        if tag == _TAG_END:
            break
        if tag < 0x10:  # a new group
            groups.append({})
            continue
        name_length = struct.unpack(">H", data[position:position + 2])[0]
        position += 2
        if name_length:
            name = data[position:position + name_length].decode()
        position += name_length
        value_length = struct.unpack(">H", data[position:position + 2])[0]
        position += 2
        raw = data[position:position + value_length]
        position += value_length
        if tag in (_TAG_INTEGER, _TAG_ENUM) and value_length == 4:
            value = struct.unpack(">i", raw)[0]
        elif tag == _TAG_BOOLEAN and value_length == 1:
            value = raw != b"\0"
        else:
            value = raw.decode(errors="replace")
        if groups:
            groups[-1].setdefault(name, []).append(value)
    return status, groups


class _HttpReader:
    """Reads HTTP responses off a socket."""

    def __init__(self, connection: socket.socket):
        self.connection = connection
        self.buffer = b""

    def _fill(self) -> None:
        data = self.connection.recv(65536)
        if not data:
            raise CupsError("the scheduler closed the connection")
        self.buffer += data

    def _line(self) -> bytes:
        while b"\r\n" not in self.buffer:
            self._fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def _take(self, length: int) -> bytes:
        while len(self.buffer) < length:
            self._fill()
        data, self.buffer = self.buffer[:length], self.buffer[length:]
        return data

    def response(self) -> tuple[int, bytes]:
        """The status and body of the next response that is not "100 Continue"."""
        while True:
            status = int(self._line().split()[1])
            headers = {}
            while line := self._line().decode("latin-1"):
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            if status != 100:
                break
        if "content-length" in headers:
            return status, self._take(int(headers["content-length"]))
        body = b""
        if headers.get("transfer-encoding", "").lower() == "chunked":
            while size := int(self._line().split(b";")[0], 16):
                body += self._take(size)
                self._take(2)
            while self._line():  # trailers
                pass
        return status, body


def ipp_ask(socket_path: str, operation: int, attributes=(), path="/", timeout=5.0):
    """Sends one IPP request and returns (status, groups); raises OSError or
    CupsError when the scheduler is not there or does not answer in time."""
    body = _ipp_request(operation, list(attributes))
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(timeout)
        connection.connect(socket_path)
        connection.sendall(
            f"POST {path} HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)
        http_status, response = _HttpReader(connection).response()
    if http_status != 200:
        raise CupsError(f"HTTP status {http_status}")
    return _parse_ipp_response(response)


# --- The front door: what clients connect to --------------------------------

FORWARD = "forward"  # every byte passes to and from cupsd
ABSENT = "absent"  # no socket file: no print service on this machine
REFUSING = "refusing"  # the socket file of a dead scheduler: connections are refused
MUTE = "mute"  # connections are taken and read, never answered
HANG_UP = "hang-up"  # connections are taken and closed at once, unanswered
KILL_AT_JOB = "kill-at-job"  # forwards until a job's document starts, then kills cupsd
KILL_AT_JOB_START = "kill-at-job-start"  # the same, at the request that creates the job
STALL_AT_JOB = "stall-at-job"  # takes a job's document whole, then never answers again
SLOW = "slow"  # forwards, but holds every answer back for a while
TRICKLE = "trickle"  # forwards, but a job's document goes on a few kilobytes at a time
TRICKLE_ANSWERS = "trickle-answers"  # forwards, but every answer comes back a byte at a time
ENDLESS_HEADERS = "endless-headers"  # answers every request with header lines without end

SLOW_DELAY = 0.2  # seconds each answer of a slow service is held back, unless told
TRICKLE_RATE = 256 * 1024  # bytes a second of a trickling document
ANSWER_BYTE_EVERY = 2.0  # seconds between two bytes of a trickled answer

# The IPP requests each killing mode dies at: those that carry a job's
# document, and those that create a job.
_KILL_OPERATIONS = {KILL_AT_JOB: (0x0002, 0x0006),  # Print-Job, Send-Document
                    KILL_AT_JOB_START: (0x0002, 0x0005)}  # Print-Job, Create-Job
# The requests that carry a job's document, at which a stalling service falls silent.
_DOCUMENT_OPERATIONS = _KILL_OPERATIONS[KILL_AT_JOB]
# The modes that watch the requests, and what for.
_WATCHED = {**_KILL_OPERATIONS, STALL_AT_JOB: _DOCUMENT_OPERATIONS,
            TRICKLE: _DOCUMENT_OPERATIONS}


class _RequestWatcher:
    """Follows the HTTP requests a client sends and tells, before any byte of
    a request goes on, whether it is one of the given IPP operations."""

    def __init__(self, operations=_KILL_OPERATIONS[KILL_AT_JOB]):
        self.operations = operations
        self.buffer = b""
        self.state = "head"
        self.remaining = 0  # body bytes of the current request still to pass (by length)
        self.chunked = False

    def feed(self, data: bytes) -> tuple[bytes, bool]:
        """Returns the bytes that may go on, and whether a watched request began."""
        self.buffer += data
        out = b""
        while True:
            if self.state == "head":
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    return out, False
                head = self.buffer[:end].decode("latin-1").lower()
                self.chunked = "transfer-encoding: chunked" in head
                self.remaining = 0
                for line in head.split("\r\n"):
                    if line.startswith("content-length:"):
                        self.remaining = int(line.split(":", 1)[1])
                if not self.chunked and self.remaining == 0:
                    out += self.buffer[:end + 4]
                    self.buffer = self.buffer[end + 4:]
                    continue
                # Hold the head until the IPP operation of the body is known.
                body = self.buffer[end + 4:]
                if self.chunked:
                    line_end = body.find(b"\r\n")
                    if line_end < 0 or len(body) < line_end + 2 + 4:
                        return out, False
                    ipp = body[line_end + 2:line_end + 6]
                else:
                    if len(body) < 4:
                        return out, False
                    ipp = body[:4]
                if struct.unpack(">H", ipp[2:4])[0] in self.operations:
                    return out, True
                out += self.buffer[:end + 4]
                self.buffer = body
                self.state = "chunk-size" if self.chunked else "body"
            elif self.state in ("body", "chunk-data"):
                take = min(self.remaining, len(self.buffer))
                out += self.buffer[:take]
                self.buffer = self.buffer[take:]
                self.remaining -= take
                if self.remaining:
                    return out, False
                self.state = "head" if self.state == "body" else "chunk-size"
            elif self.state == "chunk-size":
                line_end = self.buffer.find(b"\r\n")
                if line_end < 0:
                    return out, False
                size = int(self.buffer[:line_end].split(b";")[0], 16)
                out += self.buffer[:line_end + 2]
                self.buffer = self.buffer[line_end + 2:]
                if size == 0:
                    self.state = "trailer"
                else:
                    self.remaining = size + 2  # the data and its CRLF
                    self.state = "chunk-data"
            elif self.state == "trailer":
                line_end = self.buffer.find(b"\r\n")
                if line_end < 0:
                    return out, False
                out += self.buffer[:line_end + 2]
                self.buffer = self.buffer[line_end + 2:]
                if line_end == 0:
                    self.state = "head"


class FrontDoor:
    """The Unix socket clients use, served from threads of this process."""

    def __init__(self, path: str, upstream: str, kill_scheduler):
        self.path = path
        self.upstream = upstream
        self._kill_scheduler = kill_scheduler
        self._mode = ABSENT
        self._lock = threading.Lock()
        self._listener: socket.socket | None = None
        self._connections: set[socket.socket] = set()
        self._threads: list[threading.Thread] = []
        self.killed_at_job = threading.Event()
        # A stalled service: it has a job's document and sends nothing back any more.
        self.stalled_at_job = threading.Event()
        # A job's document has begun to trickle in.
        self.trickling = threading.Event()
        self._silent = threading.Event()
        self.delay = SLOW_DELAY  # of each answer, while slow
        self.delayed_answers = 0  # answers held back so far
        self.accepted = 0  # connections taken since the door opened

    @property
    def mode(self) -> str:
        return self._mode

    def set_mode(self, mode: str, drop: bool = True) -> None:
        """Changes what clients meet from now on; drop: the connections open
        until now are dropped too."""
        with self._lock:
            if mode not in (ABSENT, REFUSING):
                if not self._listener:
                    self._listen()
            else:
                self._close_listener(unlink=mode == ABSENT)
                if mode == REFUSING and self._mode != REFUSING:
                    # A bound socket nobody listens on: connect() is refused.
                    self._bind(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)).close()
            if mode in _KILL_OPERATIONS:
                self.killed_at_job.clear()
            if mode == STALL_AT_JOB:
                self.stalled_at_job.clear()
            if mode == TRICKLE:
                self.trickling.clear()
            if mode != MUTE:
                self._silent.clear()
            self._mode = mode
            if drop:
                self._drop_connections()

    def drop_connections(self) -> None:
        with self._lock:
            self._drop_connections()

    def _bind(self, endpoint: socket.socket) -> socket.socket:
        """Binds the socket to the door's path, replacing whatever is there at
        once: a client never finds the path missing in between."""
        fresh = self.path + ".new"
        with contextlib.suppress(FileNotFoundError):
            os.unlink(fresh)
        endpoint.bind(fresh)
        os.chmod(fresh, 0o777)
        os.rename(fresh, self.path)
        return endpoint

    def close(self) -> None:
        self.set_mode(ABSENT)
        for thread in self._threads:
            thread.join(timeout=5)

    def _listen(self) -> None:
        listener = self._bind(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
        listener.listen(64)
        self._listener = listener
        thread = threading.Thread(target=self._accept, args=(listener,), daemon=True)
        thread.start()
        self._threads.append(thread)

    def _close_listener(self, unlink: bool) -> None:
        if self._listener:
            with contextlib.suppress(OSError):
                self._listener.shutdown(socket.SHUT_RDWR)
            self._listener.close()
            self._listener = None
        if unlink:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.path)

    def _drop_connections(self) -> None:
        for connection in list(self._connections):
            with contextlib.suppress(OSError):
                connection.shutdown(socket.SHUT_RDWR)
            connection.close()
        self._connections.clear()

    def _accept(self, listener: socket.socket) -> None:
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return  # the listener was closed
            with self._lock:
                if listener is not self._listener:
                    client.close()
                    return
                mode = self._mode
                self._connections.add(client)
                self.accepted += 1
            if mode == HANG_UP:
                self._forget(client)
                continue
            target = {MUTE: self._swallow, ENDLESS_HEADERS: self._endless}.get(mode, self._relay)
            thread = threading.Thread(target=target, args=(client, mode), daemon=True)
            thread.start()
            self._threads = [t for t in self._threads if t.is_alive()] + [thread]

    def _swallow(self, client: socket.socket, _mode: str) -> None:
        # Reads whatever comes and never answers, until the harness drops it.
        with contextlib.suppress(OSError):
            while client.recv(65536):
                pass

    def _endless(self, client: socket.socket, _mode: str) -> None:
        # Once a request has come, a status line, then header lines for ever,
        # never the blank line that would end them.
        with contextlib.suppress(OSError):
            while b"\r\n\r\n" not in client.recv(65536):
                pass
            client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n")
            line = 0
            while True:
                client.sendall(f"X-Pikkumerkki-{line}: odota\r\n".encode())
                line += 1
                time.sleep(0.001)

    def _relay(self, client: socket.socket, mode: str) -> None:
        upstream = self.upstream  # a Unix socket's path, or (host, port)
        server = socket.socket(socket.AF_INET if isinstance(upstream, tuple) else socket.AF_UNIX,
                               socket.SOCK_STREAM)
        try:
            server.connect(upstream)
        except OSError:
            server.close()
            self._forget(client)
            return
        with self._lock:
            self._connections.add(server)
        # Set while a request has gone on and its answer has not come back yet.
        asked = threading.Event() if mode == SLOW else None
        answers = threading.Thread(target=self._pass,
                                   args=(server, client, asked, mode == TRICKLE_ANSWERS),
                                   daemon=True)
        answers.start()
        watcher = _RequestWatcher(_WATCHED[mode]) if mode in _WATCHED else None
        trickle = False
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                if watcher:
                    data, document = watcher.feed(data)
                    if document and mode == STALL_AT_JOB:
                        # The document goes on whole, and the scheduler keeps
                        # it; from now on nothing comes back, on any connection.
                        self._silent.set()
                        self.set_mode(MUTE, drop=False)
                        self.stalled_at_job.set()
                        data += watcher.buffer
                        watcher = None
                    elif document and mode == TRICKLE:
                        # From the document on, this client's bytes go on slowly.
                        data += watcher.buffer
                        watcher = None
                        trickle = True
                        self.trickling.set()
                    elif document:
                        # The job is on its way: the scheduler dies now, and
                        # leaves its socket behind as a crashed one does.
                        self.set_mode(REFUSING, drop=False)
                        self._kill_scheduler()
                        self.killed_at_job.set()
                        self.drop_connections()
                        break
                if asked:
                    asked.set()
                if trickle:
                    piece = TRICKLE_RATE // 10
                    for start in range(0, len(data), piece):
                        server.sendall(data[start:start + piece])
                        time.sleep(0.1)
                    continue
                server.sendall(data)
        except OSError:
            pass
        finally:
            self._forget(client)
            self._forget(server)
        answers.join(timeout=5)

    def _pass(self, source: socket.socket, sink: socket.socket,
              asked: threading.Event | None = None, trickle: bool = False) -> None:
        with contextlib.suppress(OSError):
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if asked and asked.is_set():
                    # The first bytes of an answer: held back, the rest follow at once.
                    asked.clear()
                    self.delayed_answers += 1
                    time.sleep(self.delay)
                if self._silent.is_set():
                    continue  # read, and never passed on
                if trickle:
                    for byte in range(len(data)):
                        sink.sendall(data[byte:byte + 1])
                        time.sleep(ANSWER_BYTE_EVERY)
                    continue
                sink.sendall(data)
        with contextlib.suppress(OSError):
            sink.shutdown(socket.SHUT_WR)

    def _forget(self, connection: socket.socket) -> None:
        with self._lock:
            self._connections.discard(connection)
        with contextlib.suppress(OSError):
            connection.shutdown(socket.SHUT_RDWR)
        connection.close()


# --- The scheduler ----------------------------------------------------------

@dataclasses.dataclass
class Job:
    id: int
    queue: str
    state: int
    name: str
    documents: int = 0
    pdf: str | None = None  # the printed PDF of a completed job


def _can_use_cups_pdf() -> bool:
    if os.geteuid() != 0 or not os.path.exists(CUPS_PDF_CONF):
        return False
    if not os.path.exists("/usr/lib/cups/backend/cups-pdf"):
        return False
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True)
    return probe.returncode == 0


class PrivateCups:
    """A scheduler of the tests' own, with a default PDF queue."""

    def __init__(self, device: str | None = None, keep_on_failure: bool = False):
        # "cups-pdf" or "file"; PIKKUMERKKI_CUPS_DEVICE overrides the choice.
        device = device or os.environ.get("PIKKUMERKKI_CUPS_DEVICE")
        self.device = device or ("cups-pdf" if _can_use_cups_pdf() else "file")
        if self.device not in ("cups-pdf", "file"):
            raise ValueError(f"unknown device {self.device!r}")
        self.keep_on_failure = keep_on_failure
        self.dir = ""
        self.process: subprocess.Popen | None = None
        self.front_door: FrontDoor | None = None
        self._seen_jobs: set[int] = set()
        self._mend = None
        self.sessions: list[int] = []  # of every scheduler started, to check that none is left

    # Paths
    @property
    def client_socket(self) -> str:
        return os.path.join(self.dir, "cups.sock")

    @property
    def scheduler_socket(self) -> str:
        return os.path.join(self.dir, "cupsd.sock")

    @property
    def out_dir(self) -> str:
        return os.path.join(self.dir, "out")

    @property
    def error_log(self) -> str:
        return os.path.join(self.dir, "log", "error_log")

    # Setting up and tearing down
    def __enter__(self) -> "PrivateCups":
        base = tempfile.gettempdir()
        if len(base) > 60:  # a Unix socket path has room for 107 bytes
            base = "/tmp"
        self.dir = tempfile.mkdtemp(prefix="pikkumerkki-cups-", dir=base)
        try:
            os.chmod(self.dir, 0o755)  # the filters run as lp and must get in
            self._write_configuration()
            self.front_door = FrontDoor(self.client_socket, self.scheduler_socket,
                                        self.kill)
            self.start()
            self.front_door.set_mode(FORWARD)
            self._add_queue(DECOY, default=False)
            self._add_queue(QUEUE, default=True)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, value, traceback) -> None:
        if self.front_door:
            self.front_door.close()
        self.stop()
        if self.dir and not (kind and self.keep_on_failure):
            shutil.rmtree(self.dir, ignore_errors=True)

    def _write_configuration(self) -> None:
        d = self.dir
        for sub, mode in (("etc", 0o755), ("etc/ppd", 0o755), ("etc/ssl", 0o700),
                          ("spool", 0o710), ("spool/tmp", 0o1777), ("cache", 0o755),
                          ("run", 0o755), ("log", 0o755), ("out", 0o1777),
                          ("cups-pdf", 0o755), ("cups-pdf/spool", 0o1777),
                          ("home", 0o755)):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
            os.chmod(os.path.join(d, sub), mode)
        root = os.geteuid() == 0
        files = [
            f"ServerRoot {d}/etc",
            f"RequestRoot {d}/spool",
            f"TempDir {d}/spool/tmp",
            f"CacheDir {d}/cache",
            f"StateDir {d}/run",
            f"AccessLog {d}/log/access_log",
            f"ErrorLog {d}/log/error_log",
            f"PageLog {d}/log/page_log",
            f"Printcap {d}/etc/printcap",
        ]
        if root:
            files += ["User lp", "Group lp", "SystemGroup root"]
        # The file device: the queues of a machine without root print to
        # files, and a queue whose device cannot be opened is one too.
        files.append("FileDevice Yes")
        self._write("etc/cups-files.conf", files)
        self._write("etc/cupsd.conf", [
            "LogLevel info",
            "MaxLogSize 0",
            f"Listen {d}/cupsd.sock",
            "Browsing No",
            "BrowseLocalProtocols none",
            "WebInterface No",
            "DefaultAuthType None",
            # Write the state at once: a killed scheduler keeps its queues.
            "DirtyCleanInterval 0",
            # Keep each job's document as the client sent it, to be read back too.
            "PreserveJobFiles Yes",
            "<Location />", "  Order allow,deny", "  Allow all", "</Location>",
            "<Policy default>", "  JobPrivateAccess all", "  JobPrivateValues none",
            "  <Limit All>", "    Order deny,allow", "  </Limit>",
            "</Policy>",
        ])
        self._write("etc/client.conf", [f"ServerName {d}/cups.sock"])
        self._write("cups-pdf/cups-pdf.conf", [
            f"Out {d}/out",
            f"AnonDirName {d}/out",
            f"Spool {d}/cups-pdf/spool",
            f"Log {d}/log",
            f"GSTmp {d}/cups-pdf/spool",
            "Label 1",
            "Grp root",
        ])

    def _write(self, name: str, lines: list[str]) -> None:
        with open(os.path.join(self.dir, name), "w") as file:
            file.write("\n".join(lines) + "\n")

    def start(self, timeout: float = 10.0) -> None:
        """Starts cupsd and returns once it answers IPP requests."""
        if self.process and self.process.poll() is None:
            return
        d = self.dir
        command = ["cupsd", "-f", "-c", f"{d}/etc/cupsd.conf", "-s", f"{d}/etc/cups-files.conf"]
        binds = self._bound_files()
        if binds:
            # The private files are seen only inside the new namespace.
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 1; shift 2; done;'
                       ' shift; exec "$@"', "sh",
                       *[path for bind in binds for path in bind], "--"] + command
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.scheduler_socket)
        with open(os.path.join(d, "log", "cupsd.stderr"), "ab") as stderr:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr,
                                            env=self.tool_env(), start_new_session=True)
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise CupsError(f"cupsd exited with {self.process.returncode}: "
                                + self.log_tail())
            try:
                status, _ = ipp_ask(self.scheduler_socket, OP_CUPS_GET_DEFAULT, timeout=1.0)
                if status < 0x0400 or status == STATUS_NOT_FOUND:
                    return
            except (OSError, CupsError):
                pass
            if time.monotonic() > deadline:
                raise CupsError("cupsd did not answer in time: " + self.log_tail())
            time.sleep(0.02)

    def _bound_files(self) -> list[tuple[str, str]]:
        """Files of the scheduler's own bound over the machine's, in its
        mount namespace: (ours, the machine's)."""
        if self.device == "cups-pdf":
            return [(f"{self.dir}/cups-pdf/cups-pdf.conf", CUPS_PDF_CONF)]
        return []

    def stop(self) -> None:
        """Ends cupsd: SIGTERM, and SIGKILL if it lingers; then whatever it
        started and left (filters, backends) too."""
        if not self.process:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._end_session()

    def kill(self) -> None:
        """Kills cupsd at once, as a crash would. Its jobs' processes die with it."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self._end_session()

    def _end_session(self) -> None:
        # cupsd was started in a session of its own, which everything it starts inherits.
        if not self.process:
            return
        for pid in session_processes(self.process.pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        # Killed, they are gone once whoever inherited them has reaped them.
        deadline = time.monotonic() + 5
        while session_processes(self.process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.sessions.append(self.process.pid)
        self.process = None

    def running(self) -> bool:
        return bool(self.process) and self.process.poll() is None

    def log_tail(self, lines: int = 20) -> str:
        with contextlib.suppress(OSError):
            with open(self.error_log, errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        return "(no log)"

    # Environments
    def tool_env(self) -> dict[str, str]:
        """For the harness's own CUPS commands: straight to cupsd."""
        env = self._base_env()
        env["CUPS_SERVER"] = self.scheduler_socket
        return env

    def client_env(self, base: dict[str, str] | None = None) -> dict[str, str]:
        """For the program under test: through the front door, nothing of the
        user's own printer settings (LPDEST, PRINTER, ~/.cups)."""
        env = self._base_env(base)
        env["CUPS_SERVER"] = self.client_socket
        return env

    def _base_env(self, base: dict[str, str] | None = None) -> dict[str, str]:
        env = dict(os.environ if base is None else base)
        for name in ("LPDEST", "PRINTER", "CUPS_USER", "CUPS_ENCRYPTION", "IPP_PORT"):
            env.pop(name, None)
        env["CUPS_SERVERROOT"] = os.path.join(self.dir, "etc")
        env["HOME"] = os.path.join(self.dir, "home")
        return env

    def run_tool(self, *command: str) -> str:
        done = subprocess.run(command, env=self.tool_env(), capture_output=True, text=True,
                              timeout=30)
        if done.returncode != 0:
            raise CupsError(f"{' '.join(command)}: {done.stderr.strip()}")
        return done.stdout

    # Queues
    def _add_queue(self, name: str, default: bool) -> None:
        if self.device == "cups-pdf":
            self.run_tool("lpadmin", "-p", name, "-E", "-v", "cups-pdf:/", "-m", CUPS_PDF_PPD,
                          "-o", "pdftops-renderer-default=pdftocairo")
        else:
            # Each job overwrites the file: jobs wait held, and collect() lets
            # them print one at a time and keeps each one's output.
            self.run_tool("lpadmin", "-p", name, "-E", "-v", f"file://{self.out_dir}/{name}.pdf",
                          "-m", GENERIC_PDF_PPD, "-o", "job-hold-until-default=indefinite")
        if default:
            self.run_tool("lpadmin", "-d", name)

    REMOTE_QUEUE = "Etatulostin"

    def add_remote_queue(self, server: "PasswordServer") -> str:
        """A queue of this service's for the default queue of a print server
        on the network (here: on this machine's loopback), made the default."""
        self.run_tool("lpadmin", "-p", self.REMOTE_QUEUE, "-E", "-v",
                      f"ipp://127.0.0.1:{server.port}/printers/{QUEUE}", "-m", GENERIC_PDF_PPD)
        self.run_tool("lpadmin", "-d", self.REMOTE_QUEUE)
        return self.REMOTE_QUEUE

    FAILING_QUEUE = "Virhetulostin"

    def add_failing_queue(self, kind: str, policy: str) -> str:
        """A queue that takes jobs and fails each one as the default queue:
        kind "filter", a driver whose filter ends in an error after saying
        why (its words read before it ends), "silent-filter", one that ends
        in an error saying nothing, or "device", a device that cannot be
        opened; policy: its printer-error-policy (stop-printer, abort-job,
        ...). Returns its name."""
        name = self.FAILING_QUEUE
        if kind in ("filter", "silent-filter"):
            program = os.path.join(self.dir, "failing-filter")
            words = ("echo 'ERROR: the test driver fails every job' >&2\nsleep 0.5\n"
                     if kind == "filter" else "")
            with open(program, "w") as file:
                file.write(f"#!/bin/sh\n{words}exit 1\n")
            os.chmod(program, 0o755)
            ppd = os.path.join(self.dir, "failing.ppd")
            with open(ppd, "w") as file:
                file.write(_FAILING_PPD.replace("@FILTER@", program))
            self.run_tool("lpadmin", "-p", name, "-E", "-v", "file:///dev/null", "-P", ppd,
                          "-o", f"printer-error-policy={policy}")
        elif kind == "device":
            self.run_tool("lpadmin", "-p", name, "-E", "-v",
                          f"file://{self.dir}/no-such-folder/out.pdf", "-m", GENERIC_PDF_PPD,
                          "-o", f"printer-error-policy={policy}")
        else:
            raise ValueError(f"unknown kind of failing queue {kind!r}")
        self.run_tool("lpadmin", "-d", name)
        return name

    def cancel_job(self, job_id: int) -> None:
        """Cancels a job as its own user does, with cancel."""
        self.run_tool("cancel", str(job_id))

    def add_everywhere_queue(self, name: str, printer: PrinterSimulator,
                             options: tuple[str, ...] = ()) -> None:
        """A driverless queue for the simulator, made as CUPS makes one for an
        IPP Everywhere printer, with queue defaults such as
        media-default=iso_a4_210x297mm; it becomes the default queue."""
        command = ["lpadmin", "-p", name, "-E", "-v", printer.uri, "-m", "everywhere"]
        for option in options:
            command += ["-o", option]
        self.run_tool(*command)
        self.run_tool("lpadmin", "-d", name)

    def set_user_options(self, line: str) -> None:
        """The user's own printer settings (~/.cups/lpoptions of the
        client's HOME), a line such as "Dest Q media=iso_a4_210x297mm"."""
        folder = os.path.join(self.dir, "home", ".cups")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "lpoptions"), "w") as file:
            file.write(line + "\n")

    def set_state_reasons(self, name: str, reasons: str) -> None:
        """Sets a queue's printer-state-reasons, as a CUPS backend reports
        what the printer says ("none" clears them)."""
        body = _ipp_request(OP_CUPS_ADD_MODIFY_PRINTER, [
            (_TAG_URI, "printer-uri", f"ipp://localhost/printers/{name}".encode())])
        # The reasons go in a printer group, after the operation group.
        body = body[:-1] + bytes([_TAG_PRINTER]) + _attribute(_TAG_KEYWORD,
                                                             "printer-state-reasons",
                                                             reasons.encode()) + bytes([_TAG_END])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(5)
            connection.connect(self.scheduler_socket)
            connection.sendall(
                b"POST /admin/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                + f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)
            http_status, response = _HttpReader(connection).response()
        status, _ = _parse_ipp_response(response)
        if http_status != 200 or status >= 0x0400:
            raise CupsError(f"setting the state reasons of {name}: {http_status} {status:#06x}")

    def default_queue(self) -> str | None:
        status, groups = ipp_ask(self.scheduler_socket, OP_CUPS_GET_DEFAULT)
        if status == STATUS_NOT_FOUND:
            return None
        return next((g["printer-name"][0] for g in groups if "printer-name" in g), None)

    def printer_attributes(self, name: str = QUEUE) -> dict:
        status, groups = ipp_ask(
            self.scheduler_socket, OP_GET_PRINTER_ATTRIBUTES,
            [(_TAG_URI, "printer-uri", f"ipp://localhost/printers/{name}".encode())])
        if status >= 0x0400:
            raise CupsError(f"Get-Printer-Attributes {name}: status {status:#06x}")
        return next((g for g in groups if "printer-state" in g), {})

    # Faults, each with its mending
    FAULTS = ("no-scheduler", "stale-socket", "no-default", "stopped", "rejecting",
              "killed-mid-job", "killed-at-job-start", "mute", "hang-up", "stall-at-job", "slow",
              "trickle", "trickle-answers", "endless-headers")

    def fault(self, name: str, delay: float = SLOW_DELAY) -> None:
        """Puts the print service in one of FAULTS; mend() undoes it. delay:
        how long a slow service holds back each answer, in seconds."""
        if self._mend:
            raise CupsError("mend the fault in place first")
        door = self.front_door
        if name == "no-scheduler":
            self.stop()
            door.set_mode(ABSENT)
            self._mend = lambda: (self.start(), door.set_mode(FORWARD))
        elif name == "stale-socket":
            self.stop()
            door.set_mode(REFUSING)
            self._mend = lambda: (self.start(), door.set_mode(FORWARD))
        elif name == "no-default":
            # The queues stay; none of them is the default any more.
            self.run_tool("lpadmin", "-x", QUEUE)
            self._add_queue(QUEUE, default=False)
            assert self.default_queue() is None
            self._mend = lambda: self.run_tool("lpadmin", "-d", QUEUE)
        elif name == "stopped":
            self.run_tool("cupsdisable", QUEUE)
            self._mend = lambda: self.run_tool("cupsenable", QUEUE)
        elif name == "rejecting":
            self.run_tool("cupsreject", QUEUE)
            self._mend = lambda: self.run_tool("cupsaccept", QUEUE)
        elif name in ("killed-mid-job", "killed-at-job-start"):
            door.set_mode(KILL_AT_JOB if name == "killed-mid-job" else KILL_AT_JOB_START)

            def mend_killed():
                # The client may see the scheduler die a moment before the door says so.
                if not door.killed_at_job.wait(timeout=5):
                    raise CupsError("the scheduler was never sent a job to die on")
                self.start()
                door.set_mode(FORWARD)
            self._mend = mend_killed
        elif name in (MUTE, HANG_UP, STALL_AT_JOB, TRICKLE, TRICKLE_ANSWERS, ENDLESS_HEADERS):
            # At a stall the scheduler itself keeps working: the job it took prints.
            door.set_mode(name)
            self._mend = lambda: door.set_mode(FORWARD)
        elif name == SLOW:
            door.delay = delay
            door.delayed_answers = 0
            door.set_mode(SLOW)
            self._mend = lambda: door.set_mode(FORWARD)
        else:
            raise ValueError(f"unknown fault {name!r}")

    def end_hang(self) -> None:
        """A mute or stalled service's connections close, so no client stays
        blocked on it."""
        if self.front_door.mode == MUTE:
            self.front_door.set_mode(REFUSING)

    def mend(self) -> None:
        mend, self._mend = self._mend, None
        if mend:
            mend()

    # Jobs
    def jobs(self) -> list[Job]:
        status, groups = ipp_ask(
            self.scheduler_socket, OP_GET_JOBS,
            [(_TAG_URI, "printer-uri", b"ipp://localhost/"),
             (_TAG_KEYWORD, "which-jobs", b"all"),
             (_TAG_KEYWORD, "requested-attributes", b"job-id"),
             (_TAG_KEYWORD, "", b"job-state"),
             (_TAG_KEYWORD, "", b"job-printer-uri"),
             (_TAG_KEYWORD, "", b"job-name"),
             (_TAG_KEYWORD, "", b"number-of-documents")])
        if status >= 0x0400 and status != STATUS_NOT_FOUND:
            raise CupsError(f"Get-Jobs: status {status:#06x}")
        jobs = []
        for group in groups:
            if "job-id" not in group:
                continue
            jobs.append(Job(id=group["job-id"][0], state=group["job-state"][0],
                            queue=group.get("job-printer-uri", ["/"])[0].rsplit("/", 1)[-1],
                            name=group.get("job-name", [""])[0],
                            documents=group.get("number-of-documents", [0])[0]))
        return sorted(jobs, key=lambda job: job.id)

    def collect(self, timeout: float = 30.0) -> list[Job]:
        """Every job sent since the last collect, once it has ended or is held
        (a held job changes only when someone acts on it); a completed job
        comes with the path of its PDF."""
        deadline = time.monotonic() + timeout
        while True:
            fresh = [job for job in self.jobs() if job.id not in self._seen_jobs]
            if self.device == "file" and not any(j.state == PROCESSING for j in fresh):
                # The file device's queues hold every job: one at a time prints
                # to the queue's file, and a copy of it is kept. A job still
                # waiting for its document stays as it is.
                held = [j for j in fresh if j.state == HELD and j.documents]
                if held:
                    self._print_held(held[0], deadline)
                    continue
            if not any(job.state in (PENDING, PROCESSING) for job in fresh):
                break
            if time.monotonic() > deadline:
                raise CupsError(f"jobs not done in time: {fresh}")
            time.sleep(0.05)
        for job in fresh:
            self._seen_jobs.add(job.id)
            if job.state == COMPLETED and job.queue in (QUEUE, DECOY):  # the PDF queues
                job.pdf = self._pdf_of(job)
        return fresh

    def _print_held(self, job: Job, deadline: float) -> None:
        """Lets a job the file device's queue holds print, and keeps its output."""
        self.run_tool("lp", "-i", str(job.id), "-H", "resume")
        self._wait_terminal(job.id, deadline)
        self._keep_file_output(job)

    def cancel_jobs(self) -> None:
        """Cancels and forgets every job not yet ended, on every queue."""
        self.run_tool("cancel", "-a", "-x")
        self._seen_jobs.update(job.id for job in self.jobs())

    def start_job(self, name: str, queue: str = QUEUE, held: bool = False) -> int:
        """Creates a job whose document never comes (Create-Job alone), as
        the harness's user: a job still arriving, as another program's would
        be. held: held until released, as on a queue that holds every job,
        where it shows as held, not as arriving. Returns its number."""
        attributes = [
            (_TAG_URI, "printer-uri", f"ipp://localhost/printers/{queue}".encode()),
            (_TAG_NAME, "requesting-user-name", pwd.getpwuid(os.geteuid()).pw_name.encode()),
            (_TAG_NAME, "job-name", name.encode())]
        if held:
            attributes.append((_TAG_KEYWORD, "job-hold-until", b"indefinite"))
        status, groups = ipp_ask(self.scheduler_socket, OP_CREATE_JOB, attributes)
        if status >= 0x0400:
            raise CupsError(f"Create-Job: status {status:#06x}")
        return next(g["job-id"][0] for g in groups if "job-id" in g)

    def wait_job(self, job_id: int, timeout: float = 30.0) -> str:
        """Waits until the job has printed and returns its PDF; raises
        CupsError when it ended otherwise or not in time."""
        deadline = time.monotonic() + timeout
        job = next((j for j in self.jobs() if j.id == job_id), None)
        if job is None:
            raise CupsError(f"no job {job_id}")
        if self.device == "file" and job.state == HELD and job.documents:
            self._print_held(job, deadline)
        else:
            self._wait_terminal(job_id, deadline)
        job = next(j for j in self.jobs() if j.id == job_id)
        if job.state != COMPLETED:
            raise CupsError(f"job {job_id} ended in state {job.state}")
        self._seen_jobs.add(job_id)
        return self._pdf_of(job)

    def _wait_terminal(self, job_id: int, deadline: float) -> None:
        while True:
            job = next(j for j in self.jobs() if j.id == job_id)
            if job.state in TERMINAL:
                return
            if time.monotonic() > deadline:
                raise CupsError(f"job {job_id} not done in time")
            time.sleep(0.05)

    def _keep_file_output(self, job: Job) -> None:
        source = os.path.join(self.out_dir, f"{job.queue}.pdf")
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(self.out_dir, f"job_{job.id}-file.pdf"))
            os.unlink(source)

    def _pdf_of(self, job: Job) -> str:
        matches = glob.glob(os.path.join(glob.escape(self.out_dir), f"job_{job.id}-*.pdf"))
        if len(matches) != 1:
            raise CupsError(f"job {job.id}: {len(matches)} PDF files")
        return matches[0]

    def document_of(self, job_id: int) -> str | None:
        """The job's (first) document as the client sent it, kept in the spool."""
        path = os.path.join(self.dir, "spool", f"d{job_id:05d}-001")
        return path if os.path.exists(path) else None

    def pdf_files(self) -> list[str]:
        return sorted(glob.glob(os.path.join(glob.escape(self.out_dir), "*.pdf")))


# The user a print server that asks for a password knows, and the password.
PASSWORD_USER = "pikkutesti"
PASSWORD = "Oikea-salasana-7"


class PasswordServer(PrivateCups):
    """A second print service, on this machine's loopback as a print server
    on the network is, whose policy asks a user name and a password (Basic)
    of every job; its default queue is a PDF printer as the first's. Its one
    user exists only for it: its scheduler runs in a mount namespace of its
    own where copies of /etc/passwd, /etc/group and /etc/shadow that have the
    user are bound over the machine's. As root only."""

    def __init__(self):
        super().__init__()
        self.port = 0

    def __enter__(self) -> "PasswordServer":
        if os.geteuid() != 0:
            raise CupsError("a print server that asks for a password needs root")
        self.port = _free_port()
        super().__enter__()
        return self

    def _write_configuration(self) -> None:
        super()._write_configuration()
        conf = os.path.join(self.dir, "etc", "cupsd.conf")
        with open(conf) as file:
            lines = file.read().splitlines()
        policy = lines.index("<Policy default>")
        lines[policy + 1:policy + 1] = [
            "  <Limit Create-Job Print-Job Print-URI Validate-Job Send-Document Send-URI>",
            "    AuthType Basic", "    Require valid-user", "    Order deny,allow", "  </Limit>"]
        lines = [line for line in lines if line != "DefaultAuthType None"]
        lines += [f"Listen 127.0.0.1:{self.port}", "DefaultAuthType Basic",
                  "DefaultEncryption Never"]
        self._write("etc/cupsd.conf", lines)
        hashed = subprocess.run(["openssl", "passwd", "-6", PASSWORD], capture_output=True,
                                text=True, check=True).stdout.strip()
        uid = 64000 + os.getpid() % 1000
        for name, line in (("passwd", f"{PASSWORD_USER}:x:{uid}:{uid}::/nonexistent:/bin/false"),
                           ("group", f"{PASSWORD_USER}:x:{uid}:"),
                           ("shadow", f"{PASSWORD_USER}:{hashed}:19000:0:99999:7:::")):
            with open(f"/etc/{name}") as machine:
                kept = machine.read()
            path = os.path.join(self.dir, "etc", f"machine-{name}")
            with open(path, "w") as file:
                file.write(kept.rstrip("\n") + "\n" + line + "\n")
            os.chmod(path, 0o640 if name == "shadow" else 0o644)

    def _bound_files(self) -> list[tuple[str, str]]:
        return super()._bound_files() + [
            (os.path.join(self.dir, "etc", f"machine-{name}"), f"/etc/{name}")
            for name in ("passwd", "group", "shadow")]


# A PostScript printer's driver, as a PPD file describes one, whose filter
# (@FILTER@) is the program a failing queue runs for every job.
_FAILING_PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FAILING.PPD"
*Manufacturer: "Pikkumerkki"
*Product: "(Failing test printer)"
*ModelName: "Failing test printer"
*ShortNickName: "Failing test printer"
*NickName: "Failing test printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-postscript 0 @FILTER@"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
"""


# --- A driverless printer ----------------------------------------------------

# The simulator's print command: while a fault is set, it reports the fault's
# state reasons to the simulator (and so to CUPS) and holds the job; then it
# keeps the document it was sent and the media the job asked for.
_SIMULATOR_COMMAND = """#!/bin/sh
dir=$(dirname "$0")
held=""
if [ -s "$dir/fault" ]; then
    held=$(cat "$dir/fault")
    for reason in $held; do echo "STATE: +$reason" >&2; done
    touch "$dir/holding"
    while [ -s "$dir/fault" ]; do sleep 0.1; done
    rm -f "$dir/holding"
    for reason in $held; do echo "STATE: -$reason" >&2; done
fi
# Named by the process too: the simulator numbers its jobs from 1 again
# when it is switched off and on. The document appears last, whole, by a
# rename: a job counts as received once it is there.
job="$dir/received/$IPP_JOB_ID-$$"
cp "$1" "$job.part"
printf '%s\\n' "${IPP_MEDIA_COL:-$IPP_MEDIA_COL_DEFAULT}" > "$job.media"
mv "$job.part" "$job.document"
"""

# The printer faults the simulator plays: the state reasons it reports. The
# simulator knows no "offline" (a printer that is off answers nothing): for
# that one CUPS's queue is marked the way CUPS's backends mark it.
PRINTER_FAULTS = {"media-jam": "media-jam-error", "media-empty": "media-empty-error",
                  "offline": "offline-report"}


# What the simulated printer takes: most take PDF too, some only raster.
PDF_AND_RASTER = ("application/pdf", "image/pwg-raster", "image/urf")
RASTER_ONLY = ("image/pwg-raster", "image/urf")


def raster_page_size(path: str) -> tuple[float, float] | None:
    """The first sheet's size in points, if the file is a PWG raster or an
    Apple raster (URF); None for anything else."""
    with open(path, "rb") as file:
        head = file.read(4 + 1796)
    if len(head) >= 4 + 360 and head[:4] == b"RaS2":
        width, height = struct.unpack(">II", head[4 + 352:4 + 360])  # PageSize
        return float(width), float(height)
    if len(head) >= 36 and head[:8] == b"UNIRAST\0":
        # The file's header, then the first page's: its width and height in
        # pixels, and its resolution.
        pixels_wide, pixels_high, dpi = struct.unpack(">III", head[24:36])
        return pixels_wide * 72 / dpi, pixels_high * 72 / dpi
    return None


def _free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PrinterSimulator:
    """CUPS's IPP Everywhere printer simulator (ippeveprinter) on a port of
    its own on this machine, as a driverless printer on the network is. It
    keeps every document it is sent. Its DNS-SD client gets a private bus of
    its own with no daemon behind it, so it registers nothing anywhere."""

    def __init__(self, directory: str, formats: tuple[str, ...] = PDF_AND_RASTER):
        self.dir = directory
        self.formats = formats
        self.port = 0
        self._processes: list[subprocess.Popen] = []

    @property
    def uri(self) -> str:
        return f"ipp://localhost:{self.port}/ipp/print"

    def __enter__(self) -> "PrinterSimulator":
        os.makedirs(os.path.join(self.dir, "received"), mode=0o777, exist_ok=True)
        os.makedirs(os.path.join(self.dir, "spool"), exist_ok=True)
        os.chmod(self.dir, 0o755)
        os.chmod(os.path.join(self.dir, "received"), 0o777)
        command = os.path.join(self.dir, "print-command")
        with open(command, "w") as file:
            file.write(_SIMULATOR_COMMAND)
        os.chmod(command, 0o755)
        try:
            bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                 f"--address=unix:path={self.dir}/bus"],
                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
            self._processes.append(bus)
            bus.stdout.readline()  # the bus is up once it says where
            bus.stdout.close()
            for _ in range(5):  # a port another program takes meanwhile: another one
                self.port = _free_port()
                printer = self._launch()
                if printer:
                    self._processes.append(printer)
                    return self
            raise CupsError("the printer simulator did not start: " + self.log_tail())
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def _launch(self) -> subprocess.Popen | None:
        """Starts the simulator on self.port; None when it did not take the port."""
        env = {**os.environ, "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.dir}/bus"}
        with open(os.path.join(self.dir, "simulator.log"), "ab") as log:
            printer = subprocess.Popen(
                ["ippeveprinter", "-p", str(self.port), "-n", "localhost", "-r", "off",
                 "-f", ",".join(self.formats), "-d", os.path.join(self.dir, "spool"),
                 "-c", os.path.join(self.dir, "print-command"), "-s", "60",
                 "Pikkumerkin testitulostin"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        if self._wait_listening(printer):
            return printer
        printer.kill()
        printer.wait()
        return None

    def switch_off(self) -> None:
        """The printer goes off: nothing answers on its port any more, as
        with a printer switched off or out of the network."""
        printer = self._processes.pop()
        printer.terminate()
        printer.wait(timeout=5)

    def switch_on(self) -> None:
        """Back on, on the same port."""
        deadline = time.monotonic() + 10
        while not (printer := self._launch()):
            if time.monotonic() > deadline:
                raise CupsError("the printer simulator did not start again: " + self.log_tail())
            time.sleep(0.2)
        self._processes.append(printer)

    def _wait_listening(self, printer: subprocess.Popen, timeout: float = 10.0) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if printer.poll() is not None:
                return False
            with contextlib.suppress(OSError):
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return True
            time.sleep(0.05)
        return False

    def __exit__(self, *exc_info) -> None:
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()

    def log_tail(self, lines: int = 20) -> str:
        with contextlib.suppress(OSError):
            with open(os.path.join(self.dir, "simulator.log"), errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        return "(no log)"

    def hold(self, reasons: str) -> None:
        """The next job, and one printing now, waits with these state reasons."""
        with open(os.path.join(self.dir, "fault"), "w") as file:
            file.write(reasons + "\n")

    def release(self) -> None:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.dir, "fault"))

    def holding(self) -> bool:
        """A job is in its hands, held for the fault."""
        return os.path.exists(os.path.join(self.dir, "holding"))

    def received(self) -> list[tuple[int, str, str]]:
        """Each job it printed: its number, its document, the media it asked for."""
        found = []
        folder = os.path.join(self.dir, "received")
        for name in os.listdir(folder):
            if name.endswith(".document"):
                stem = name.removesuffix(".document")
                job = int(stem.split("-")[0])
                media_file = os.path.join(folder, f"{stem}.media")
                media = ""
                with contextlib.suppress(FileNotFoundError):
                    with open(media_file) as file:
                        media = file.read().strip()
                found.append((job, os.path.join(folder, name), media))
        return sorted(found)


# --- Reading a printed PDF back ---------------------------------------------

def read_pages(pdf: str) -> list[list[str]]:
    """The text of each page, line by line, as pdftotext -layout places it.
    Trailing blanks are cut; leading ones are lost in the PDF already, and
    empty line slots at the end of a page do not show."""
    text = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True, check=True).stdout.decode()
    pages = text.split("\f")
    if pages and pages[-1] == "":
        pages.pop()
    result = []
    for page in pages:
        lines = [line.rstrip(" \t") for line in page.split("\n")]
        while lines and lines[-1] == "":
            lines.pop()
        result.append(lines)
    return result


@dataclasses.dataclass
class TextLine:
    text: str
    x_min: float
    y_min: float
    x_max: float
    y_max: float


@dataclasses.dataclass
class Page:
    width: float
    height: float
    lines: list[TextLine]


def read_layout(pdf: str) -> list[Page]:
    """Each page's size and its text lines with their boxes, in points."""
    xhtml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"],
                           capture_output=True, check=True).stdout.decode()
    # Glyphs without a Unicode mapping come out as control characters, which XML forbids.
    xhtml = re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", "\ufffd", xhtml)
    namespace = {"x": "http://www.w3.org/1999/xhtml"}
    root = ElementTree.fromstring(xhtml)
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        lines = []
        for line in page.iterfind(".//x:line", namespace):
            words = [word.text or "" for word in line.iterfind("x:word", namespace)]
            lines.append(TextLine(" ".join(words), *(float(line.get(key)) for key in
                                                     ("xMin", "yMin", "xMax", "yMax"))))
        pages.append(Page(float(page.get("width")), float(page.get("height")), lines))
    return pages


def session_processes(session: int) -> list[int]:
    """The PIDs of the processes in the session."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        if int(fields[3]) == session:  # after the name: state, ppid, pgrp, session
            found.append(int(entry))
    return found


def stray_schedulers(directory: str) -> list[int]:
    """The PIDs of cupsd processes still running from the given directory."""
    found = subprocess.run(["pgrep", "-f", f"cupsd .*{directory}/"], capture_output=True,
                           text=True).stdout.split()
    return [int(pid) for pid in found]
