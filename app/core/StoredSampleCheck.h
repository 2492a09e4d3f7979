#pragma once
// What the reader takes of a store's stored samples kept in their smaller
// forms (rules and draws): the checks every read of a file makes, and that
// a save makes of the entries it has just written, read back off their
// bytes, before the file takes the place of the old one. One rule for both,
// so a save never writes a file its reader refuses.

#include "Control_DataBase.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace StoredSampleCheck {

// Draws stand only in a file of their format (`present`: the file holds
// the field), each for a run stored with its samples and kept with its
// model, in place of its arrays (StoredSampleForm::drawsFit).
bool drawsSound(const Control_DataBase& store, const KeyMap<SampleDraws>& draws, quint32 version, bool present);

// The stored-sample entries of a payload as they were written.
struct Written {
  struct Rule {
    int key = 0;
    int place = 0;
    QByteArray bytes;
  };
  std::vector<Rule> rules;
  bool drawsPresent = false;
  QByteArray draws;  // the draws' field, as written
};

// The written entries read back by the reader's own decoder and checks, in
// a file of format `version`, beside the rest of `store` (which the
// payload holds as it stands): empty when they read, else the sentence
// that says which model's samples would not.
QString readBack(const Control_DataBase& store, const Written& written, quint32 version);

}  // namespace StoredSampleCheck
