#pragma once
// Program-wide constants of Main, one definition each.

#include <QString>

#include <velmora/api/group_limit.h>  // kGroupSlots: fewer groups than this per run

inline const QString Version = QStringLiteral("1. 1. 5");
inline const QString Date = QStringLiteral("2021. 11. 22");
inline constexpr int max_menu = 13;          // model numbers per page and models per project
inline const QString save_dir = QStringLiteral("/project");
inline constexpr int status_delay = 2000;    // milliseconds before the status bar clears
inline const QString HomepageUrl = QStringLiteral("https://velmora.example.org/");
inline const QString SupportContact = QStringLiteral("support@velmora.example.org");

// Status-bar (and report) labels of AnalysisType 0..6.
inline const QString AnalysisStatusLabel[7] = {
    "Basic VORN",       "2nd-order components", "Nonlinear VORN",  "Component interaction",
    "Multilevel VORN",  "Regularized VORN",     "RAVOD"};
// The same types as the Analysis menu spells them.
inline const QString AnalysisMenuLabel[7] = {
    "Basic VORN",       "2nd-order Components", "Nonlinear VORN",  "Component Interaction",
    "Multilevel VORN",  "Regularized VORN",     "RAVOD"};
