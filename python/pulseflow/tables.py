"""Table columns in the shapes analyses use: per-row counts and lists, and pandas frames."""

import numpy as np


def counts(column):
    """The number of values (inner vectors for a vector of vectors) in each row; None for a
    column of single values."""
    if column.offsets is None:
        return None
    return np.diff(column.offsets)


def lists(column):
    """The values of each row: one array per row (a list of arrays per row for a vector of
    vectors); for single values, the values themselves."""
    values = column.values
    if column.depth == 0:
        return values
    if isinstance(values, list):
        values = np.array(values, dtype=object)
    if column.depth == 1:
        return np.split(values, column.offsets[1:-1].astype(np.int64))
    inner = np.split(values, column.inner_offsets[1:-1].astype(np.int64))
    if len(column.inner_offsets) == 1:
        inner = []
    return [inner[a:b] for a, b in zip(column.offsets[:-1], column.offsets[1:])]


def to_pandas(table, columns=None, events=True):
    """A pandas DataFrame of `columns` (default: every column) of the table.

    With only single values: one frame row per table row. With vectors: one frame row per value
    ("long" form), the vectors side by side (they must have equal lengths in every row, as the
    channels and values of one decoder do), single values and the event headers repeated, and a
    column "row" with the table row. `events` adds the event headers (serial_number, time_stamp,
    event_id, trigger_mask) when the table has them."""
    import pandas as pd

    names = list(table.keys()) if columns is None else list(columns)
    chosen = [table[n] for n in names]
    nested = [c.name for c in chosen if c.depth > 1]
    if nested:
        raise ValueError("vectors of vectors have no flat form: " + ", ".join(nested))
    vectors = [c for c in chosen if c.depth == 1]
    singles = [c for c in chosen if c.depth == 0]
    data = {}
    if not vectors:
        if events:
            data.update(table.events)
        for c in singles:
            data[c.name] = c.values
        return pd.DataFrame(data)
    offsets = vectors[0].offsets
    for c in vectors[1:]:
        if not np.array_equal(c.offsets, offsets):
            raise ValueError(f"{vectors[0].name} and {c.name} differ in length in some rows; "
                             "make one frame for each")
    repeat = np.diff(offsets).astype(np.int64)
    data["row"] = np.repeat(np.arange(table.rows, dtype=np.int64), repeat)
    if events:
        for name, values in table.events.items():
            data[name] = np.repeat(values, repeat)
    for c in singles:
        data[c.name] = np.repeat(np.asarray(c.values, dtype=object if isinstance(c.values, list) else None), repeat)
    for c in vectors:
        data[c.name] = c.values
    return pd.DataFrame(data)
