/*
 * Finds a model's own name by its position and turns it into a numbered label.
 */
#include "ModelNames.h"

QString modelOwnName(const Model_DataBase& R, const Control_DataBase& S, int position) {
  if (position == R.control_state) return slotOf(R.Estimation_data, EstimationSlot::ModelName).toText();
  const int key = S.ReturnKey(position);
  // A position without a key has no name, so its label is the number alone.
  if (key < 0) return {};
  return slotOf(S.control_Estimation_data.value(key), EstimationSlot::ModelName).toText();
}

QString modelLabel(int number, const QString& name) {
  // Line breaks and runs of blanks shrink to single blanks, and a name of blanks alone counts as
  // none.
  const QString shown = name.simplified();
  return shown.isEmpty() ? QString::number(number) : QString::number(number) + " " + shown;
}

QString modelLabelAt(const Model_DataBase& R, const Control_DataBase& S, int position) {
  return modelLabel(position + 1, modelOwnName(R, S, position));
}
