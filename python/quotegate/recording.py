"""Quote recordings (the files quote_recorder writes), read in Python.

    from quotegate import recording
    for receive_time_ns, snapshot in recording.read("quotes.csv.gz"):
        print(snapshot.InstrumentCode, snapshot.LastTradePrice)
    frame = recording.read_frame("quotes.csv.gz")     # a pandas DataFrame; needs pandas

A recording is CSV, gzip-compressed when its first bytes say so: a header row, then one row per quote.
The first column, ReceiveTime, is when the recorder received the quote (UTC, nanoseconds since the
epoch); the others are the members of CZantuVextMarketSnapshot in their order. Texts are UTF-8 (GBK in
the record), numbers read back to the same bits, an empty price cell is 0.0 (a price the front did not
send), a NaN other than the quiet one is written "nan(0x" + its 16 hexadecimal digits of bits + ")".

What the reader does with a bad recording, as the C++ reader does:
  - a header that does not name these columns in order, or an empty file: RecordingError naming the
    file and line 1;
  - a row with the wrong number of cells, or a cell that does not parse into its member: the row is
    skipped and reported, with its file and line, through on_warning;
  - a receive time earlier than the previous row's: reported; the row is delivered;
  - a gzip stream that ends early (a recorder that was killed): every complete row, then a warning.
At most 20 warnings are reported, then one summary line with the counts. on_warning defaults to
warnings.warn with RecordingWarning. pandas is needed only by read_frame.
"""
import csv
import gzip
import re
import struct
import warnings
import zlib

from . import CZantuVextMarketSnapshot

__all__ = ["read", "read_frame", "COLUMNS", "RecordingError", "RecordingWarning"]

RECEIVE_TIME = "ReceiveTime"
MEMBERS = tuple(CZantuVextMarketSnapshot._fields)
COLUMNS = (RECEIVE_TIME,) + MEMBERS
MAX_WARNINGS = 20

_blank = CZantuVextMarketSnapshot()
_KINDS = tuple(type(getattr(_blank, member)) for member in MEMBERS)  # str, int or float
_INTEGER = re.compile(r"-?[0-9]+\Z")
_DECIMAL = re.compile(r"-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?\Z|-?inf(?:inity)?\Z", re.I)
_NAN_BITS = re.compile(r"nan\(0x([0-9a-fA-F]{16})\)\Z")


class RecordingError(ValueError):
    """The file is not a recording: its header (or the lack of one) names it and line 1."""


class RecordingWarning(UserWarning):
    """A row skipped, a time that went back, a stream cut short."""


def _integer(cell, bits):
    if not _INTEGER.match(cell):
        raise ValueError("not an integer")
    value = int(cell)
    if not -(1 << (bits - 1)) <= value < (1 << (bits - 1)):
        raise ValueError("not a %d-bit integer" % bits)
    return value


def _double(cell):
    if cell == "":
        return 0.0
    if cell == "nan":
        return float("nan")
    m = _NAN_BITS.match(cell)
    if m:
        value = struct.unpack("<d", int(m.group(1), 16).to_bytes(8, "little"))[0]
        if value == value:
            raise ValueError("not a NaN's bits")
        return value
    if not _DECIMAL.match(cell):
        raise ValueError("not a number")
    value = float(cell)
    if value in (float("inf"), float("-inf")) and "inf" not in cell.lower():
        raise ValueError("beyond the range of a double")
    return value


def _value(kind, cell):
    if kind is str:
        return cell.replace("\ufffd", "?")  # what the recorder wrote for bytes that were no GBK
    if kind is int:
        return _integer(cell, 32)
    return _double(cell)


def _shown(cell):
    return repr(cell if len(cell) <= 40 else cell[:40] + "...")


