// The instrument's 76 sound parameters as the page shows them: the same rows, in the same
// order, as the configurator's own parameter table (a test keeps the two alike). The model
// carries only ids and values; labels, sections and choices come from here.
(function () {
  "use strict";
  var O6 = window.O6 = window.O6 || {};

  O6.PARAMETERS =
  [
    {"id": "extIn", "label": "Ext In", "section": "exciter", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "wave", "label": "Wave", "section": "exciter", "kind": 0, "valueIndex": 0, "lfo": -1, "choices": []},
    {"id": "exciterKbReset", "label": "KB Reset", "section": "exciter", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "freqCoarse", "label": "Coarse Freq", "section": "exciter", "kind": 0, "valueIndex": 3, "lfo": -1, "choices": []},
    {"id": "freqFine", "label": "Fine Freq", "section": "exciter", "kind": 0, "valueIndex": 3, "lfo": -1, "choices": []},
    {"id": "noiseRate", "label": "Noise S&H Rate", "section": "exciter", "kind": 0, "valueIndex": 1, "lfo": -1, "choices": []},
    {"id": "waveNoiseMix", "label": "Wave / Noise Mix", "section": "exciter", "kind": 0, "valueIndex": 2, "lfo": -1, "choices": []},
    {"id": "exciterLevel", "label": "Level", "section": "exciter", "kind": 0, "valueIndex": 4, "lfo": -1, "choices": []},
    {"id": "onsetDelay", "label": "Onset Delay", "section": "envelope", "kind": 0, "valueIndex": 5, "lfo": -1, "choices": []},
    {"id": "attack", "label": "Attack", "section": "envelope", "kind": 0, "valueIndex": 6, "lfo": -1, "choices": []},
    {"id": "decay", "label": "Decay", "section": "envelope", "kind": 0, "valueIndex": 7, "lfo": -1, "choices": []},
    {"id": "sustain", "label": "Sustain", "section": "envelope", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "release", "label": "Release", "section": "envelope", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "range", "label": "Envelope Range", "section": "envelope", "kind": 2, "valueIndex": -1, "lfo": -1, "choices": ["Short", "Medium", "Long"]},
    {"id": "hold", "label": "Hold", "section": "envelope", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "legato", "label": "Legato", "section": "envelope", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "loop", "label": "Loop", "section": "envelope", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "inputFilter", "label": "Input Filter", "section": "resonator", "kind": 0, "valueIndex": 8, "lfo": -1, "choices": []},
    {"id": "feedbackFilter", "label": "Feedback Filter", "section": "resonator", "kind": 0, "valueIndex": 9, "lfo": -1, "choices": []},
    {"id": "invert", "label": "Invert", "section": "resonator", "kind": 1, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "feedback", "label": "Feedback", "section": "resonator", "kind": 0, "valueIndex": 10, "lfo": -1, "choices": []},
    {"id": "glide", "label": "Glide", "section": "resonator", "kind": 0, "valueIndex": 11, "lfo": -1, "choices": []},
    {"id": "fineTune", "label": "Fine Tune", "section": "resonator", "kind": 0, "valueIndex": 12, "lfo": -1, "choices": []},
    {"id": "noteOffset", "label": "Note Offset", "section": "resonator", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "dryWet", "label": "Dry / Wet", "section": "resonator", "kind": 0, "valueIndex": 13, "lfo": -1, "choices": []},
    {"id": "panning", "label": "Panning", "section": "resonator", "kind": 0, "valueIndex": 14, "lfo": -1, "choices": []},
    {"id": "resonatorLevel", "label": "Level", "section": "resonator", "kind": 0, "valueIndex": 15, "lfo": -1, "choices": []},
    {"id": "lfoType1", "label": "LFO 1 Wave", "section": "lfo", "kind": 2, "valueIndex": -1, "lfo": 0, "choices": ["Sine", "Triangle", "Ramp", "Square"]},
    {"id": "lfoType2", "label": "LFO 2 Wave", "section": "lfo", "kind": 2, "valueIndex": -1, "lfo": 1, "choices": ["Sine", "Triangle", "Ramp", "Square"]},
    {"id": "lfoType3", "label": "LFO 3 Wave", "section": "lfo", "kind": 2, "valueIndex": -1, "lfo": 2, "choices": ["Sine", "Triangle", "Ramp", "Square"]},
    {"id": "lfoType4", "label": "LFO 4 Wave", "section": "lfo", "kind": 2, "valueIndex": -1, "lfo": 3, "choices": ["Sine", "Triangle", "Ramp", "Square"]},
    {"id": "lfoRandomRate1", "label": "LFO 1 Random Rate", "section": "lfo", "kind": 0, "valueIndex": 19, "lfo": 0, "choices": []},
    {"id": "lfoRandomRate2", "label": "LFO 2 Random Rate", "section": "lfo", "kind": 0, "valueIndex": 23, "lfo": 1, "choices": []},
    {"id": "lfoRandomRate3", "label": "LFO 3 Random Rate", "section": "lfo", "kind": 0, "valueIndex": 27, "lfo": 2, "choices": []},
    {"id": "lfoRandomRate4", "label": "LFO 4 Random Rate", "section": "lfo", "kind": 0, "valueIndex": 31, "lfo": 3, "choices": []},
    {"id": "lfoAmplitude1", "label": "LFO 1 Amplitude", "section": "lfo", "kind": 0, "valueIndex": 18, "lfo": 0, "choices": []},
    {"id": "lfoAmplitude2", "label": "LFO 2 Amplitude", "section": "lfo", "kind": 0, "valueIndex": 22, "lfo": 1, "choices": []},
    {"id": "lfoAmplitude3", "label": "LFO 3 Amplitude", "section": "lfo", "kind": 0, "valueIndex": 26, "lfo": 2, "choices": []},
    {"id": "lfoAmplitude4", "label": "LFO 4 Amplitude", "section": "lfo", "kind": 0, "valueIndex": 30, "lfo": 3, "choices": []},
    {"id": "lfoSmooth1", "label": "LFO 1 Smooth", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 0, "choices": []},
    {"id": "lfoSmooth2", "label": "LFO 2 Smooth", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 1, "choices": []},
    {"id": "lfoSmooth3", "label": "LFO 3 Smooth", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 2, "choices": []},
    {"id": "lfoSmooth4", "label": "LFO 4 Smooth", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 3, "choices": []},
    {"id": "lfoMix1", "label": "LFO 1 Random / Wave Mix", "section": "lfo", "kind": 0, "valueIndex": 17, "lfo": 0, "choices": []},
    {"id": "lfoMix2", "label": "LFO 2 Random / Wave Mix", "section": "lfo", "kind": 0, "valueIndex": 21, "lfo": 1, "choices": []},
    {"id": "lfoMix3", "label": "LFO 3 Random / Wave Mix", "section": "lfo", "kind": 0, "valueIndex": 25, "lfo": 2, "choices": []},
    {"id": "lfoMix4", "label": "LFO 4 Random / Wave Mix", "section": "lfo", "kind": 0, "valueIndex": 29, "lfo": 3, "choices": []},
    {"id": "lfoKbReset1", "label": "LFO 1 KB Reset", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 0, "choices": []},
    {"id": "lfoKbReset2", "label": "LFO 2 KB Reset", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 1, "choices": []},
    {"id": "lfoKbReset3", "label": "LFO 3 KB Reset", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 2, "choices": []},
    {"id": "lfoKbReset4", "label": "LFO 4 KB Reset", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 3, "choices": []},
    {"id": "lfoSingle1", "label": "LFO 1 Single", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 0, "choices": []},
    {"id": "lfoSingle2", "label": "LFO 2 Single", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 1, "choices": []},
    {"id": "lfoSingle3", "label": "LFO 3 Single", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 2, "choices": []},
    {"id": "lfoSingle4", "label": "LFO 4 Single", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 3, "choices": []},
    {"id": "lfoRate1", "label": "LFO 1 Rate", "section": "lfo", "kind": 0, "valueIndex": 16, "lfo": 0, "choices": []},
    {"id": "lfoRate2", "label": "LFO 2 Rate", "section": "lfo", "kind": 0, "valueIndex": 20, "lfo": 1, "choices": []},
    {"id": "lfoRate3", "label": "LFO 3 Rate", "section": "lfo", "kind": 0, "valueIndex": 24, "lfo": 2, "choices": []},
    {"id": "lfoRate4", "label": "LFO 4 Rate", "section": "lfo", "kind": 0, "valueIndex": 28, "lfo": 3, "choices": []},
    {"id": "lfoUnipolar1", "label": "LFO 1 Unipolar", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 0, "choices": []},
    {"id": "lfoUnipolar2", "label": "LFO 2 Unipolar", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 1, "choices": []},
    {"id": "lfoUnipolar3", "label": "LFO 3 Unipolar", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 2, "choices": []},
    {"id": "lfoUnipolar4", "label": "LFO 4 Unipolar", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 3, "choices": []},
    {"id": "lfoSync1", "label": "LFO 1 Clock Sync", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 0, "choices": []},
    {"id": "lfoSync2", "label": "LFO 2 Clock Sync", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 1, "choices": []},
    {"id": "lfoSync3", "label": "LFO 3 Clock Sync", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 2, "choices": []},
    {"id": "lfoSync4", "label": "LFO 4 Clock Sync", "section": "lfo", "kind": 1, "valueIndex": -1, "lfo": 3, "choices": []},
    {"id": "macroEnv", "label": "Envelope", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "macroLfo", "label": "Quad LFO", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "macroMw", "label": "Modwheel", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "macroVel", "label": "Velocity", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "macroAt", "label": "Aftertouch", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "macroKf", "label": "Key Follow", "section": "attenuverters", "kind": 0, "valueIndex": -1, "lfo": -1, "choices": []},
    {"id": "pitchbendDepth", "label": "Pitchbend Depth", "section": "group", "kind": 2, "valueIndex": -1, "lfo": -1, "choices": ["±1", "±2", "±3", "±5", "±7", "±12"]},
    {"id": "lfoSelect", "label": "LFO Select", "section": "group", "kind": 2, "valueIndex": -1, "lfo": -1, "choices": ["LFO 1", "LFO 2", "LFO 3", "LFO 4"]},
    {"id": "notePriority", "label": "Note Priority", "section": "group", "kind": 2, "valueIndex": -1, "lfo": -1, "choices": ["Round robin", "First free, steal", "First free", "Same note", "Oldest"]}
  ];

  // Kinds of a row.
  O6.KIND_CONTINUOUS = 0;
  O6.KIND_SWITCH = 1;
  O6.KIND_CHOICE = 2;

  // Sections in the order the editor shows them, with the names a musician knows them by.
  O6.SECTIONS = [
    { id: "exciter", name: "Exciter" },
    { id: "envelope", name: "Envelope" },
    { id: "resonator", name: "BBD Resonator" },
    { id: "lfo", name: "Quad LFO" },
    { id: "attenuverters", name: "Macros" },
    { id: "group", name: "Voice Group" }
  ];

  // Modulation sources 0..8, the columns of the matrix.
  O6.SOURCES = ["Envelope", "LFO 1", "LFO 2", "LFO 3", "LFO 4", "Modwheel", "Velocity", "Aftertouch", "Key Follow"];
  O6.SOURCES_SHORT = ["Env", "LFO1", "LFO2", "LFO3", "LFO4", "MW", "Vel", "AT", "KF"];

  // The six source (detach) buttons of the panel; button 1 stands for the group's selected LFO.
  O6.DETACH_BUTTONS = [
    { label: "Envelope", source: 0 },
    { label: "Quad LFO", source: 1 },
    { label: "Modwheel", source: 5 },
    { label: "Velocity", source: 6 },
    { label: "Aftertouch", source: 7 },
    { label: "Key Follow", source: 8 }
  ];

  O6.parameterById = {};
  O6.PARAMETERS.forEach(function (p) { O6.parameterById[p.id] = p; });

  O6.sectionName = function (id) {
    for (var i = 0; i < O6.SECTIONS.length; i++) if (O6.SECTIONS[i].id === id) return O6.SECTIONS[i].name;
    return id;
  };

  // Destinations 0..31 are the modulatable value blocks; each is named after the first
  // parameter that lives in it.
  O6.DESTINATIONS = [];
  O6.PARAMETERS.forEach(function (p) {
    if (p.valueIndex >= 0 && !O6.DESTINATIONS[p.valueIndex])
      O6.DESTINATIONS[p.valueIndex] = { label: p.label, section: p.section, id: p.id };
  });
  for (var d = 0; d < 32; d++)
    if (!O6.DESTINATIONS[d]) O6.DESTINATIONS[d] = { label: "Destination " + (d + 1), section: "", id: "" };
})();
