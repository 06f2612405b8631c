"""quotegate.recording: the sample recording and one made here by quote_recorder against simfront read
back as records and as a DataFrame, a truncated copy, exact numbers, and malformed recordings."""
import gzip
import math
import os
import signal
import struct
import subprocess
import time

import pytest

from conftest import BOUND, PASSWORD, ROOT, USER

import quotegate
from quotegate import recording

INSTRUMENTS = ["cu2409", "rb2410", "au2410"]
# Four minutes of six instruments of simfront's market, recorded by quote_recorder.
SAMPLE = os.path.join(ROOT, "data", "recordings", "simfront-6-instruments-4-minutes.csv.gz")


def rows_of(path):
    return list(recording.read(path, on_warning=lambda message: None))


@pytest.fixture
def recorded(front, tmp_path):
    """A gzip recording of a few seconds of the front's market, stopped by SIGTERM."""
    program = os.environ.get("KDX_QUOTE_RECORDER",
                             os.path.join(ROOT, "build", "tools", "recorder", "quote_recorder"))
    path = str(tmp_path / "quotes.csv.gz")
    process = subprocess.Popen([program, "--front", front.quote, "--user", USER, "--password", PASSWORD,
                                "--instruments", ",".join(INSTRUMENTS), "--output", path, "--flush-ms", "100",
                                "--quiet"], stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:  # the file is the only signal there is
            if os.path.exists(path) and len(rows_of(path)) >= 60:
                break
            time.sleep(0.05)
        process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=BOUND) == 0, process.stderr.read()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return path


def test_reads_the_recorders_file_as_records(recorded):
    warnings_seen = []
    rows = list(recording.read(recorded, on_warning=warnings_seen.append))
    assert warnings_seen == []
    assert len(rows) >= 60
    times = [t for t, _ in rows]
    assert times == sorted(times)
    assert abs(times[-1] / 1e9 - time.time()) < 3600
    for _, snapshot in rows:
        assert isinstance(snapshot, quotegate.CZantuVextMarketSnapshot)
        assert snapshot.InstrumentCode in INSTRUMENTS
        assert snapshot.LimitDown < snapshot.LastTradePrice < snapshot.LimitUp
        assert len(snapshot.TradingDate) == 8


def test_reads_the_sample():
    warnings_seen = []
    rows = list(recording.read(SAMPLE, on_warning=warnings_seen.append))
    assert warnings_seen == []
    assert len(rows) == 5586
    assert sorted({s.InstrumentCode for _, s in rows}) == ["IF2409", "au2410", "cu2409", "m2409", "rb2410",
                                                          "sc2409"]
    assert [t for t, _ in rows] == sorted(t for t, _ in rows)
    assert all(s.Bid1Price < s.Ask1Price for _, s in rows)