class _Reader:
    """One pass over a recording: (line, receive time, snapshot, values) per good row."""

    def __init__(self, path, on_warning):
        self.path = str(path)
        self.warn_fn = on_warning or (lambda message: warnings.warn(message, RecordingWarning, stacklevel=4))
        self.warnings = 0
        self.suppressed = 0
        self.rows = self.bad = self.backwards = 0
        self.cut_short = False

    def warn(self, message):
        if self.warnings < MAX_WARNINGS:
            self.warnings += 1
            self.warn_fn(message)
        else:
            self.suppressed += 1

    def lines(self, raw):
        """Text lines of the file; a gzip stream that ends early ends them with a warning."""
        stream = gzip.GzipFile(fileobj=raw) if raw.peek(2)[:2] == b"\x1f\x8b" else raw
        try:
            for line in stream:
                yield line.decode("utf-8", "surrogateescape")
        except EOFError:
            self.cut_short = True
            self.warn("%s: the gzip stream ends early (its writer did not close it); rows up to the last "
                      "complete one are read" % self.path)
        except (OSError, zlib.error) as error:
            self.cut_short = True
            self.warn("%s: corrupt compressed data (%s); reading stops there" % (self.path, error))

    def __iter__(self):
        with open(self.path, "rb") as raw:
            rows = csv.reader(self.lines(raw), strict=True)
            try:
                header = next(rows)
            except StopIteration:
                raise RecordingError("%s:1: empty, no header row" % self.path) from None
            except csv.Error:
                raise RecordingError("%s:1: not a recording header" % self.path) from None
            if header and header[0].startswith("\ufeff"):
                header[0] = header[0][1:]
            for k in range(max(len(header), len(COLUMNS))):
                if k < len(header) and k < len(COLUMNS) and header[k] == COLUMNS[k]:
                    continue
                raise RecordingError("%s:1: header column %d is %s, expected %s" % (
                    self.path, k + 1, _shown(header[k]) if k < len(header) else "missing",
                    repr(COLUMNS[k]) if k < len(COLUMNS) else "no more columns"))
            last_time = None
            while True:
                line = rows.line_num + 1
                try:
                    cells = next(rows)
                except StopIteration:
                    break
                except csv.Error as error:
                    self.bad += 1
                    self.warn("%s:%d: malformed quoting (%s); row skipped" % (self.path, line, error))
                    continue
                if cells == [] or cells == [""]:
                    continue  # a blank line
                row = self.row(line, cells)
                if row is None:
                    self.bad += 1
                    continue
                if last_time is not None and row[0] < last_time:
                    self.backwards += 1
                    self.warn("%s:%d: receive time goes back by %d ns" % (self.path, line, last_time - row[0]))
                last_time = row[0]
                self.rows += 1
                yield (line,) + row
        self.finish()

    def row(self, line, cells):
        where = "%s:%d: " % (self.path, line)
        if len(cells) != len(COLUMNS):
            self.warn(where + "%d cells, expected %d; row skipped" % (len(cells), len(COLUMNS)))
            return None
        try:
            time = _integer(cells[0], 64)
        except ValueError:
            self.warn(where + "%s %s is not an integer; row skipped" % (RECEIVE_TIME, _shown(cells[0])))
            return None
        values = []
        for member, kind, cell in zip(MEMBERS, _KINDS, cells[1:]):
            try:
                values.append(_value(kind, cell))
            except ValueError as error:
                self.warn(where + "%s %s: %s; row skipped" % (member, _shown(cell), error))
                return None
        try:
            snapshot = CZantuVextMarketSnapshot(**dict(zip(MEMBERS, values)))
        except (ValueError, TypeError, OverflowError) as error:  # a text GBK cannot hold, or too long
            self.warn(where + "%s; row skipped" % error)
            return None
        return time, snapshot, values

    def finish(self):
        if not (self.bad or self.backwards or self.cut_short or self.suppressed):
            return
        summary = "%s: %d rows read" % (self.path, self.rows)
        if self.bad:
            summary += ", %d bad rows skipped" % self.bad
        if self.backwards:
            summary += ", %d receive times went back" % self.backwards
        if self.cut_short:
            summary += ", the data ends early"
        if self.suppressed:
            summary += " (%d warnings not shown)" % self.suppressed
        self.warn_fn(summary)


def read(path, on_warning=None):
    """Yields (receive_time_ns, CZantuVextMarketSnapshot) for every good row of the recording, in order.
    Raises RecordingError at once for a file that is not a recording."""
    rows = iter(_Reader(path, on_warning))
    first = next(rows, None)  # the header is checked here, before the caller iterates

    def generate():
        if first is not None:
            yield first[1], first[2]
            for _, time, snapshot, _ in rows:
                yield time, snapshot
    return generate()


def read_frame(path, on_warning=None):
    """The recording as a pandas DataFrame, one row per good row: ReceiveTime as datetime64[ns, UTC],
    TradingDate and ChangeDate as datetime64[ns] (NaT when empty), the other texts as str (object),
    the integers int32, the prices float64."""
    import pandas  # only here: the rest of the package does not need it

    columns = [[] for _ in COLUMNS]
    for _, time, _, values in _Reader(path, on_warning):
        columns[0].append(time)
        for column, value in zip(columns[1:], values):
            column.append(value)
    data = {RECEIVE_TIME: pandas.to_datetime(pandas.Series(columns[0], dtype="int64"), unit="ns", utc=True)}
    for member, kind, column in zip(MEMBERS, _KINDS, columns[1:]):
        if member in ("TradingDate", "ChangeDate"):
            data[member] = pandas.to_datetime(pandas.Series(column, dtype="object"), format="%Y%m%d",
                                              errors="coerce")
        elif kind is str:
            data[member] = pandas.Series(column, dtype="object")
        elif kind is int:
            data[member] = pandas.Series(column, dtype="int32")
        else:
            data[member] = pandas.Series(column, dtype="float64")
    return pandas.DataFrame(data, columns=list(COLUMNS))
