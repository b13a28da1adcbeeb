"""Board decoders called on events read in Python: the same values the decoder gives in a graph."""

import numpy as np
import pytest

import pulseflow as pf
from conftest import real


def test_a_decoder_gives_what_it_gives_in_a_graph(demo_run, tmp_path):
    text = ("nodes:\n"
            f"  - {{ name: src, plugin: midas-file-source, params: {{ file: {demo_run} }} }}\n"
            "  - { name: adc, plugin: v785-decoder, params: { bank: ADC0 } }\n"
            "  - { name: table, plugin: table-writer, params: { file: adc.h5 } }\n"
            "wires:\n  - src.event -> adc.event\n  - adc.fevent -> table.fevent\n"
            "run: [src]\n")
    (tmp_path / "g.yaml").write_text(text)
    table = pf.run_graph(tmp_path / "g.yaml", quiet=True, overrides={"table.file": tmp_path / "adc.h5"}).tables
    table = table[str(tmp_path / "adc.h5")]
    adc = pf.Decoder("v785-decoder", bank="ADC0", quiet=True)
    decoded = [adc(e) for e in pf.open(demo_run) if not (e.is_begin_of_run or e.is_end_of_run)]
    assert len(decoded) == table.rows
    for i, (values, channels) in enumerate(zip(table["ADCValue"].lists(), table["ADCChannel"].lists())):
        np.testing.assert_array_equal(decoded[i]["ADCValue"], values)
        np.testing.assert_array_equal(decoded[i]["ADCChannel"], channels)
    assert decoded[0]["ADCValue"].dtype == np.int16
    assert adc.finish() == [] and adc.warnings == []


def test_events_without_the_bank_give_none_and_a_warning_at_the_end(demo_run):
    tdc = pf.Decoder("v1190-decoder", bank="NONE", quiet=True)
    events = [e for e in pf.open(demo_run)][1:4]
    assert [tdc(e) for e in events] == [None, None, None]
    assert tdc.decode(events[0]) == []
    tdc.finish()
    assert len(tdc.warnings) == 1 and "NONE" in tdc.warnings[0]


def test_parameters_are_given_as_a_graph_gives_them(demo_run):
    io32 = pf.Decoder("io32-decoder", bank="IO32", quiet=True)
    values = io32(list(pf.open(demo_run))[1])
    assert isinstance(values["ScTimestamp"], np.uint32)
    assert values["Scaler"].dtype == np.int32
    with pytest.raises(ValueError, match=r"adc.nonsense: no input \"nonsense\""):
        pf.Decoder("v785-decoder", name="adc", quiet=True, nonsense=1)
    with pytest.raises(ValueError, match="no-such-decoder"):
        pf.Decoder("no-such-decoder")
    with pytest.raises(TypeError, match="no \"event\" input"):
        pf.Decoder("histogram", quiet=True)


def test_the_adc_of_real_run_626():
    adc = pf.Decoder("v785-decoder", bank="ADC0", moduleMarker="0xfd000000 0xffffff00", quiet=True)
    values = None
    for e in pf.open(real("run00626.mid.gz")):
        if "ADC0" in e:
            values = adc(e)
            break
    assert set(values) >= {"ADCChannel", "ADCValue", "ADCModule"}
    assert len(values["ADCValue"]) == len(values["ADCChannel"]) == len(values["ADCModule"])
    assert set(np.unique(values["ADCModule"])) <= set(range(6))
