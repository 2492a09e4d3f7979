#pragma once
// What the reader takes of a store's stored samples kept in their smaller
// forms (rules and draws): the checks every read of a file makes, and that
// a save makes of the entries it has just written, read back off their
// bytes, before the file takes the place of the old one. One rule for both,
// so a save never writes a file its reader refuses.

#include "Control_DataBase.h"

#include <QString>

#include <cstddef>

namespace StoredSampleCheck {

// Draws stand only in a file of their format (`present`: the file holds
// the field), each for a run stored with its samples and kept with its
// model, in place of its arrays (StoredSampleForm::drawsFit).
bool drawsSound(const Control_DataBase& store, const KeyMap<SampleDraws>& draws, quint32 version, bool present);

// The bytes written for one model's draws, or for its rule at `place` of
// its etc list, read back by the reader's decoder and checks in a file of
// the format that holds them, beside the rest of `store` (which the
// payload holds as it stands): true when the reader takes them as they are
// in the store.
bool drawsReadBack(const Control_DataBase& store, int key, const char* bytes, std::size_t size);
bool ruleReadBack(const Control_DataBase& store, int key, int place, const char* bytes, std::size_t size);

// Why a save whose entries of model `key` did not read back was not made.
QString unreadableMessage(const Control_DataBase& store, int key);

}  // namespace StoredSampleCheck
