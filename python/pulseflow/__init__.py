"""pulseflow from Python: MIDAS runs, pulseflow graphs, histograms, tables and board decoders.

    import pulseflow as pf
    for event in pf.open("run00626.mid.gz"):        # every event, banks as NumPy arrays
        adc = event.get("ADC0")
    for batch in pf.open("run.mid.lz4").batches():  # many events at once, one array per bank name
        words = batch["ADC0"].data
    result = pf.run_graph("examples/demo.yaml", {"src.file": "run00042.mid.gz"})
    result.histograms["ADCValue"].counts
    adc = pf.Decoder("v785-decoder", bank="ADC0")   # a board decoder on events read here
    values = adc(event)                              # {"ADCChannel": array, "ADCValue": array}
    table = pf.read_table("events.h5")               # what a table-writer node wrote

The work is done in C++ (the reader, the decoders and pfhost's own run code); see docs/python.md.
"""

import os as _os

from ._pulseflow import (
    Batch,
    BatchBank,
    Decoder,
    Event,
    FormatError,
    GraphError,
    Histogram,
    HistogramFolder,
    ReadError,
    Run,
    RunError,
    RunResult,
    Table,
    TableColumn,
    load_histograms,
    read_table,
)
from ._pulseflow import run_graph as _run_graph
from . import tables as _tables

__all__ = [
    "open", "run_graph", "load_histograms", "read_table", "Decoder",
    "Run", "Event", "Batch", "BatchBank", "RunResult", "Histogram", "HistogramFolder", "Table",
    "TableColumn", "ReadError", "GraphError", "RunError", "FormatError",
]


def open(files=(), *, listfile=None):
    """The events of one or several MIDAS files (a name, or a list of names read in order), and of
    the files listed in `listfile` (one name a line; empty lines and '#' lines skipped) after them.
    Raises ReadError at once when the first file cannot be opened."""
    if isinstance(files, (str, bytes, _os.PathLike)):
        names = [_os.fsdecode(files)]
    else:
        names = [_os.fsdecode(f) for f in files]
    return Run(names, _os.fsdecode(listfile) if listfile else "")


def run_graph(graph, overrides=None, **options):
    """Runs a graph file as `pfhost run` does; see pulseflow._pulseflow.run_graph for the options."""
    return _run_graph(_os.fsdecode(graph), overrides, **options)


run_graph.__doc__ = _run_graph.__doc__

Table.to_pandas = _tables.to_pandas
TableColumn.counts = property(_tables.counts, doc=_tables.counts.__doc__)
TableColumn.lists = _tables.lists
