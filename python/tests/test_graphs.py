"""Graphs run from Python: the same run, exit status and run.json as pfhost's, with overrides,
the histograms and tables the run wrote, errors as exceptions, Ctrl-C."""

import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import pulseflow as pf
from conftest import BIN, SOURCE, midas_write, pfhost

DEMO = SOURCE / "examples" / "demo.yaml"


def graph(folder, text):
    path = folder / "graph.yaml"
    path.write_text(text)
    return path


def test_a_run_is_pfhosts_run(demo_run, tmp_path):
    """The demo graph through pfhost and through run_graph: the same histograms and summary."""
    os.chdir(tmp_path)
    done = pfhost("run", DEMO, "--set", f"src.file={demo_run}", "--set", "histo.folder=by-pfhost",
                  "--set", "histo.pictures=false")
    assert done.returncode == 0
    result = pf.run_graph(DEMO, {"src.file": demo_run, "histo.folder": "by-python", "histo.pictures": False},
                          quiet=True)
    assert (result.exit_code, result.status) == (0, "complete")
    on_disk = json.loads((tmp_path / "by-python" / "run.json").read_text())
    assert result.summary == on_disk
    assert result.summary["inputs"][0]["run"] == 42 and result.summary["events"] == 402
    theirs = pf.load_histograms(tmp_path / "by-pfhost")
    assert set(result.histograms) == set(theirs.histograms) == {
        "ADCChannel", "ADCValue", "TDCChannel", "TDCEdge", "TDCValue", "ADCChannel:ADCValue", "TDCChannel:TDCValue"}
    for name, h in result.histograms.items():
        np.testing.assert_array_equal(h.counts_with_flow, theirs[name].counts_with_flow)
        np.testing.assert_array_equal(h.x_edges, theirs[name].x_edges)
    adc = result.histograms["ADCValue"]
    assert adc.counts.shape == (4096,) and adc.edges.shape == (4097,)
    assert adc.counts.sum() + adc.underflow + adc.overflow == adc.entries == adc.stats["n"]
    assert result.histograms["TDCValue"].edges[-1] == 32768, "the graph's own binning"
    matrix = result.histograms["ADCChannel:ADCValue"]
    assert matrix.dimensions == 2 and matrix.counts.shape == (len(matrix.x_edges) - 1, len(matrix.y_edges) - 1)
    assert matrix.counts_with_flow.sum() == matrix.entries - matrix.nan
    folder = result.folders["by-python"]
    assert folder.run["status"] == "complete" and "ADCValue" in folder


def test_overrides_as_a_dict_or_as_pfhost_texts(demo_run, tmp_path):
    os.chdir(tmp_path)
    text = ("nodes:\n"
            f"  - {{ name: src, plugin: midas-file-source, params: {{ file: {demo_run} }} }}\n"
            "  - { name: adc, plugin: v785-decoder, params: { bank: XXXX } }\n"
            "  - { name: histo, plugin: histogram, params: { folder: h, pictures: false } }\n"
            "wires:\n  - src.event -> adc.event\n  - adc.fevent -> histo.fevent\n"
            "run: [src]\n")
    path = graph(tmp_path, text)
    by_dict = pf.run_graph(path, {"adc.bank": "ADC0", "histo.properties": ["ADCValue"]}, quiet=True)
    by_text = pf.run_graph(path, ["adc.bank=ADC0", "histo.properties=ADCValue"], quiet=True)
    assert set(by_dict.histograms) == set(by_text.histograms) == {"ADCValue"}
    assert by_dict.summary["overrides"] == ["adc.bank=ADC0", "histo.properties=ADCValue"]
    np.testing.assert_array_equal(by_dict.histograms["ADCValue"].counts, by_text.histograms["ADCValue"].counts)


def test_output_dir_holds_the_relative_outputs(demo_run, tmp_path):
    os.chdir(tmp_path)
    result = pf.run_graph(DEMO, {"src.file": demo_run, "histo.pictures": False}, output_dir="one", quiet=True)
    assert result.status == "complete"
    assert result.summary["output_dir"] == "one"
    assert list(result.folders) == ["one/histograms"]
    assert (tmp_path / "one" / "run.json").is_file() and (tmp_path / "one" / "histograms" / "run.json").is_file()
    assert not (tmp_path / "histograms").exists()


