"""Tests of the print-service harness itself: each fault is what it claims to
be, a mended service prints again, PDFs read back as printed, and no
scheduler outlives the harness."""

import os
import socket
import subprocess
import time
import unittest

from harness import cups


def tiny_pdf(lines: list[str]) -> bytes:
    """A one-page PDF with the lines in Helvetica, one below the other."""
    def escape(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    content = "BT /F1 12 Tf 72 770 Td 16 TL " + " ".join(
        f"({escape(line)}) '" for line in lines) + " ET"
    content_bytes = content.encode("cp1252")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content_bytes) + content_bytes + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    pdf = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return pdf


LINES = ["Ensimmäinen rivi", "Åland ja öljy", "kolmas"]


class Service(unittest.TestCase):
    """One private service for the whole class; every test leaves it mended."""

    @classmethod
    def setUpClass(cls):
        cls.service = cups.PrivateCups().__enter__()
        cls.pdf = os.path.join(cls.service.dir, "home", "tiny.pdf")
        with open(cls.pdf, "wb") as file:
            file.write(tiny_pdf(LINES))

    @classmethod
    def tearDownClass(cls):
        directory = cls.service.dir
        cls.service.__exit__(None, None, None)
        assert not cups.stray_schedulers(directory)
        assert not os.path.exists(directory)

    def lp(self, timeout=20):
        """Prints the tiny PDF as a client would, through the front door."""
        return subprocess.run(["lp", self.pdf], env=self.service.client_env(),
                              capture_output=True, text=True, timeout=timeout)

    def assert_prints(self):
        done = self.lp()
        self.assertEqual(done.returncode, 0, done.stderr)
        jobs = self.service.collect()
        self.assertEqual(len(jobs), 1)
        self.assertEqual(jobs[0].queue, cups.QUEUE)
        self.assertEqual(jobs[0].state, cups.COMPLETED)
        self.assertEqual(cups.read_pages(jobs[0].pdf), [LINES])
        [page] = cups.read_layout(jobs[0].pdf)
        self.assertEqual([line.text for line in page.lines], LINES)
        tops = [line.y_min for line in page.lines]
        self.assertEqual(tops, sorted(tops))
        self.assertTrue(all(0 <= line.x_min < line.x_max <= page.width for line in page.lines))

    def test_prints_on_the_default_queue(self):
        self.assertEqual(self.service.default_queue(), cups.QUEUE)
        self.assert_prints()

    def test_waits_for_a_job_by_its_number(self):
        done = self.lp()
        self.assertEqual(done.returncode, 0, done.stderr)
        job_id = int(done.stdout.split(f"{cups.QUEUE}-")[1].split()[0])
        self.assertEqual(cups.read_pages(self.service.wait_job(job_id)), [LINES])
        self.assertEqual(self.service.collect(), [])  # already seen

    def test_each_fault_and_its_mending(self):
        service = self.service

        def client_connect(timeout=1.0):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                connection.settimeout(timeout)
                connection.connect(service.client_socket)

        def no_scheduler():
            self.assertFalse(service.running())
            self.assertRaises(FileNotFoundError, client_connect)

        def stale_socket():
            self.assertFalse(service.running())
            self.assertRaises(ConnectionRefusedError, client_connect)

        def no_default():
            self.assertIsNone(service.default_queue())
            self.assertEqual(service.printer_attributes()["printer-state"], [cups.PRINTER_IDLE])

        def stopped():
            self.assertEqual(service.printer_attributes()["printer-state"], [cups.PRINTER_STOPPED])

        def rejecting():
            self.assertEqual(service.printer_attributes()["printer-is-accepting-jobs"], [False])
            self.assertNotEqual(self.lp().returncode, 0)

        def killed_mid_job():
            # A client's job is what kills it: queries pass until then.
            cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT)
            self.assertNotEqual(self.lp().returncode, 0)
            self.assertTrue(service.front_door.killed_at_job.wait(timeout=5))
            self.assertFalse(service.running())
            self.assertRaises(ConnectionRefusedError, client_connect)

        def killed_at_job_start():
            self.assertNotEqual(self.lp().returncode, 0)
            self.assertTrue(service.front_door.killed_at_job.wait(timeout=5))
            self.assertFalse(service.running())

        def mute():
            client_connect()  # taken ...
            with self.assertRaises(socket.timeout):  # ... and never answered
                cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT, timeout=0.5)
            service.end_hang()
            self.assertRaises(ConnectionRefusedError, client_connect)

        def ask_raw():
            """A question sent as a client sends it; the connection, to read the answer."""
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(3)
            connection.connect(service.client_socket)
            body = cups._ipp_request(cups.OP_CUPS_GET_DEFAULT, [])
            connection.sendall(b"POST / HTTP/1.1\r\nHost: localhost\r\n"
                               b"Content-Type: application/ipp\r\n"
                               + f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
            return connection

        def trickle_answers():
            with ask_raw() as connection:
                self.assertEqual(connection.recv(65536), b"H")  # the answer begins ...
                connection.settimeout(cups.ANSWER_BYTE_EVERY / 2)
                with self.assertRaises(socket.timeout):  # ... and goes on a byte at a time
                    connection.recv(65536)

        def endless_headers():
            with ask_raw() as connection:
                received = b""
                while len(received) < 64 * 1024:
                    received += connection.recv(65536)
                self.assertTrue(received.startswith(b"HTTP/1.1 200 OK\r\n"))
                self.assertNotIn(b"\r\n\r\n", received)

        def hang_up():
            client_connect()  # taken ...
            with self.assertRaises((cups.CupsError, BrokenPipeError, ConnectionResetError)):
                cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT)  # ... and closed

        for fault, check in (("no-scheduler", no_scheduler), ("stale-socket", stale_socket),
                             ("no-default", no_default), ("stopped", stopped),
                             ("rejecting", rejecting), ("killed-mid-job", killed_mid_job),
                             ("killed-at-job-start", killed_at_job_start),
                             ("mute", mute), ("hang-up", hang_up),
                             ("trickle-answers", trickle_answers),
                             ("endless-headers", endless_headers)):
            with self.subTest(fault):
                service.fault(fault)
                try:
                    check()
                finally:
                    service.mend()
                    # Nothing of the faulty time prints later.
                    for job in service.collect():
                        self.assertNotEqual(job.state, cups.COMPLETED, job)
                self.assertEqual(service.default_queue(), cups.QUEUE)
                self.assert_prints()

    def test_a_stalling_service_keeps_the_job_it_took(self):
        service = self.service
        service.fault("stall-at-job")
        try:
            # Questions pass until a job's document comes ...
            cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT)
            with self.assertRaises(subprocess.TimeoutExpired):
                self.lp(timeout=3)  # ... which goes on whole, and is never answered
            self.assertTrue(service.front_door.stalled_at_job.is_set())
            with self.assertRaises(socket.timeout):
                cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT, timeout=0.5)
            # The scheduler has the job, and prints it.
            [job] = service.collect()
            self.assertEqual((job.state, job.documents), (cups.COMPLETED, 1))
            self.assertEqual(cups.read_pages(job.pdf), [LINES])
            service.end_hang()
        finally:
            service.mend()
        self.assert_prints()

    def test_a_trickling_document_arrives_whole_at_its_rate(self):
        service = self.service
        padded = os.path.join(service.dir, "home", "padded.pdf")
        with open(padded, "wb") as file:  # a comment after the end: 512 KiB more to send
            file.write(tiny_pdf(LINES) + b"%" + b"x" * (512 * 1024) + b"\n")
        service.fault("trickle")
        try:
            started = time.monotonic()
            done = subprocess.run(["lp", padded], env=service.client_env(),
                                  capture_output=True, text=True, timeout=20)
            took = time.monotonic() - started
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(service.front_door.trickling.is_set())
            self.assertGreaterEqual(took, 512 * 1024 / cups.TRICKLE_RATE * 0.9)
            [job] = service.collect()
            self.assertEqual(cups.read_pages(job.pdf), [LINES])
        finally:
            service.mend()
        self.assert_prints()

    def test_a_slow_service_answers_every_question_late(self):
        service = self.service
        service.fault("slow", delay=0.3)
        try:
            started = time.monotonic()
            status, _ = cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT)
            self.assertGreaterEqual(time.monotonic() - started, 0.3)
            self.assertLess(status, 0x0400)
            self.assert_prints()
            self.assertGreaterEqual(service.front_door.delayed_answers, 3)
        finally:
            service.mend()
        started = time.monotonic()
        cups.ipp_ask(service.client_socket, cups.OP_CUPS_GET_DEFAULT)
        self.assertLess(time.monotonic() - started, 0.3)