def test_a_truncated_copy_reads_up_to_its_last_complete_row(tmp_path):
    full = rows_of(SAMPLE)
    data = open(SAMPLE, "rb").read()
    cut = tmp_path / "cut.csv.gz"
    cut.write_bytes(data[:len(data) * 2 // 3])
    warnings_seen = []
    part = list(recording.read(str(cut), on_warning=warnings_seen.append))
    assert len(full) / 2 < len(part) < len(full)
    assert [(t, bytes(s)) for t, s in part] == [(t, bytes(s)) for t, s in full[:len(part)]]
    assert any("the gzip stream ends early" in w for w in warnings_seen), warnings_seen
    with pytest.warns(recording.RecordingWarning, match="ends early"):
        assert len(list(recording.read(str(cut)))) == len(part)


def row(**cells):
    """One row of a recording: receive time 1, zero integers, empty texts and prices, then `cells`
    (written as they are: quote them where needed)."""
    blank = quotegate.CZantuVextMarketSnapshot()
    values = {name: "0" if type(getattr(blank, name)) is int else "" for name in recording.COLUMNS[1:]}
    values["ReceiveTime"] = "1"
    values.update(cells)
    return ",".join(values[name] for name in recording.COLUMNS) + "\n"


HEADER = ",".join(recording.COLUMNS) + "\n"


def test_numbers_read_back_to_their_bits(tmp_path):
    path = tmp_path / "edges.csv"
    path.write_text(HEADER + row(
        ReceiveTime="1797000000000000000", InstrumentCode="\u94dc2409", ExchangeCode='"a,""b"""',
        LastTradePrice="-0", PriorSettle="5e-324", PriorClose="1.7976931348623157e+308", SessionOpen="inf",
        SessionHigh="nan", SessionLow="nan(0xfff0000000000123)", TotalVolume="-2147483648",
        Bid1Qty="2147483647", LimitUp="0.30000000000000004"), encoding="utf-8")
    ((when, s),) = rows_of(str(path))
    bits = lambda value: struct.pack(">d", value).hex()  # noqa: E731
    assert when == 1797000000000000000
    assert (s.InstrumentCode, s.ExchangeCode) == ("\u94dc2409", 'a,"b"')
    assert bits(s.LastTradePrice) == bits(-0.0) and s.PriorSettle == 5e-324
    assert s.PriorClose == 1.7976931348623157e+308 and s.SessionOpen == math.inf
    assert bits(s.SessionHigh) == bits(float("nan")) and bits(s.SessionLow) == "fff0000000000123"
    assert (s.TotalVolume, s.Bid1Qty, s.LimitUp) == (-2147483648, 2147483647, 0.30000000000000004)
    assert bits(s.CurrentSettle) == bits(0.0)  # an empty cell


@pytest.mark.parametrize("text, rows, message", [
    ("", None, "x.csv:1: empty, no header row"),
    (HEADER.replace("Bid1Price", "BidPrice1") + row(), None, "x.csv:1: header column 20 is 'BidPrice1'"),
    (HEADER.replace(",ChangeDate", "") + row(), None, "header column 40 is missing"),
    (HEADER + row() + row(TotalVolume="x") + row(), 2, "x.csv:3: TotalVolume 'x': not an integer"),
    (HEADER + row(ReceiveTime="1,"), 0, "x.csv:2: 41 cells, expected 40"),
    (HEADER + row(LastTradePrice="1e999"), 0, "LastTradePrice '1e999': beyond the range of a double"),
    (HEADER + row(LastTradePrice="0x10"), 0, "LastTradePrice '0x10': not a number"),
    (HEADER + row(TradingDate="123456789"), 0, "x.csv:2: "),  # the member holds 8 characters
    (HEADER + row(InstrumentCode="\U0001F600"), 0, "x.csv:2: "),  # not in GBK
    (HEADER + row(ReceiveTime="5") + row(), 2, "x.csv:3: receive time goes back by 4 ns"),
    (HEADER + row() + row(ExchangeCode='"unclosed') + row(), 1, "x.csv:3: malformed quoting"),
])
def test_malformed_recordings(tmp_path, text, rows, message):
    path = tmp_path / "x.csv"
    path.write_text(text, encoding="utf-8")
    seen = []
    if rows is None:
        with pytest.raises(recording.RecordingError, match=message.replace("(", r"\(")):
            recording.read(str(path), on_warning=seen.append)
        return
    assert len(list(recording.read(str(path), on_warning=seen.append))) == rows
    assert any(str(path).replace(str(tmp_path) + "/", "") in w for w in seen)
    assert any(message in w.replace(str(tmp_path) + "/", "") for w in seen), seen


def test_a_dataframe_with_typed_columns():
    pandas = pytest.importorskip("pandas")
    frame = recording.read_frame(SAMPLE)
    rows = rows_of(SAMPLE)
    assert list(frame.columns) == list(recording.COLUMNS)
    assert len(frame) == len(rows)
    assert str(frame["ReceiveTime"].dtype) == "datetime64[ns, UTC]"
    assert str(frame["TradingDate"].dtype) == "datetime64[ns]"
    assert frame["TotalVolume"].dtype == "int32" and frame["Bid1Qty"].dtype == "int32"
    assert frame["LastTradePrice"].dtype == "float64" and frame["InstrumentCode"].dtype == object
    assert list(frame["InstrumentCode"]) == [s.InstrumentCode for _, s in rows]
    assert list(frame["LastTradePrice"]) == [s.LastTradePrice for _, s in rows]
    assert frame["ReceiveTime"].iloc[-1] == pandas.Timestamp(rows[-1][0], unit="ns", tz="UTC")
    assert frame["TradingDate"].iloc[0] == pandas.Timestamp(rows[0][1].TradingDate)