@pytest.mark.parametrize("case, text, overrides, message", [
    ("unknown plug-in", "nodes:\n  - { name: a, plugin: no-such-plugin }\n", None, "graph.yaml:2"),
    ("bad wire", "nodes:\n  - { name: a, plugin: counter }\nwires:\n  - a.out -> a.in\n", None,
     'graph.yaml:4: node "a" has no output "out"'),
    ("refused parameter", "nodes:\n  - { name: h, plugin: histogram }\n", {"h.autoSamples": 0},
     "autoSamples must be at least 1"),
    ("unknown node", "nodes:\n  - { name: a, plugin: counter }\n", ["b.x=1"], 'unknown node "b"'),
    ("no graph file", None, None, "missing.yaml: cannot open graph file"),
])
def test_a_graph_that_cannot_be_built_raises_graph_error(tmp_path, case, text, overrides, message):
    os.chdir(tmp_path)
    with pytest.raises(pf.GraphError, match=message):
        pf.run_graph(graph(tmp_path, text) if text else tmp_path / "missing.yaml", overrides, quiet=True)


def test_a_failed_run_raises_run_error_with_its_result(tmp_path):
    os.chdir(tmp_path)
    text = ("nodes:\n  - { name: src, plugin: midas-file-source, params: { file: nothing.mid } }\n"
            "  - { name: histo, plugin: histogram, params: { pictures: false } }\n"
            "run: [src]\n")
    path = graph(tmp_path, text)
    with pytest.raises(pf.RunError, match="the run failed; src: MidasFile nothing.mid not found") as raised:
        pf.run_graph(path, quiet=True)
    assert raised.value.result.exit_code == 1
    result = pf.run_graph(path, quiet=True, check=False)
    assert result.status == "failed" and result.summary["failures"][0]["node"] == "src"


def test_strict_turns_warnings_into_a_failure(demo_run, tmp_path):
    os.chdir(tmp_path)
    text = ("nodes:\n"
            f"  - {{ name: src, plugin: midas-file-source, params: {{ file: {demo_run} }} }}\n"
            "  - { name: adc, plugin: v785-decoder, params: { bank: NONE } }\n"
            "wires:\n  - src.event -> adc.event\n"
            "run: [src]\n")
    path = graph(tmp_path, text)
    assert pf.run_graph(path, quiet=True).summary["warnings"][0]["node"] == "adc"
    assert pf.run_graph(path, quiet=True, strict=True, check=False).exit_code == 1


def test_ctrl_c_stops_a_run_and_leaves_its_partial_results(demo_run, tmp_path):
    # The source reads from a command that writes the run, then waits: Ctrl-C ends both.
    text = ("nodes:\n"
            f"  - {{ name: src, plugin: midas-file-source, params: {{ file: 'pipein://zcat {demo_run}; sleep 60' }} }}\n"
            "  - { name: adc, plugin: v785-decoder, params: { bank: ADC0 } }\n"
            "  - { name: table, plugin: table-writer, params: { file: adc.h5 } }\n"
            "wires:\n  - src.event -> table.event\n  - src.event -> adc.event\n  - adc.fevent -> table.fevent\n"
            "run: [src]\n")
    path = graph(tmp_path, text)
    script = (f"import os, pulseflow as pf\nos.chdir({str(tmp_path)!r})\nprint('running', flush=True)\n"
              f"pf.run_graph({str(path)!r}, quiet=True)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(2)
        os.killpg(child.pid, signal.SIGINT)  # as a terminal's Ctrl-C reaches the whole process group
        _, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
    assert "KeyboardInterrupt" in err
    summary = json.loads((tmp_path / "run.json").read_text())
    assert summary["status"] == "stopped by signal"
    table = pf.read_table(tmp_path / "adc.h5")
    assert table.rows == 400 and table.incomplete == "stopped by a signal"


def test_load_histograms_refuses_what_is_no_histogram_folder(tmp_path):
    with pytest.raises(pf.FormatError, match="histograms.json"):
        pf.load_histograms(tmp_path)
    (tmp_path / "histograms.json").write_text('{"format": "something else"}')
    with pytest.raises(pf.FormatError):
        pf.load_histograms(tmp_path / "histograms.json")
