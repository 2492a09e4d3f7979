#pragma once
// A process told apart from a later one that takes over its id: its id and
// its start time (clock ticks since boot, field 22 of /proc/PID/stat), which
// no two processes of one boot share under one id. Main records its own in
// a run's folder (RunStoring.txt); the progress program asks whether the
// process that id names now is still that one.

#include <QByteArray>

namespace process_identity {

// The start time of process `pid`, or -1 when there is no such process.
long long startTime(long long pid);

// This process as a run folder records it: "PID START".
QByteArray own();

enum class Seen { Same, Other, Gone, Unreadable };
// What the process a recorded text names is now: that process, another one
// that took its id, or none. A text of the id alone (from a program that
// recorded no start time) is taken as the same process while the id lives;
// a text that is no identity (half written) is Unreadable.
Seen seen(const QByteArray& recorded);

}  // namespace process_identity
