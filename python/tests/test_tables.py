"""Tables written by the table-writer node, read with h5py (as any HDF5 user would), with
pulseflow.read_table and with pandas: the same events and values that flow-printer shows."""

import gzip

import h5py
import numpy as np
import pytest

import pulseflow as pf
from conftest import SOURCE, pfhost

EXAMPLE = SOURCE / "examples" / "table.yaml"

PRINTER = """nodes:
  - {{ name: shared, plugin: flow-event-generator }}
  - {{ name: src, plugin: midas-file-source, params: {{ file: {run} }} }}
  - {{ name: adc, plugin: v785-decoder, params: {{ bank: ADC0 }} }}
  - {{ name: tdc, plugin: v1190-decoder, params: {{ bank: TDC0 }} }}
  - {{ name: io32, plugin: io32-decoder, params: {{ bank: IO32 }} }}
  - {{ name: print, plugin: flow-printer }}
wires:
  - shared.fevent -> adc.FlowEvent
  - shared.fevent -> tdc.FlowEvent
  - shared.fevent -> io32.FlowEvent
  - src.event -> adc.event
  - src.event -> tdc.event
  - src.event -> io32.event
  - io32.fevent -> print.fevent
run: [src]
"""


def write_table(run, folder):
    """examples/table.yaml on `run` into FOLDER/demo.h5, and what flow-printer prints of the same
    decoders on the same run."""
    table = pfhost("run", EXAMPLE, "--set", f"src.file={run}", "--set", "table.file=demo.h5", cwd=folder,
                   check=False)
    (folder / "printer.yaml").write_text(PRINTER.format(run=run))
    printer = pfhost("run", "printer.yaml", cwd=folder, check=False)
    return table, printed_events(printer.stdout)


def printed_events(text):
    """The flow events flow-printer wrote: one dict of property name to its printed values per
    event (events are separated by an empty line; node messages have no tab)."""
    events, current = [], {}
    for line in text.splitlines():
        if not line:
            if current:
                events.append(current)
            current = {}
        elif ":\t" in line:
            name, values = line.split(":\t", 1)
            current[name] = values.split()
    return events


@pytest.fixture(scope="module")
def demo_table(demo_run, tmp_path_factory):
    folder = tmp_path_factory.mktemp("table")
    done, printed = write_table(demo_run, folder)
    assert done.returncode == 0, done.stderr
    return folder / "demo.h5", printed


def rows_of(f, name):
    """Every row of property `name` in the table file `f`, read with h5py."""
    values = f["values"][name][:]
    if name not in f.get("offsets", {}):
        return [values[i:i + 1] for i in range(len(values))]
    offsets = f["offsets"][name][:]
    return [values[a:b] for a, b in zip(offsets[:-1], offsets[1:])]


def test_the_demo_table_holds_what_flow_printer_shows(demo_table, demo_run):
    file, printed = demo_table
    assert len(printed) == 400
    with h5py.File(file, "r") as f:
        assert f.attrs["format"] == "pulseflow-table" and f.attrs["rows"] == len(printed)
        assert f.attrs["run"] == "Run 42"
        assert set(f["values"]) == set(printed[0])
        rows = {name: rows_of(f, name) for name in f["values"]}
        for i, event in enumerate(printed):
            for name, tokens in event.items():
                assert [float(t) for t in tokens] == rows[name][i].tolist(), f"event {i}, {name}"
        serials = [e.serial_number for e in pf.open(demo_run) if not (e.is_begin_of_run or e.is_end_of_run)]
        np.testing.assert_array_equal(f["events/serial_number"][:], serials)
        assert f["values/ADCValue"].attrs["type"] == "vector<short>"
        assert f["values/ADCValue"].compression == "gzip" and f["values/ADCValue"].chunks


def test_read_table_and_pandas_agree_with_h5py(demo_table):
    file, printed = demo_table
    table = pf.read_table(file)
    assert table.rows == len(printed) and table.run == "Run 42" and table.inputs[0].endswith("run00042.mid.gz")
    with h5py.File(file, "r") as f:
        for name, column in table.columns.items():
            np.testing.assert_array_equal(column.values, f["values"][name][:])
            if column.depth:
                np.testing.assert_array_equal(column.offsets, f["offsets"][name][:])
        for name, values in table.events.items():
            np.testing.assert_array_equal(values, f["events"][name][:])
    adc = table["ADCValue"]
    assert adc.type == "vector<short>" and adc.binning == {"min": 0.0, "max": 4096.0, "bins": 4096}
    assert [list(r) for r in adc.lists()[:3]] == [[int(t) for t in printed[i]["ADCValue"]] for i in range(3)]
    frame = table.to_pandas(["ADCChannel", "ADCValue", "ScTimestamp"])
    assert len(frame) == len(adc.values)
    assert list(frame.columns) == ["row", "serial_number", "time_stamp", "event_id", "trigger_mask",
                                   "ScTimestamp", "ADCChannel", "ADCValue"]
    first = frame[frame.row == 1]
    assert first.ADCValue.tolist() == [int(t) for t in printed[1]["ADCValue"]]
    assert (first.ScTimestamp == int(printed[1]["ScTimestamp"][0])).all()
    singles = table.to_pandas(["ScTimestamp"])
    assert len(singles) == table.rows
    with pytest.raises(ValueError, match="differ in length"):
        table.to_pandas(["ADCValue", "TDCValue"])


def test_a_failed_run_leaves_a_table_of_its_whole_events(demo_run, tmp_path):
    cut = tmp_path / "run00042.mid"
    data = gzip.decompress(demo_run.read_bytes())
    cut.write_bytes(data[: len(data) * 2 // 3])
    done, printed = write_table(cut, tmp_path)
    assert done.returncode == 1
    table = pf.read_table(tmp_path / "demo.h5")
    assert 200 < table.rows < 400
    assert table.incomplete.startswith("failed (src: MidasFile")
    assert len(printed) == table.rows


def test_read_table_refuses_what_is_no_table(tmp_path):
    (tmp_path / "x.h5").write_text("no HDF5")
    with pytest.raises(pf.FormatError, match="cannot be opened as HDF5"):
        pf.read_table(tmp_path / "x.h5")
    with h5py.File(tmp_path / "other.h5", "w") as f:
        f["data"] = np.arange(3)
    with pytest.raises(pf.FormatError, match="not a pulseflow table"):
        pf.read_table(tmp_path / "other.h5")