class Lifetime(unittest.TestCase):

    def test_stops_the_scheduler_even_when_the_test_fails(self):
        with self.assertRaises(RuntimeError):
            with cups.PrivateCups() as service:
                directory = service.dir
                self.assertTrue(cups.stray_schedulers(directory))
                raise RuntimeError("a failing test")
        self.assertEqual(cups.stray_schedulers(directory), [])
        self.assertEqual([cups.session_processes(s) for s in service.sessions], [[]])
        self.assertFalse(os.path.exists(directory))

    def test_a_killed_scheduler_keeps_its_queues(self):
        with cups.PrivateCups() as service:
            service.kill()
            service.start()
            self.assertEqual(service.default_queue(), cups.QUEUE)

    def test_never_writes_to_the_machines_cups(self):
        with cups.PrivateCups() as service:
            with open(os.path.join(service.dir, "etc", "cups-files.conf")) as conf:
                text = conf.read()
        self.assertNotIn("/etc/cups", text)
        self.assertNotIn("/var/spool/cups", text)


class RequestWatcher(unittest.TestCase):
    """The front door tells a job's document from other requests in a stream
    of keep-alive requests, however the stream is cut into pieces."""

    @staticmethod
    def request(operation: int, chunked: bool) -> bytes:
        body = cups._ipp_request(operation, []) + b"%PDF-1.4 ..."
        if chunked:
            framing = b"Transfer-Encoding: chunked\r\n\r\n"
            body = b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"
        else:
            framing = b"Content-Length: %d\r\n\r\n" % len(body)
        return b"POST /printers/x HTTP/1.1\r\nHost: localhost\r\n" + framing + body

    def feed(self, stream: bytes, piece: int):
        watcher = cups._RequestWatcher()
        passed = b""
        for start in range(0, len(stream), piece):
            data, document = watcher.feed(stream[start:start + piece])
            passed += data
            if document:
                return passed, True
        return passed, False

    def test_stops_at_the_request_that_creates_a_job(self):
        watcher = cups._RequestWatcher(cups._KILL_OPERATIONS[cups.KILL_AT_JOB_START])
        query = self.request(cups.OP_GET_PRINTER_ATTRIBUTES, chunked=False)
        self.assertEqual(watcher.feed(query + self.request(cups.OP_CREATE_JOB, chunked=True)),
                         (query, True))

    def test_stops_at_the_first_document(self):
        before = (self.request(cups.OP_GET_PRINTER_ATTRIBUTES, chunked=False)
                  + self.request(cups.OP_CREATE_JOB, chunked=True)
                  + b"GET /printers/x.ppd HTTP/1.1\r\nHost: localhost\r\n\r\n")
        for operation in (0x0002, 0x0006):
            for chunked in (False, True):
                stream = (before + self.request(operation, chunked)
                          + self.request(cups.OP_GET_PRINTER_ATTRIBUTES, False))
                for piece in (1, 7, 4096):
                    with self.subTest(operation=operation, chunked=chunked, piece=piece):
                        self.assertEqual(self.feed(stream, piece), (before, True))

    def test_passes_everything_else(self):
        stream = (self.request(cups.OP_GET_JOBS, chunked=True)
                  + self.request(cups.OP_GET_PRINTER_ATTRIBUTES, False))
        for piece in (1, 5, 4096):
            with self.subTest(piece=piece):
                self.assertEqual(self.feed(stream, piece), (stream, False))


if __name__ == "__main__":
    unittest.main()
