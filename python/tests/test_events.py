"""Reading runs: every form of file, the event headers, banks as NumPy arrays of their types
(views of the event's own data), batches, run texts, errors and the real runs."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time

import numpy as np
import pytest

import pulseflow as pf
from conftest import BIN, bank16, bank32, event, midas_write, real, swapped


def digest(run):
    """Everything an event says, for comparing two reads of one run."""
    return [(e.id, e.trigger_mask, e.serial_number, e.time_stamp, e.odb,
             [(n, a.dtype.str, a.tobytes()) for n, a in e.banks.items()]) for e in run]


@pytest.fixture(scope="module")
def generic(tmp_path_factory):
    """One generic run (DWORD, WORD, FLOAT and DOUBLE banks, scaler events) as plain, .gz, .bz2 and
    .lz4 files."""
    folder = tmp_path_factory.mktemp("generic")
    for suffix in ("", ".gz", ".bz2", ".lz4"):
        midas_write(folder / f"run00007.mid{suffix}", "--run", 7, "--events", 60, "--seed", 3)
    return folder


@pytest.mark.parametrize("form", ["gz", "bz2", "lz4", "pipein", "list", "listfile", "midasdata"])
def test_every_form_reads_the_same_events(generic, form, tmp_path, monkeypatch):
    plain = generic / "run00007.mid"
    expected = digest(pf.open(plain))
    assert len(expected) == 62, "60 events and the begin- and end-of-run events"
    if form in ("gz", "bz2", "lz4"):
        run = pf.open(generic / f"run00007.mid.{form}")
    elif form == "pipein":
        run = pf.open(f"pipein://cat {plain}")
    elif form == "list":
        half = tmp_path / "twice.mid"
        shutil.copy(plain, half)
        run = pf.open([plain, half])
        expected = expected * 2
    elif form == "listfile":
        listing = tmp_path / "runs.txt"
        listing.write_text(f"# the run twice\n\n{plain}\r\n{generic / 'run00007.mid.lz4'}\n")
        run = pf.open(listfile=listing)
        expected = expected * 2
    else:
        monkeypatch.setenv("MIDASDATA", str(generic))
        run = pf.open("run00007.mid")  # not here, but in $MIDASDATA, and only as .gz there first
    assert digest(run) == expected


def test_events_carry_their_headers_run_texts_and_banks(generic):
    run = pf.open(generic / "run00007.mid.gz")
    events = list(run)
    assert run.events_read == 62 and run.file == "", "every event read, and the file closed at its end"
    bor, first, tenth, eor = events[0], events[1], events[10], events[-1]
    assert bor.is_begin_of_run and bor.serial_number == 7 and bor.bank_names == []
    assert bor.odb.startswith("<?xml") and "Run number" in bor.odb
    assert eor.is_end_of_run and eor.odb == run.end_odb and bor.odb == run.begin_odb
    assert (first.id, first.trigger_mask, first.serial_number, first.time_stamp) == (1, 1, 0, 1700000000)
    assert first.odb is None
    assert first.bank_names == ["DATA", "WRD0", "FLT0", "DBL0"]
    assert [first.bank_type(n) for n in first.bank_names] == [6, 4, 9, 10]
    assert [first[n].dtype for n in first.bank_names] == [np.uint32, np.uint16, np.float32, np.float64]
    assert first["DATA"][0] == 0 and first["DATA"][1] == 0xC0DE0000
    assert first["FLT0"][2] == 0 and tenth["SCLR"].shape == (4,) and tenth.id == 2
    assert "DATA" in first and "DATA" not in tenth and tenth.get("DATA") is None
    with pytest.raises(KeyError):
        tenth["DATA"]
    run = pf.open(generic / "run00007.mid.gz")
    next(run)
    assert run.file.endswith("run00007.mid.gz")


def test_bank_arrays_view_the_events_data(generic):
    run = pf.open(generic / "run00007.mid")
    next(run)
    e = next(run)
    data = e["DATA"]
    assert np.shares_memory(data, e.data), "no copy"
    assert not data.flags.owndata
    del e, run
    assert data[1] == 0xC0DE0000, "the array keeps its event alive"


def test_every_midas_type_becomes_its_numpy_type(tmp_path):
    values = {
        1: (b"BYTE", np.array([1, 255], np.uint8)),
        2: (b"SBYT", np.array([-1, 7], np.int8)),
        3: (b"CHAR", np.array([104, 105], np.int8)),
        4: (b"WORD", np.array([65535, 2], np.uint16)),
        5: (b"SHRT", np.array([-2, 3], np.int16)),
        6: (b"DWRD", np.array([4000000000, 1], np.uint32)),
        7: (b"INT_", np.array([-5, 6], np.int32)),
        9: (b"FLOT", np.array([1.5, -2.25], np.float32)),
        10: (b"DBLE", np.array([1e300, -0.5], np.float64)),
    }
    banks = b"".join(bank16(name, code, array.tobytes()) for code, (name, array) in values.items())
    banks += bank16(b"BOOL", 8, struct.pack("<3I", 1, 0, 7))
    banks += bank16(b"TEXT", 12, b"hello")
    banks += bank16(b"PMT\0", 4, struct.pack("<H", 9))
    path = tmp_path / "types.mid"
    path.write_bytes(event(1, 0, 0, banks))
    e = next(pf.open(path))
    for code, (name, array) in values.items():
        got = e[name.decode()]
        assert got.dtype == array.dtype, name
        np.testing.assert_array_equal(got, array)
    np.testing.assert_array_equal(e["BOOL"], [True, False, True])
    assert e["BOOL"].dtype == np.bool_ and e["TEXT"].tobytes() == b"hello"
    assert "PMT" in e.bank_names and e["PMT"][0] == 9, "NUL padding is no part of a name"


def test_32_bit_headers_and_big_endian_events(tmp_path):
    words = struct.pack("<3I", 1, 2, 0xDEADBEEF)
    path = tmp_path / "mixed.mid"
    path.write_bytes(event(1, 0, 5, bank32(b"WIDE", 6, words), flags=0x11) +
                     swapped(event(2, 1, 6, bank16(b"SWAP", 6, words))))
    wide, swap = list(pf.open(path))
    assert wide.is_bank32 and not swap.is_bank32
    np.testing.assert_array_equal(wide["WIDE"], [1, 2, 0xDEADBEEF])
    np.testing.assert_array_equal(swap["SWAP"], [1, 2, 0xDEADBEEF])
    assert (swap.id, swap.serial_number, swap.time_stamp) == (2, 1, 6)


def test_batches_hold_the_banks_of_many_events(generic):
    events = [e for e in pf.open(generic / "run00007.mid") if not e.is_begin_of_run and not e.is_end_of_run]
    run = pf.open(generic / "run00007.mid")
    batches = list(run.batches(25))
    assert [len(b) for b in batches] == [25, 25, 10]
    assert run.begin_odb and run.end_odb, "run texts are noted, not batched"
    for name in ("DATA", "FLT0", "SCLR"):
        data = np.concatenate([b[name].data for b in batches])
        offsets = [b[name].offsets for b in batches]
        expected = [e.get(name, np.array([], dtype=data.dtype)) for e in events]
        split = [a for o, b in zip(offsets, batches) for a in np.split(b[name].data, o[1:-1].astype(int))]
        assert len(split) == len(events)
        for got, want in zip(split, expected):
            np.testing.assert_array_equal(got, want)
        assert data.dtype == expected[0].dtype
    assert batches[0]["SCLR"].counts[:10].tolist() == [0] * 9 + [4]
    assert [len(b) for b in pf.open(generic / "run00007.mid").batches(1000, max_bytes=1)][:3] == [1, 1, 1], \
        "a batch ends when its banks reach max_bytes"
    np.testing.assert_array_equal(np.concatenate([b.serial_number for b in batches]),
                                  [e.serial_number for e in events])
    np.testing.assert_array_equal(np.concatenate([b.id for b in batches]), [e.id for e in events])


@pytest.mark.parametrize("how", ["missing", "list", "empty name"])
def test_files_that_cannot_be_opened_raise_read_error(generic, tmp_path, how):
    if how == "missing":
        with pytest.raises(pf.ReadError, match="MidasFile .*nothing.mid not found"):
            pf.open(tmp_path / "nothing.mid")
    elif how == "list":
        run = pf.open([generic / "run00007.mid", tmp_path / "nothing.mid"])
        read = []
        with pytest.raises(OSError, match="nothing.mid not found"):
            for e in run:
                read.append(e)
        assert len(read) == 62, "the events of the first file come first"
    else:
        with pytest.raises(pf.ReadError, match="empty"):
            pf.open("")


def test_a_truncated_file_raises_after_its_whole_events(generic, tmp_path):
    whole = (generic / "run00007.mid").read_bytes()
    cut = tmp_path / "cut.mid"
    cut.write_bytes(whole[: len(whole) // 2])
    run = pf.open(cut)
    read = []
    with pytest.raises(pf.ReadError, match='cut.mid" ended on error: Truncated event'):
        for e in run:
            read.append(e.serial_number)
    whole_read = [e.serial_number for e in pf.open(generic / "run00007.mid")]
    assert 10 < len(read) < len(whole_read)
    assert read == whole_read[: len(read)], "every whole event, in order"
    with pytest.raises(StopIteration):
        next(run)


def test_ctrl_c_stops_a_long_batch_loop(generic, tmp_path):
    # An endless stream of events (the command ends when its reader goes): only Ctrl-C ends the loop.
    plain = generic / "run00007.mid"
    script = ("import pulseflow as pf, sys\n"
              f"run = pf.open('pipein://while cat {plain}; do :; done')\n"
              "print('reading', flush=True)\n"
              "for batch in run.batches(1000000):\n"
              "    pass\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
    try:
        assert child.stdout.readline() == "reading\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=30)
    finally:
        os.killpg(child.pid, signal.SIGKILL) if child.poll() is None else None
    assert "KeyboardInterrupt" in err


# ---- the real runs ----

@pytest.mark.parametrize("name, events, ids, banks", [
    ("run00626.mid.gz", 3802, {1: 3423, 2: 377}, {"ADC0", "QDC0", "TDC0", "SIS0", "SCLR", "SCLD"}),
    ("run00575.mid.gz", 3057, None, {"ADC0", "TDC0", "SIS0"}),
    ("run00407sub0000.mid.lz4", 8227, None, {"PMT", "PPS", "RC00", "SENS"}),
    ("run00410sub0000.mid.lz4", 71714, None, {"BPMT", "BPPS", "SENS"}),
])
def test_real_runs(name, events, ids, banks):
    run = pf.open(real(name))
    seen, counted, names = 0, {}, set()
    for batch in run.batches():
        seen += len(batch)
        names.update(batch.banks)
        for i, n in zip(*np.unique(batch.id, return_counts=True)):
            counted[int(i)] = counted.get(int(i), 0) + int(n)
    assert seen + 2 == events, "every data event, and the begin- and end-of-run events"
    if ids:
        assert counted == ids
    assert banks <= names
    odb = run.begin_odb
    assert odb.lstrip().startswith("<?xml" if name.endswith(".gz") else "{"), "XML or JSON ODB"


def test_real_lz4_banks_event_by_event():
    total, pmt = 0, 0
    for e in pf.open(real("run00407sub0000.mid.lz4")):
        for name, data in e.banks.items():
            total += data.size
        if "PMT" in e:
            pmt += 1
            assert e["PMT"].dtype == np.uint16
    assert pmt > 0 and total > 0


def test_real_run_626_adc_words():
    for e in pf.open(real("run00626.mid.gz")):
        if "ADC0" in e:
            adc = e["ADC0"]
            break
    assert adc.dtype == np.uint32
    markers = adc[(adc & 0xFFFFFF00) == 0xFD000000]
    assert len(markers) == 6, "six V785 modules, each after its front-end marker"
