# The boards, one row each, in the order `midas-write --list-boards` lists them. The build knows a
# board from its row only (cmake/PfBoards.cmake reads it): the decoder plug-in, midas-write's board
# table, the fuzz targets with their seeds and the typed suite of the bank decoders follow from it.
# The test board-list fails when a board folder and this list disagree. docs/architecture.md,
# "Adding a decoder", says the steps.
#
# pf_board(ID
#   [PLUGIN folder]        the decoder plug-in, plugins/<folder>/, which is the board's folder (a
#                          board without a decoder of its own has programs/midas-write/src/boards/)
#   GENERATOR file...      the writer generator's sources in the board's folder, built into midaswriter
#   WRITER name factory "description" [...]
#                          each midas-write board they make: `--board` name, factory in namespace
#                          midaswriter::boards, `--list-boards` text
#   [RUN_SEEDS name...]    writer boards whose runs fuzz-seeds writes: data events in seed folder
#                          <name>/, whole runs in file/, gz/ and lz4/
#   [SEEDS "function file"] a seed writer of the folder's own, void function(const path& out)
#   [FUZZ target "seed-folder..." [...]]
#                          fuzz target <target> of <target>.cxx in the folder, linked with the node's
#                          library, seeded from those folders of fuzz-seeds and from the folder's
#                          regressions/<target>/ (which also makes the test fuzz-regressions-<target>)
#   [TYPED traits [REAL_RUNS]])
#                          the traits struct in the folder's BankDecoderTraits.h joins the typed
#                          suite of tests/plugins/test_bank_decoders.cxx; REAL_RUNS also runs the
#                          shared real runs through the decoder

pf_board(generic GENERATOR GenericBoard.cxx RUN_SEEDS generic
  WRITER generic MakeGeneric
    "counters and test values in DWORD, WORD, FLOAT and DOUBLE banks; scaler events (id 2)")

pf_board(v785 PLUGIN v785-decoder GENERATOR V785Board.cxx RUN_SEEDS v785
  WRITER v785 MakeV785
    "V785 ADCs: DWORD bank ADC0, three modules of header, data (peaks over a background), end of block"
  FUZZ fuzz_v785 "v785 v785+v1190+io32" fuzz_v785_options v785
  TYPED V785 REAL_RUNS)

pf_board(v1190 PLUGIN v1190-decoder GENERATOR V1190Board.cxx RUN_SEEDS v1190
  WRITER v1190 MakeV1190
    "V1190 TDCs: DWORD bank TDC0, two modules; leading and trailing edges with all header and trailer words"
  FUZZ fuzz_v1190 "v1190 v785+v1190+io32" fuzz_v1190_options v1190
  TYPED V1190 REAL_RUNS)

pf_board(io32 PLUGIN io32-decoder GENERATOR IO32Board.cxx RUN_SEEDS io32
  WRITER io32 MakeIO32
    "IO32: DWORD bank IO32 with scalers every fourth event and time stamps on channels 0 to 3"
  FUZZ fuzz_io32 "io32 v785+v1190+io32"
  TYPED IO32)

pf_board(madc PLUGIN mdi2-decoder GENERATOR MadcBoard.cxx RUN_SEEDS madc
  WRITER madc MakeMadc
    "MADC on MDI2: DWORD bank MADC, two modules; ADC data with occasional overflows, TDC data"
  FUZZ fuzz_mdi2 madc
  TYPED MDI2)

pf_board(sis3320 PLUGIN sis3320-decoder GENERATOR Sis3320Board.cxx RUN_SEEDS sis3320
  WRITER sis3320 MakeSis3320 "SIS3320: WORD banks SIS0 to SIS7 of 200 samples, pulses over a baseline"
  FUZZ fuzz_sis3320 sis3320)

pf_board(vf48 PLUGIN vf48-decoder GENERATOR VF48Board.cxx RUN_SEEDS vf48
  WRITER
    vf48 MakeVF48
    "VF48 digitisers: DWORD banks WF00 to WF03 in the raw group layout; pulses with noise, module clocks offset and off frequency"
    vf48-wfa MakeVF48Wfa
    "VF48 digitisers as a combined set-up names them: DWORD banks WFA0 to WFA3, otherwise as vf48"
  FUZZ fuzz_vf48 vf48)

pf_board(adc-tdc GENERATOR AdcTdcBoard.cxx
  WRITER adc-tdc MakeAdcTdc
    "V785 ADCs with their V1190 TDC: DWORD banks ADC0 (two modules) and TDC0, a leading and a trailing edge on the ADC channel for every ADC datum, noise on channels 32 to 63")

pf_board(fera PLUGIN fera-decoder GENERATOR FeraBoard.cxx SEEDS "FeraSeeds FeraSeeds.cxx"
  WRITER fera MakeFera
    "DRAGON FERA bus: WORD banks GMEM and HMEM (gamma-ray and heavy-ion singles), CGME and CHME (coincidences); TDC pairs, ADCs, MCP anodes"
  FUZZ fuzz_fera fera-words)
