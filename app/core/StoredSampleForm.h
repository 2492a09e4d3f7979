#pragma once
// The written form of a run's stored bootstrap samples.
//
// A run with Model Comparison keeps seven arrays per model from its first
// sample place on: the drawn rows standardized and divided by the root of
// their count (+0), the drawn rows as in the data (+1), the out-of-bag rows
// the same way (+2), their counts (+3, +4), and the drawn and out-of-bag
// z-scores beside the divided copies (+5, +6). Each divided copy is its
// z-score array with every column divided (or multiplied) by one number, so
// the file need not hold both: the copy is written as that number per column
// and rebuilt when the file is read. A copy is written so only where the
// rebuild gives it back bit for bit; any other stays whole.

#include "SampleDraws.h"
#include "Value.h"

#include <utility>
#include <vector>

namespace StoredSampleForm {

// The EtcOutputs place of a type's first stored-sample array.
int firstPlace(int analysisType);

// The engine's EtcOutputs place of a store-mode run's draws: the last of its
// list, which a saved list never holds (the store keeps the draws apart).
int drawsPlace(int analysisType);

// The places of the etc list that can be written as a rebuild rule, with
// that rule; none when the list holds no stored samples.
std::vector<std::pair<int, Value>> rebuildRules(const Value& etcList, int analysisType);

// True when `v` is a rebuild rule (an entry of the smaller form).
bool isRule(const Value& v);

// True when the list holds a map: a rule, or something only a damaged file
// puts where the engines' arrays belong.
bool holdsRule(const Value& etcList);

// Whether `entry`, standing at `place` of the list, is a rule the reader
// takes: exactly its three keys, at a place the writer puts one (a divided
// copy or its z-scores, rebuilt from the other of the pair, an array of the
// list), with one finite factor per column of its source, at least a half
// and no larger than the root of the source's rows twice over (a factor is
// the root of a row count). The writer writes no other rule.
bool ruleFits(const Value& entry, int place, const Value& etcList, int analysisType);

// Replaces every rebuild rule of the list by the array it stands for. False
// when a rule does not fit the list (ruleFits; a damaged file): the list
// is then partly rebuilt and must not be used.
bool rebuild(Value& etcList, int analysisType);

// The blocks of columns of a stored sample's page: one per group for the
// types that give each group its own J columns (J x G in all), one for a
// multilevel run, whose groups share the J columns.
std::int64_t columnBlocks(int analysisType, std::int64_t groups);

// Whether the sizes of a run that stored its samples (rows by columns by
// samples at the first place) are those of the draws: as many rows and
// samples, and columns that the layout of the type's groups divides
// (columnBlocks). The writer asks it before it keeps a run's draws, the
// reader (drawsFit) of every file.
bool drawsMatchSizes(const SampleDraws& draws, const Value& etcSizes, int analysisType);

// Whether draws can stand for the stored samples of a run: the list holds
// no array at the seven places (the draws stand in their stead), and sizes
// that say the run stored them match the draws (drawsMatchSizes); a run
// that took them over from its head stored none (one element).
bool drawsFit(const SampleDraws& draws, const Value& etcList, const Value& etcSizes, int analysisType);

// The seven places emptied, their arrays now kept as draws.
void dropArrays(Value& etcList, int analysisType);

}  // namespace StoredSampleForm
