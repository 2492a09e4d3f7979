#pragma once
// PathType codes of a path record (slot 3 of a Path_data entry): the kinds of
// the two ends, first digit the start, second the end.
namespace PathType {
enum : int {
  ComponentToComponent = 0, HigherToHigher = 1, FactorToFactor = 2, InteractionToInteraction = 3,
  ComponentToHigher = 12, HigherToComponent = 21, ComponentToFactor = 13, FactorToComponent = 31,
  ComponentToInteraction = 14, InteractionToComponent = 41
};
}
