#pragma once
// A chain head's stored samples kept as their draws. Right after the head's
// run the draws are the engine's own (its store mode writes them beside the
// arrays); at the open of a file that holds the arrays whole they are read
// off the engine's drawn rows. Every array is formed again from them with
// the engines' own routine (runtime stored_sample_form.h) and held to the
// engine's bit for bit: only then does the project keep the draws alone. A
// replay forms the arrays from the draws right before its run.

#include "Control_DataBase.h"
#include "EngineCall.h"
#include "OutputStore.h"
#include "RunInputs.h"

#include <cstdint>

// Keeps the key's stored samples as the engine's draws `drawn` when the
// arrays those form are the engine's, bit for bit; `inputs` are the run's
// (its data as the engine took it). False, and the arrays stay whole,
// otherwise.
bool keepSamplesAsDraws(Control_DataBase& store, int key, const RunInputs& inputs, const EngineDraws& drawn);

// The draws of a run that kept its draws alone (the engine wrote no array),
// as the project keeps them: false when they do not fit the frame of the run
// on `inputs` (an engine that wrote none leaves zeros). The head and every
// replay form their samples from them inside the engine, with one routine.
bool engineDrawsFit(const EngineDraws& drawn, const RunInputs& inputs, int analysisType, SampleDraws& draws);
// Keeps them as the key's samples: its seven places stay empty.
void keepEngineDraws(Control_DataBase& store, int key, int analysisType, SampleDraws draws);

// Every run of an opened store that holds its stored samples whole, kept as
// draws where they form again bit for bit.
void keepOpenedSamplesAsDraws(Control_DataBase& store);

// Whether the draws fit the frame of the run on `inputs`: its groups, their rows.
bool drawsFitFrame(const SampleDraws& draws, const RunInputs& inputs, int analysisType);

// The bytes of the arrays a replay of the draws hands the engine at the
// head's places `places`, on the replaying run's inputs.
double replayArrayBytes(const SampleDraws& draws, const RunInputs& inputs, int headType,
                        const std::array<int, 5>& places);

// The five arrays a replay hands the engine (the head's places `places`),
// formed from the draws on the replaying run's inputs, whose frame is the
// head's, shaped as the head's run stored them. False when they cannot be
// formed.
bool formReplayArrays(const SampleDraws& draws, const RunInputs& inputs, int headType,
                      const std::array<int, 5>& places, SharedBootstrap& sb);
